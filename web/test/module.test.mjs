// The ES module from node: node --test module.test.mjs, with XELOMISC_DIR
// the folder of the npm package (build/web/npm), which holds xelomisc.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const dir = process.env.XELOMISC_DIR;
const { histogram, reader, version, _setMaxRecord } = await import(pathToFileURL(join(dir, 'xelomisc.mjs')).href);

const next = (x) => { const a = new Float64Array([x]); const b = new BigInt64Array(a.buffer); b[0] += x >= 0 ? 1n : -1n; return a[0]; };

test('package.json names the module and its version', () => {
  const p = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  assert.equal(p.name, 'xelomisc');
  assert.equal(p.version, '5.4.1');
  assert.equal(p.type, 'module');
  assert.match(version, /^5\.4\.1/);
});

test('one thread: the core starts no thread and shares no memory', () => {
  const core = readFileSync(join(dir, 'xelomisc.mjs'), 'utf8');
  assert.doesNotMatch(core, /pthread|SharedArrayBuffer|new Worker/);
});

// [values, options, counts, edges, below, above, nan]
const cases = [
  ['bins=n over the finite range: the first bin closed',
    [1, 2, 3, 4], { bins: 3 }, [2, 1, 1], [1, 2, 3, 4], 0, 0, 0],
  ['NaN apart, infinities outside',
    [1, 2, NaN, Infinity, -Infinity, 2], { bins: 1 }, [3], [1, 2], 1, 1, 1],
  ['+inf beside -inf and no NaN: nothing taken for NaN',
    [Infinity, -Infinity, 1, 0.5], { bins: [0, 2] }, [2], [0, 2], 1, 1, 0],
  ['explicit edges: (a, b], the first edge below',
    [0, 1, 1, 2, 3], { bins: [0, 1, 2] }, [2, 1], [0, 1, 2], 1, 1, 0],
  ['closed left: numpy\'s [a, b), the last bin [a, b]',
    [0, 1, 1, 2, 3], { bins: [0, 1, 2], closed: 'left' }, [1, 3], [0, 1, 2], 0, 1, 0],
  ['range with bins=n: lo counts below',
    [0, 0.5, 1, 10], { bins: 2, range: [0, 1] }, [1, 1], [0, 0.5, 1], 1, 1, 0],
  ['range with closed left: lo in bin 0, hi in the last',
    [0, 0.5, 1, 10], { bins: 2, range: [0, 1], closed: 'left' }, [1, 2], [0, 0.5, 1], 0, 1, 0],
  ['one distinct value spans v - 0.5 to v + 0.5, (a, b] on the middle edge',
    [5, 5, 5], { bins: 2 }, [3, 0], [4.5, 5, 5.5], 0, 0, 0],
  ['no finite value: 0 to 1',
    [NaN, Infinity], { bins: 2 }, [0, 0], [0, 0.5, 1], 0, 1, 1],
  ['closed left with a first edge of -inf: -inf in bin 0, as numpy',
    [-Infinity, -1, 0, 1], { bins: [-Infinity, 0, 1], closed: 'left' }, [2, 2], [-Infinity, 0, 1], 0, 0, 0],
  ['closed right with a first edge of -inf: -inf below',
    [-Infinity, -1, 0, 1], { bins: [-Infinity, 0, 1] }, [2, 1], [-Infinity, 0, 1], 1, 0, 0],
  ['whole weights',
    [1, 2, 3], { bins: [0, 1.5, 3], weights: [2, 0, 5] }, [2, 5], [0, 1.5, 3], 0, 0, 0],
  ['an empty range widens by a half',
    [3], { bins: 1, range: [3, 3] }, [1], [2.5, 3.5], 0, 0, 0],
];

for (const [name, values, options, counts, edges, below, above, nan] of cases) {
  test(`histogram: ${name}`, () => {
    const r = histogram(Float64Array.from(values), options);
    assert.deepEqual(r.counts, counts);
    assert.deepEqual(r.edges, edges);
    assert.equal(r.below, below);
    assert.equal(r.above, above);
    assert.equal(r.nan, nan);
    const w = options.weights ? options.weights.reduce((a, b) => a + b, 0) : values.length;
    assert.equal(r.total, w);
  });
}

