// The page's base 85: assemble.mjs's encoder (base85.mjs) and the Worker's
// decoder (worker.js's fromBase85, run here as the Worker's script is)
// give back every byte, whatever the length of the last group, and the
// block in index.html decodes to the page's WebAssembly as assemble.mjs
// gzips it, byte for byte.
//
//   node --test base85.test.mjs
// Environment: XELO_PAGE (index.html), XELO_WASM (xelo_page_core.wasm).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runInNewContext } from 'node:vm';
import { gzipSync, constants } from 'node:zlib';
import { base85 } from '../base85.mjs';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
// The Worker's script declares its functions on the global object.
const context = { self: {} };
runInNewContext(readFileSync(join(web, 'worker.js'), 'utf8'), context, { filename: 'worker.js' });
const { fromBase85 } = context;

test('every byte back, at every length of the last group', () => {
  // [what, bytes]
  const cases = [];
  for (let n = 0; n <= 40; ++n) {
    cases.push([`${n} random bytes`, randomBytes(n)]);
    cases.push([`${n} bytes of 0xff`, Buffer.alloc(n, 0xff)]);
    cases.push([`${n} bytes of 0`, Buffer.alloc(n, 0)]);
  }
  // A group whose digits hold 27 (written 'v'), and the largest group.
  cases.push(['digit 27', Buffer.from([0, 0, 0, 27])]);
  cases.push(['1 MB and 3 random bytes', randomBytes((1 << 20) + 3)]);
  for (const [what, bytes] of cases) {
    const text = base85(bytes);
    assert.equal(text.length, Math.ceil(bytes.length * 5 / 4), what);
    assert.doesNotMatch(text, /[<\s]/, what);
    assert.deepEqual(Buffer.from(fromBase85(text)), bytes, what);
  }
});

test('the page\'s block is its WebAssembly', { skip: !process.env.XELO_PAGE && 'no XELO_PAGE' }, () => {
  const html = readFileSync(process.env.XELO_PAGE, 'utf8');
  const m = /<script type="application\/octet-stream" id="xelo-wasm">([^<]*)<\/script>/.exec(html);
  assert.ok(m, 'no WebAssembly block');
  const gz = gzipSync(readFileSync(process.env.XELO_WASM), { level: constants.Z_BEST_COMPRESSION });
  assert.deepEqual(Buffer.from(fromBase85(m[1].trim())), gz);
});
