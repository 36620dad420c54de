// The web module's histogram() beside its own batch (misc::histogram::process
// in WebAssembly), for bench.py: node web_module.mjs DIR ROUNDS N, with DIR
// the npm package's folder (build/web/npm). Interleaved rounds, each
// histogram(values, {bins: 100, range: [0, 1]}) once and the batch once on
// the same values; prints one JSON line of ns per value per round.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [dir, rounds = '9', n = '4000000'] = process.argv.slice(2);
const { histogram, _processBatch } = await import(pathToFileURL(join(dir, 'xelomisc.mjs')).href);
const count = Number(n);
const values = new Float64Array(count);
let s = 12345;
for (let i = 0; i < count; ++i) {
  s = (s * 1103515245 + 12345) % 2147483648;
  values[i] = s / 2147483648;
}
const out = { histogram: [], batch: [] };
histogram(values, { bins: 100, range: [0, 1] }); // warm
for (let r = 0; r < Number(rounds); ++r) {
  const t0 = performance.now();
  const h = histogram(values, { bins: 100, range: [0, 1] });
  out.histogram.push((performance.now() - t0) * 1e6 / count);
  out.batch.push(_processBatch(values, 100, 0, 1, 1));
  if (h.counts.reduce((a, b) => a + b, 0) + h.below + h.above !== count) throw new Error('counts');
}
console.log(JSON.stringify(out));