test('histogram: inner edges are i * step + lo, as the Python package makes them', () => {
  const lo = 0.1;
  const hi = 0.7;
  const r = histogram(new Float64Array([lo, hi]), { bins: 3 });
  const step = (hi - lo) / 3;
  assert.deepEqual(r.edges, [lo, 1 * step + lo, 2 * step + lo, hi]);
  // The smallest value is in bin 0 (its edge one double down inside).
  assert.equal(r.counts[0], 1);
  assert.equal(r.below, 0);
});

test('histogram: closed left keeps values one double below an edge in the bin below', () => {
  const e = 1;
  const below = next(-e) * -1; // the double just under 1
  const r = histogram(new Float64Array([1 - 2 ** -53, e]), { bins: [0, 1, 2], closed: 'left' });
  assert.ok(below < 1);
  assert.deepEqual(r.counts, [1, 1]);
});

test('histogram: min, max and mean of the numbers (NaN left out)', () => {
  const r = histogram(new Float64Array([2, NaN, 4]), { bins: [0, 10] });
  assert.equal(r.min, 2);
  assert.equal(r.max, 4);
  assert.equal(r.mean, 3);
});

// Numbers of weight 0 or none at all: min, max and mean are NaN, never the
// library's starting values.
for (const [name, values, weights] of [
  ['two NaN', [NaN, NaN], undefined],
  ['NaN only, whole weights', [NaN, NaN, NaN], [1, 2, 3]],
  ['NaN and numbers of weight 0', [NaN, 1, 2], [4, 0, 0]],
  ['nothing at all', [], undefined],
]) {
  test(`histogram: no numbers counted, no statistics: ${name}`, () => {
    const r = histogram(Float64Array.from(values), { bins: [0, 10], weights });
    for (const k of ['min', 'max', 'mean']) assert.ok(Number.isNaN(r[k]), `${k}: ${r[k]}`);
  });
}

test('histogram: NaN among many values leaves the rest in order', () => {
  const n = 70001;
  const x = new Float64Array(n);
  for (let i = 0; i < n; ++i) x[i] = i % 7 === 0 ? NaN : (i % 1000) / 100;
  const r = histogram(x, { bins: [0, 5, 10] });
  const numbers = x.filter((v) => !Number.isNaN(v));
  assert.equal(r.nan, n - numbers.length);
  assert.equal(r.counts[0] + r.counts[1] + r.below + r.above, numbers.length);
  assert.equal(r.below, numbers.filter((v) => v <= 0).length);
  assert.equal(r.counts[0], numbers.filter((v) => v > 0 && v <= 5).length);
  assert.equal(r.min, 0);
  assert.equal(r.max, 9.99);
  // The values in the module's storage are its own: a second call on the
  // same array counts the same.
  assert.deepEqual(histogram(x, { bins: [0, 5, 10] }), r);
});

test('histogram: refusals', () => {
  assert.throws(() => histogram(new Float64Array([1]), { bins: 0 }), RangeError);
  assert.throws(() => histogram(new Float64Array([1]), { bins: 2.5 }), RangeError);
  assert.throws(() => histogram(new Float64Array([1]), { bins: [0] }), /two edges/);
  assert.throws(() => histogram(new Float64Array([1]), { bins: [1, 0] }), /decrease/);
  assert.throws(() => histogram(new Float64Array([1]), { bins: [0, NaN] }), /NaN/);
  assert.throws(() => histogram(new Float64Array([1]), { bins: 2, range: [0, Infinity] }), /not finite/);
  assert.throws(() => histogram(new Float64Array([1]), { closed: 'both' }), /closed/);
  assert.throws(() => histogram(new Float64Array([1, 2]), { weights: [1] }), /weights/);
});

