// The web module's histogram() against the Python package on one table of
// inputs (tests/same_bits/same_bits.json, written by same_bits.py from the
// package, which holds the package and xelo-hist to it too): the same bits
// for every count, edge and statistic. node --test same_bits.test.mjs, with
// XELOMISC_DIR the folder of the npm package (build/web/npm).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const dir = process.env.XELOMISC_DIR;
const { histogram } = await import(pathToFileURL(join(dir, 'xelomisc.mjs')).href);
const table = JSON.parse(readFileSync(new URL('../../tests/same_bits/same_bits.json', import.meta.url), 'utf8'));

// same_bits.py's data(), index by index.
function data(kind, n) {
  const x = new Float64Array(n);
  const w = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    x[i] = ((i * 7919) % 1000) / 37 - 10;
    w[i] = ((i * 104729) % 977) / 113 - 1.5;
    if (kind === 'finite') {
      if (w[i] === 0) w[i] = 0.25;
      continue;
    }
    if (i % 101 === 0) x[i] = NaN;
    if (kind !== 'real' && i % 211 === 5) x[i] = Infinity;
    if (kind !== 'real' && i % 307 === 7) x[i] = -Infinity;
    if (kind === 'whole') w[i] = (i * 31) % 7;
    else if (i % 53 === 3) w[i] = 0;
  }
  return [x, kind === 'none' ? undefined : w];
}

const value = (v) => (v === 'inf' ? Infinity : v === '-inf' ? -Infinity : v);
const options = (kw) => Object.fromEntries(Object.entries(kw).map(([k, v]) => [k, Array.isArray(v) ? v.map(value) : value(v)]));

// A double's 64 bits in hex, as same_bits.py writes them; NaN is the
// package's None (no value) or its NaN.
function bits(v) {
  const b = new DataView(new ArrayBuffer(8));
  b.setFloat64(0, v);
  return b.getBigUint64(0).toString(16).padStart(16, '0');
}
function bitsList(v) {
  const b = Array.from(v, bits);
  return b.length <= 64 ? b : 'sha256:' + createHash('sha256').update(b.join(',')).digest('hex');
}
const isNaNBits = (b) => b !== null && /^[7f]ff/.test(b) && !/^[7f]ff0{13}$/.test(b);
function same(got, want) {
  return Number.isNaN(got) ? want === null || isNaNBits(want) : bits(got) === want;
}

for (const [name, kind, n, kw] of table.cases) {
  test(`histogram: the package's bits: ${name}`, () => {
    const want = table.results[name];
    const [x, w] = data(kind, n);
    const got = histogram(x, { ...options(kw), weights: w });
    assert.deepEqual(bitsList(got.counts), want.counts, 'counts');
    assert.deepEqual(bitsList(got.edges), want.edges, 'edges');
    for (const k of ['below', 'above', 'nan', 'total', 'min', 'max', 'mean']) {
      assert.ok(same(got[k], want[k]), `${k}: ${got[k]} (${bits(got[k])}) != ${want[k]}`);
    }
  });
}
