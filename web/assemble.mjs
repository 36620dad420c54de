// Puts the page and the module together from their parts:
//   node assemble.mjs xelo_core.js SOURCE_DIR OUTPUT_DIR VERSION
//                     xelo_page_core.js xelo_page_core.wasm SAMPLE_DIR
//                     pako_inflate.min.js
// index.html: page.html with page.css and page.js inline, and three data
// blocks the script reads: the Worker's script (the page's core script,
// pako's inflate, then worker.js), gzip in base64, the WebAssembly, gzip
// in base 85, and the sample files. The page inflates the Worker's script and starts it from a Blob (a
// page opened from file:// may start no other kind); the Worker inflates
// the WebAssembly and hands it to the core. The Content-Security-Policy
// allows the one inline script and the one style by their hashes.
// xelomisc.mjs: the core script, then module.js (package.mjs makes the npm
// package of it).
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync, constants } from 'node:zlib';
import { base85 } from './base85.mjs';

const [coreFile, src, out, version, pageCoreFile, pageWasmFile, samples, inflateFile] = process.argv.slice(2);
const read = (name) => readFileSync(join(src, name), 'utf8');
const core = readFileSync(coreFile, 'utf8');
// A string constant inside <script>: "</" would end the element.
const literal = (text) => JSON.stringify(text).replace(/<\//g, '<\\/');
const gzip = (bytes) => gzipSync(bytes, { level: constants.Z_BEST_COMPRESSION });
const gz = (bytes) => gzip(bytes).toString('base64');
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

const workerScript = [readFileSync(pageCoreFile, 'utf8'), readFileSync(inflateFile, 'utf8'),
  // worker.js without its comment lines: the page's bytes are counted.
  read('worker.js').split('\n').filter((line) => !/^\s*\/\//.test(line)).join('\n')].join('\n');
const script = '\n' + [
  "'use strict';",
  `const XELO_VERSION = ${literal(version)};`,
  read('page.js'),
].join('\n') + '\n';
const style = '\n' + read('page.css') + '\n';
// The samples: name, then the bytes in base64 (JSON: no markup).
const sampleData = JSON.stringify(['mixture.txt', 'temps.csv'].map((name) => [name, gz(readFileSync(join(samples, name)))]));
let html = read('page.html');
for (const [mark, text] of [
  ['/*@CSS@*/', style],
  ['/*@SCRIPT@*/', script.replace(/<\/script/gi, '<\\/script')],
  ['@WORKER@', gz(Buffer.from(workerScript, 'utf8'))],
  ['@WASM@', base85(gzip(readFileSync(pageWasmFile)))],
  ['@SAMPLES@', sampleData.replace(/</g, '\\u003c')],
]) {
  if (!html.includes(mark)) throw new Error(`page.html has no ${mark}`);
  html = html.replace(mark, () => text);
}
// The hashes of what the elements hold, as the browser hashes it.
html = html.replace("'@SCRIPT-HASH@'", () => hash(script.replace(/<\/script/gi, '<\\/script')))
  .replace("'@STYLE-HASH@'", () => hash(style));
writeFileSync(join(out, 'index.html'), html);

writeFileSync(join(out, 'xelomisc.mjs'),
  `// xelomisc ${version}: the histogram of xelo misc, compiled to WebAssembly.\n` +
  core + '\n' + read('module.js'));