// Real weights against the Python package: real_weights.json holds what
// xelomisc.histogram(x, weights=w, threads=1, full=True) gives for the
// arrays of data() below (5 values, then 5000: more than one block of the
// real-weight sums), for each layout of `realLayouts`.
function realData(n) {
  const x = new Float64Array(n);
  const w = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    x[i] = i % 101 === 0 ? NaN : ((i * 7919) % 1000) / 37 - 10;
    w[i] = ((i * 104729) % 977) / 113 - 1.5;
  }
  return [x, w];
}
const realLayouts = {
  bins12: { bins: 12 },
  edges: { bins: [-10, -3.5, 0, 2.25, 12] },
  range_left: { bins: 9, range: [-8, 8], closed: 'left' },
};
const sameBits = (a, b) => Object.is(a, b);
for (const [key, want] of Object.entries(JSON.parse(readFileSync(new URL('real_weights.json', import.meta.url), 'utf8')))) {
  test(`histogram: real weights, the Python package's bits: ${key}`, () => {
    const [n, rest] = key.split(/_(.*)/s);
    const unweighted = rest.endsWith('_unweighted');
    const layout = unweighted ? rest.slice(0, -'_unweighted'.length) : rest;
    const [x, w] = realData(Number(n));
    const got = histogram(x, { ...realLayouts[layout], weights: unweighted ? undefined : w });
    for (const k of ['counts', 'edges']) {
      assert.equal(got[k].length, want[k].length, k);
      got[k].forEach((v, i) => assert.ok(sameBits(v, want[k][i]), `${k}[${i}]: ${v} != ${want[k][i]}`));
    }
    for (const k of ['below', 'above', 'nan', 'total', 'min', 'max', 'mean']) {
      assert.ok(sameBits(got[k], want[k]), `${k}: ${got[k]} != ${want[k]}`);
    }
  });
}

test('histogram: real weights, small cases by hand', () => {
  // One value per bin: each count is its weight; NaN keeps its own.
  const r = histogram(new Float64Array([0.5, 1.5, NaN, 5, -1]), { bins: [0, 1, 2], weights: [0.25, -2, 0.5, 1.5, 3] });
  assert.deepEqual(r.counts, [0.25, -2]);
  assert.equal(r.below, 3);
  assert.equal(r.above, 1.5);
  assert.equal(r.nan, 0.5);
  assert.equal(r.total, 3.25);
  // A weight of 0 adds nothing, and its value is no min or max.
  const z = histogram(new Float64Array([1, 100]), { bins: [0, 2], weights: [0.5, 0] });
  assert.equal(z.max, 1);
  // Whole weights past 32 bits in all: real sums, not an error.
  const big = histogram(new Float64Array([1, 1]), { bins: [0, 2], weights: [4294967295, 4294967295] });
  assert.deepEqual(big.counts, [8589934590]);
  // closed left with a first edge of -inf: -inf in bin 0, as numpy.
  const l = histogram(new Float64Array([-Infinity, 0.5]), { bins: [-Infinity, 0, 1], closed: 'left', weights: [0.5, 0.25] });
  assert.deepEqual(l.counts, [0.5, 0.25]);
  assert.equal(l.below, 0);
});

test('reader: CSV by column name, in pieces cut anywhere, equal to histogram()', () => {
  const text = 'id,"v, 1"\n1,2.5\n"two\nlines","3.5"\n3,NA\n4,nan\n5,7\n';
  const values = new Float64Array([2.5, 3.5, 7, NaN]);
  for (let cut = 1; cut < text.length; cut += 3) {
    const r = reader({ delimiter: ',', header: true, column: 'v, 1', bins: [0, 5, 10] });
    r.push(text.slice(0, cut));
    r.push(new TextEncoder().encode(text.slice(cut)));
    const got = r.finish();
    assert.equal(got.missing, 1);
    assert.equal(got.nan, 1);
    const want = histogram(values, { bins: [0, 5, 10] });
    assert.deepEqual(got.counts, want.counts);
    assert.equal(got.total, 4); // the missing value is no value
  }
});

