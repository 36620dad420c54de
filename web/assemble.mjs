// Puts the page and the module together from their parts:
//   node assemble.mjs xelo_core.js SOURCE_DIR OUTPUT_DIR VERSION
// index.html: page.html with page.css, page.js, and the core and worker
// scripts as string constants (the Worker runs them from a Blob: a page
// opened from file:// may start no other kind). xelomisc.mjs: the core
// script, then module.js (package.mjs makes the npm package of it).
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [coreFile, src, out, version] = process.argv.slice(2);
const read = (name) => readFileSync(join(src, name), 'utf8');
const core = readFileSync(coreFile, 'utf8');
// A string constant inside <script>: "</" would end the element.
const literal = (text) => JSON.stringify(text).replace(/<\//g, '<\\/');

const script = [
  `const XELO_CORE = ${literal(core)};`,
  `const XELO_WORKER = ${literal(read('worker.js'))};`,
  `const XELO_VERSION = ${literal(version)};`,
  read('page.js'),
].join('\n');
const html = read('page.html')
  .replace('/*@CSS@*/', () => read('page.css'))
  .replace('/*@SCRIPT@*/', () => script.replace(/<\/script/gi, '<\\/script'));
writeFileSync(join(out, 'index.html'), html);

writeFileSync(join(out, 'xelomisc.mjs'),
  `// xelomisc ${version}: the histogram of xelo misc, compiled to WebAssembly.\n` +
  core + '\n' + read('module.js'));
