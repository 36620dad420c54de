// The npm package, in a folder of its own that holds it alone:
//   node package.mjs xelomisc.mjs SOURCE_DIR LICENSE OUTPUT_DIR VERSION
// leaves OUTPUT_DIR with xelomisc.mjs, xelomisc.d.ts, package.json,
// README.md and LICENSE (and nothing else: files from an earlier build that
// are none of these are removed, so that `npm pack` there takes these five).
import { copyFileSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [moduleFile, src, license, out, version] = process.argv.slice(2);
const files = ['xelomisc.mjs', 'xelomisc.d.ts', 'package.json', 'README.md', 'LICENSE'];
mkdirSync(out, { recursive: true });
for (const name of readdirSync(out)) {
  if (!files.includes(name)) rmSync(join(out, name), { recursive: true, force: true });
}
copyFileSync(moduleFile, join(out, 'xelomisc.mjs'));
copyFileSync(join(src, 'package', 'xelomisc.d.ts'), join(out, 'xelomisc.d.ts'));
copyFileSync(join(src, 'package', 'README.md'), join(out, 'README.md'));
copyFileSync(license, join(out, 'LICENSE'));
writeFileSync(join(out, 'package.json'), JSON.stringify({
  name: 'xelomisc',
  version,
  description: 'A fast, exact 1-D histogram of doubles, and the reader of xelo-hist, in WebAssembly',
  keywords: ['histogram', 'webassembly', 'numpy', 'csv'],
  license: 'MIT',
  type: 'module',
  main: './xelomisc.mjs',
  types: './xelomisc.d.ts',
  exports: {
    '.': {
      types: './xelomisc.d.ts',
      default: './xelomisc.mjs',
    },
    './package.json': './package.json',
  },
  files: ['xelomisc.mjs', 'xelomisc.d.ts'],
  engines: { node: '>=18' },
}, null, 2) + '\n');