test('whole weights past 32 bits in all: exact counts, and the mean over the 64-bit total', () => {
  const r = reader({ delimiter: ',', header: true, column: 'v', weights: 'w', bins: [0, 2, 4] });
  r.push('v,w\n1,4294967295\n1,4294967295\n3,2\n');
  const got = r.finish();
  assert.deepEqual(got.counts, [8589934590, 2]);
  assert.equal(got.total, 8589934592);
  assert.equal(got.mean, (4294967295 + 4294967295 + 6) / 8589934592);
  const h = histogram(new Float64Array([1, 1, 3]), { bins: [0, 2, 4], weights: [4294967295, 4294967295, 2] });
  assert.deepEqual(h.counts, [8589934590, 2]);
  assert.equal(h.mean, got.mean);
});

test('reader: the tool\'s messages, with the line number', () => {
  const r = reader({});
  r.push('1\n2\nabc\n');
  assert.throws(() => r.finish(), /<input>:3: 'abc' is not a number/);
  const b = reader({});
  assert.throws(() => { b.push(new Uint8Array([0x31, 0, 0x0a])); b.finish(); }, /binary file: a NUL byte/);
});

test('reader: blank-separated fields, every field a value', () => {
  const r = reader({ bins: 4 });
  r.push('1 2\n3\t4\n# a comment\n\n');
  const got = r.finish();
  assert.deepEqual(got.counts, histogram(new Float64Array([1, 2, 3, 4]), { bins: 4 }).counts);
  assert.equal(got.total, 4);
});

