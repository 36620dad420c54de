// The npm package as a user gets it: node --test pack.test.mjs, with
// PACKAGE_DIR the package's folder (build/web/npm), NPM the npm to pack and
// install with and WORK a scratch folder. `npm pack` there must take the
// package's five files alone, and the tarball, installed into an empty
// project (offline: it has no dependencies), must import as 'xelomisc'.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const dir = process.env.PACKAGE_DIR;
const npm = process.env.NPM;
const work = process.env.WORK;
const files = ['LICENSE', 'README.md', 'package.json', 'xelomisc.d.ts', 'xelomisc.mjs'];

test('package.json follows the conventions', () => {
  const p = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  assert.equal(p.name, 'xelomisc');
  assert.equal(p.license, 'MIT');
  assert.equal(p.private, undefined);
  assert.equal(p.type, 'module');
  assert.equal(p.types, './xelomisc.d.ts');
  assert.deepEqual(p.engines, { node: '>=18' });
  assert.deepEqual(p.exports['.'], { types: './xelomisc.d.ts', default: './xelomisc.mjs' });
  assert.deepEqual([...p.files].sort(), ['xelomisc.d.ts', 'xelomisc.mjs']);
  assert.match(readFileSync(join(dir, 'LICENSE'), 'utf8'), /^MIT License/);
});

test('the types declare every export of the module', async () => {
  const m = await import(pathToFileURL(join(dir, 'xelomisc.mjs')).href);
  const types = readFileSync(join(dir, 'xelomisc.d.ts'), 'utf8');
  const declared = [...types.matchAll(/^export (?:function|const) (\w+)/gm)].map((x) => x[1]);
  const exported = Object.keys(m).filter((k) => !k.startsWith('_'));
  assert.deepEqual(declared.sort(), exported.sort());
});

test('npm pack takes the five files alone, and the tarball installs and imports', () => {
  rmSync(work, { recursive: true, force: true });
  const scratch = join(work, 'project');
  mkdirSync(scratch, { recursive: true });
  const packed = JSON.parse(execFileSync(npm,
    ['pack', '--json', '--pack-destination', work], { cwd: dir, encoding: 'utf8' }));
  assert.equal(packed.length, 1);
  assert.deepEqual(packed[0].files.map((f) => f.path).sort(), files);
  const tarball = join(work, packed[0].filename);
  writeFileSync(join(scratch, 'package.json'),
    JSON.stringify({ name: 'scratch', private: true, type: 'module' }));
  execFileSync(npm, ['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts', tarball],
    { cwd: scratch, encoding: 'utf8' });
  const out = execFileSync(process.execPath, ['--input-type=module', '-e',
    "import { histogram, version } from 'xelomisc';" +
    "const r = histogram([1, 2, 2, 3], { bins: 2 });" +
    'console.log(JSON.stringify({ version, counts: r.counts }));'],
  { cwd: scratch, encoding: 'utf8' });
  const got = JSON.parse(out);
  assert.match(got.version, /^\d+\.\d+\.\d+/);
  assert.deepEqual(got.counts, [3, 1]);
});