test('reader: quoted line breaks across the pieces that the reader parses (1 MiB)', () => {
  // Records whose quoted notes run over many lines and across the cuts.
  const values = [];
  const rows = ['id,note,value'];
  let seed = 7;
  const rand = () => { seed = (seed * 48271) % 2147483647; return seed / 2147483647; };
  for (let i = 0; i < 400; ++i) {
    const lines = Math.floor(rand() * 2000);
    const note = Array.from({ length: lines }, (_, k) => `line ${k}, "quoted"`.replace(/"/g, '""')).join('\n');
    const v = Math.round(rand() * 1000) / 10;
    values.push(v);
    rows.push(`${i},"${note}",${v}`);
  }
  const text = rows.join('\n') + '\n';
  assert.ok(text.length > 4 * (1 << 20));
  const want = histogram(Float64Array.from(values), { bins: [0, 25, 50, 75, 100] });
  for (const piece of [65536, 1 << 20, 3000001]) {
    const r = reader({ delimiter: ',', header: true, column: 'value', bins: [0, 25, 50, 75, 100] });
    for (let at = 0; at < text.length; at += piece) r.push(text.slice(at, at + piece));
    const got = r.finish();
    assert.deepEqual(got.counts, want.counts, `pieces of ${piece}`);
    assert.equal(got.total, values.length);
  }
});

test('reader: a quote still open at the end is an error, with or without skip-bad', () => {
  const r = reader({ delimiter: ',', header: true, column: 2 });
  r.push('a,b\n1,2\n2,"3\n4,5\n');
  assert.throws(() => r.finish(), /<input>:3: a quoted field has no closing quote/);
  const h = reader({ delimiter: ',', header: true, column: 2 });
  h.push('"a,b\n1,2\n');
  assert.throws(() => h.finish(), /<input>:1: a quoted field of the header has no closing quote/);
});

test('reader: a weight that is not a whole number is refused, never dropped', () => {
  const r = reader({ delimiter: ',', header: true, column: 'v', weights: 'w' });
  r.push('v,w\n1,2\n3,0.5\n');
  assert.throws(() => r.finish(), /not a whole number/);
});

// A long line costs its length once, and the record limit holds (set to
// 1 MiB here, the tool's 256 MiB scaled down): fields on one line pushed in
// pieces of 64 KiB, up to the limit and a byte past it.
test('reader: a line longer than the record limit is refused, named by its line', () => {
  const limit = 1 << 20;
  const piece = new Uint8Array(1 << 16).fill(0x37); // "7 7 7 ..."
  for (let k = 1; k < piece.length; k += 2) piece[k] = 0x20;
  const pieces = limit / piece.length;
  const cases = [
    // [before the long line, after it, the error or the total]
    ['1\n', '7\n', /^<input>:2: a line longer than 1 MiB/],
    ['', '7', /^<input>:1: a line longer than 1 MiB/],
    ['# a comment\n', '7\n2\n', /^<input>:2: a line longer than 1 MiB/],
    ['1\n2\n', '\n3\n', 2 + limit / 2 + 1],
    ['1\n2\n', '', 2 + limit / 2],
    ['1\nx\n', '7\n', /^<input>:2: (?!a line longer)/], // the bad line first
  ];
  _setMaxRecord(limit);
  try {
    for (const [before, after, want] of cases) {
      const r = reader({});
      const run = () => {
        r.push(before);
        for (let i = 0; i < pieces; ++i) r.push(piece);
        r.push(after);
        return r.finish().total;
      };
      const name = `${JSON.stringify(before)} + 1 MiB + ${JSON.stringify(after)}`;
      if (want instanceof RegExp) {
        assert.throws(run, (e) => want.test(e.message), name);
      } else {
        assert.equal(run(), want, name);
      }
    }
    // A quoted record of short lines past the limit keeps its own message.
    const lines = new Uint8Array(1 << 16).fill(0x37); // "7\n7\n..."
    for (let k = 1; k < lines.length; k += 2) lines[k] = 0x0a;
    const q = reader({ delimiter: ',', header: true, column: 1 });
    q.push('a\n"');
    assert.throws(() => { for (let i = 0; i <= pieces; ++i) q.push(lines); },
      (e) => /^<input>:2: a record longer than 1 MiB/.test(e.message));
  } finally {
    _setMaxRecord(0);
  }
});

// A line of every field past 2 MiB is parsed in slices, each cut before a
// field: the limit (3 MiB here) still holds for the whole line, which its
// slices already read, and a bad field in a line past the limit gives
// way to the limit's message, as when the line is read whole.
test('reader: the record limit holds for a line read in slices', () => {
  const limit = 3 << 20;
  const piece = new Uint8Array(1 << 16).fill(0x37); // "7 7 7 ... 7 "
  for (let k = 1; k < piece.length; k += 2) piece[k] = 0x20;
  const bad = piece.slice();
  bad[2] = 0x78; // "7 x 7 ..."
  const pieces = limit / piece.length;
  const cases = [
    // [before the line, its first piece, after its pieces, the error or the total]
    ['1\n', piece, '\n2\n', 1 + limit / 2 + 1],
    ['1\n', piece, '', 1 + limit / 2],
    ['1\n', piece, '7\n2\n', /^<input>:2: a line longer than 3 MiB/],
    ['1\n', piece, '7', /^<input>:2: a line longer than 3 MiB/],
    ['1\n2\n', bad, '\n', /^<input>:3: 'x' is not a number/],
    ['1\n2\n', bad, '7\n', /^<input>:3: a line longer than 3 MiB/],
  ];
  _setMaxRecord(limit);
  try {
    for (const [before, first, after, want] of cases) {
      const r = reader({});
      const run = () => {
        r.push(before);
        r.push(first);
        for (let i = 1; i < pieces; ++i) r.push(piece);
        r.push(after);
        return r.finish().total;
      };
      const name = `${JSON.stringify(before)} + 3 MiB${first === bad ? ' with a bad field' : ''} + ${JSON.stringify(after)}`;
      if (want instanceof RegExp) {
        assert.throws(run, (e) => want.test(e.message), name);
      } else {
        assert.equal(run(), want, name);
      }
    }
  } finally {
    _setMaxRecord(0);
  }
});

test('reader: an empty piece is no piece', () => {
  const r = reader({});
  r.push('');
  r.push('1 2');
  r.push(new Uint8Array(0));
  r.push('\n3\n');
  assert.equal(r.finish().total, 3);
});

// numpy's rule names against the Python package and numpy: rule_edges.json
// (made by rule_edges.py) holds, for each rule with and without a range,
// the package's counts and edges, bit for bit, and numpy.histogram's own
// counts, which the module gives with closed: 'left'.
const ruleCases = JSON.parse(readFileSync(new URL('rule_edges.json', import.meta.url), 'utf8'));
for (const [name, c] of Object.entries(ruleCases)) {
  test(`histogram: numpy's rule names on ${name}`, () => {
    const values = Float64Array.from(c.values, Number);
    for (const [key, want] of Object.entries(c.rules)) {
      const [rule, ranged] = key.split(' ');
      const range = ranged ? [-1, 2.5] : undefined;
      const r = histogram(values, { bins: rule, range });
      assert.deepEqual(r.edges, want.edges, `${key}: edges`);
      assert.deepEqual(r.counts, want.counts, `${key}: counts`);
      assert.deepEqual(histogram(values, { bins: rule, range, closed: 'left' }).counts, want.numpy,
        `${key}: numpy's counts`);
    }
  });
}

test('histogram and reader: rule names refused as numpy refuses them', () => {
  assert.throws(() => histogram([1, 2, 3], { bins: 'nope' }), (e) => e instanceof RangeError && /no rule name/.test(e.message));
  assert.throws(() => histogram([1, 2, 3], { bins: 'auto', weights: [1, 1, 1] }), TypeError);
  assert.throws(() => histogram([1, 2, 3], { bins: 'auto', range: [2, 1] }), RangeError);
  const r = reader({ bins: 'sturges' });
  r.push('1\n2\n2\n3\n7\n');
  assert.deepEqual(r.finish().edges, histogram([1, 2, 2, 3, 7], { bins: 'sturges' }).edges);
});

// Whole weights in blocks of the library's weighted batch, against a loop
// of the rules themselves: NaN apart, weight 0 neither counted nor in min
// and max, (a, b] bins, the sum of w * x in index order. Each data set
// crosses the 65,536-value blocks, with NaN and zero weights, one of them,
// or neither, in the same block or apart.
test('histogram: whole weights in blocks equal a loop of the rules', () => {
  const edges = [-10, -3.5, 0, 2.25, 12];
  const sets = [
    ['NaN and zero weights', (i) => (i % 101 === 0 ? NaN : (i * 7919) % 1000 / 37 - 10), (i) => i % 5],
    ['NaN, no zero weight', (i) => (i % 70001 === 3 ? NaN : (i * 7919) % 1000 / 37 - 10), (i) => 1 + (i % 3)],
    // (the values of weight 0 the largest: never the max)
    ['zero weights, no NaN', (i) => (i % 90001 === 5 ? 100 : (i * 7919) % 1000 / 37 - 10), (i) => (i % 90001 === 5 ? 0 : 2)],
    ['neither', (i) => (i * 104729) % 1000 / 41 - 11, (i) => 1 + (i % 4)],
    // NaN beside a zero weight in the first block, alone in the second
    ['NaN in a block with a zero weight and in one without',
      (i) => (i === 5 || i === 100000 ? NaN : (i * 7919) % 1000 / 37 - 10), (i) => (i === 7 ? 0 : 3)],
    // (a sum of NaN without a NaN value)
    ['infinities of both signs', (i) => (i === 9 ? Infinity : i === 70000 ? -Infinity : (i * 7919) % 1000 / 37 - 10),
      (i) => 1 + (i % 2)],
  ];
  for (const [name, value, weight] of sets) {
    const n = 150000;
    const v = Float64Array.from({ length: n }, (_, i) => value(i));
    const w = Float64Array.from({ length: n }, (_, i) => weight(i));
    const counts = [0, 0, 0, 0];
    let below = 0; let above = 0; let nan = 0; let total = 0; let sum = 0;
    let min = Infinity; let max = -Infinity;
    for (let i = 0; i < n; ++i) {
      total += w[i];
      if (Number.isNaN(v[i])) { nan += w[i]; continue; }
      if (w[i] === 0) continue;
      min = Math.min(min, v[i]);
      max = Math.max(max, v[i]);
      sum += w[i] * v[i];
      if (!(v[i] > edges[0])) below += w[i];
      else if (v[i] > edges[4]) above += w[i];
      else counts[edges.findIndex((e, k) => k > 0 && v[i] <= e) - 1] += w[i];
    }
    const r = histogram(v, { bins: edges, weights: w });
    assert.deepEqual([r.counts, r.below, r.above, r.nan, r.total, r.min, r.max],
      [counts, below, above, nan, total, min, max], name);
    assert.equal(r.mean, sum / (total - nan), name);
  }
});
