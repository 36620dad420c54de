// The ES module's interface (after the core script, which defines
// createXeloCore). The WebAssembly module is made once, when the module is
// imported.
//
//   histogram(values: Float64Array, {bins, range, weights, closed})
//   reader({column, delimiter, header, weights, bins, range, closed})
//     .push(chunk: string | Uint8Array), .finish()
//
// Both give {counts, edges, below, above, nan, total, min, max, mean} with
// the Python package's layouts and rule:
// - bins: a count n (10 by default), the edges (at least two, none NaN,
//   never decreasing), or one of numpy's rule names ('auto', 'fd',
//   'doane', 'scott', 'stone', 'rice', 'sturges', 'sqrt'): numpy's edges
//   over the finite values (within the range), the first bin closed
//   without a range; not with weights, as numpy refuses them. With n and no range, every finite value lands in a
//   bin: edges[0] is the smallest finite value and the first bin is closed;
//   a single distinct value v spans v - 0.5 to v + 0.5.
// - range: [lo, hi] with bins n: n equal bins, edge i = i * step + lo, the
//   last hi; bins are (a, b], so a value equal to lo counts below.
// - closed: 'right' ((a, b], the default) or 'left' (numpy's [a, b), the
//   last bin [a, b]), exact by the next-double identity.
// - weights: one number per value. Whole numbers from 0 to 4294967295 (with
//   a total that fits in 32 bits) count as integers; any other weights
//   (fractions, negative, infinite, NaN) give real-valued counts with the
//   bits of the Python package's float weights: each count the real-weight
//   sum of the tool's core, min and max over the values of non-zero weight,
//   mean = sum of w * x over the sum of the counts.
// NaN has its own count and never reaches below, a bin, min, max or mean;
// total is the weight of every value, NaN included; counts are numbers.
// reader() reads text with xelo-hist's grammar (RFC 4180 CSV with
// `delimiter`, else blank-separated fields; `column` by number or header
// name, `header`, comments, missing values) and keeps the values until
// finish(); its result also has `missing`. Its weights column takes whole
// numbers only: a real weight is refused at finish() (histogram() takes
// them).
const core = await createXeloCore();

function heapF64() {
  return new Float64Array(core.HEAPU8.buffer);
}

function put(address, data) {
  heapF64().set(data, address / 8);
}

function closedLeft(closed) {
  if (closed === undefined || closed === 'right') return false;
  if (closed === 'left') return true;
  throw new RangeError(`closed must be 'right' or 'left', got ${String(closed)}`);
}

function layoutArgs(bins, range) {
  let count = 0;
  let edges = null;
  let rule = null;
  if (bins === undefined) bins = 10;
  if (typeof bins === 'string') {
    rule = bins;
  } else if (typeof bins === 'number') {
    if (!Number.isInteger(bins) || bins < 1) {
      throw new RangeError(`a bin count of ${bins}: there must be a whole number of bins, at least one`);
    }
    count = bins;
  } else if (bins && typeof bins.length === 'number') {
    edges = Float64Array.from(bins);
  } else {
    throw new TypeError('bins must be a bin count or an array of edges');
  }
  let lo = 0;
  let hi = 0;
  const hasRange = range !== undefined && range !== null;
  if (hasRange) {
    if (!range || range.length !== 2) throw new TypeError('range must be a pair [lo, hi]');
    lo = Number(range[0]);
    hi = Number(range[1]);
  }
  return { count, edges, rule, hasRange, lo, hi };
}

// The double next below x (x finite).
function below(x) {
  if (x === 0) return -Number.MIN_VALUE;
  const a = new Float64Array([x]);
  const b = new BigInt64Array(a.buffer);
  b[0] += x > 0 ? -1n : 1n;
  return a[0];
}

// numpy's edges for a rule name, as numpy.histogram_bin_edges gives them
// (numpy.linspace of the rule's count over the span or the range).
function ruleEdges(n, l) {
  const error = core.ruleBins(n, l.rule, l.hasRange, l.lo, l.hi);
  if (error) throw new RangeError(error);
  const at = core.countResult() / 8;
  const [bins, first, last] = heapF64().slice(at, at + 3);
  const edges = new Float64Array(bins + 1);
  const delta = last - first;
  const step = delta / bins;
  for (let i = 0; i <= bins; ++i) edges[i] = (step === 0 ? i / bins * delta : i * step) + first;
  edges[bins] = last;
  return edges;
}

function run(n, nw, bins, range, closed) {
  const l = layoutArgs(bins, range);
  const left = closedLeft(closed);
  if (l.rule !== null) {
    // As the Python package: numpy's edges over the finite values, the
    // first bin closed without a range.
    if (nw !== 0) throw new TypeError('Automated estimation of the number of bins is not supported for weighted data');
    const edges = ruleEdges(n, l);
    const counting = Float64Array.from(edges);
    if (!l.hasRange && !left) counting[0] = below(edges[0]);
    put(core.edgesBuffer(counting.length), counting);
    const error = core.count(n, nw, 0, false, 0, 0, counting.length, left);
    if (error) throw new RangeError(error);
    const r = unpack();
    r.edges[0] = edges[0];
    return r;
  }
  let ne = 0;
  if (l.edges) {
    ne = l.edges.length;
    put(core.edgesBuffer(ne), l.edges);
  }
  const error = core.count(n, nw, l.count, l.hasRange, l.lo, l.hi, ne, left);
  if (error) throw new RangeError(error);
  return unpack();
}

function unpack() {
  const at = core.countResult() / 8;
  const size = core.countResultSize();
  const out = heapF64().slice(at, at + size);
  const m = out[7];
  return {
    counts: Array.from(out.subarray(8, 8 + m)),
    edges: Array.from(out.subarray(8 + m, 8 + 2 * m + 1)),
    below: out[0],
    above: out[1],
    nan: out[2],
    total: out[6],
    min: out[3],
    max: out[4],
    mean: out[5],
  };
}

export const version = core.version();

export function histogram(values, { bins, range, weights, closed } = {}) {
  const v = values instanceof Float64Array ? values : Float64Array.from(values);
  const n = v.length;
  put(core.valuesBuffer(n), v);
  let nw = 0;
  if (weights !== undefined && weights !== null) {
    const w = weights instanceof Float64Array ? weights : Float64Array.from(weights);
    nw = w.length;
    if (nw !== n) throw new RangeError(`weights: ${nw} weights for ${n} values`);
    put(core.weightsBuffer(nw), w);
  }
  return run(n, nw, bins, range, closed);
}

export function reader({ column, delimiter, header, weights, bins, range, closed, na, comment } = {}) {
  const args = [];
  if (delimiter !== undefined && delimiter !== null && delimiter !== '') {
    args.push('--delimiter', delimiter === '\t' ? '\\t' : String(delimiter));
  }
  if (header) args.push('--header');
  if (column !== undefined && column !== null) args.push('--column', String(column));
  if (weights !== undefined && weights !== null) args.push('--weight-column', String(weights));
  if (na !== undefined) args.push(`--na=${na}`);
  if (comment !== undefined) args.push(`--comment=${comment}`);
  const check = core.checkArgs(args.join('\n'));
  if (check) throw new RangeError(check);
  layoutArgs(bins, range);
  closedLeft(closed);
  args.push('--', '<input>');
  const session = new core.Session(args.join('\n'), 0);
  const encoder = new TextEncoder();
  let done = false;
  return {
    push(chunk) {
      if (done) throw new Error('push after finish');
      const bytes = typeof chunk === 'string' ? encoder.encode(chunk) : chunk;
      if (bytes.length === 0) return;
      const at = session.buffer(bytes.length);
      if (at) core.HEAPU8.set(bytes, at);
      if (!at || !session.push(bytes.length)) {
        const e = session.error();
        done = true;
        session.delete();
        throw new Error(e);
      }
    },
    finish() {
      if (done) throw new Error('finish after finish');
      done = true;
      try {
        if (session.finish() === '') throw new Error(session.error());
        if (session.realWeights()) {
          throw new RangeError('weights: a weight that is not a whole number from 0 to 4294967295; ' +
                               'reader() counts whole-number weights (histogram() takes real ones)');
        }
        const n = session.keptToShared();
        const nw = session.keptWeightsToShared();
        const r = run(n, nw, bins, range, closed);
        r.nan += session.nanWeight();
        r.total += session.nanWeight();
        r.missing = session.missingWeight();
        return r;
      } finally {
        session.delete();
      }
    },
  };
}

// For the tool's tests: the page's reading session on `bytes` with the
// command line `args` (an array, the input's name last), told its size as
// the page's Worker tells a file's and fed in pieces of `piece` bytes:
// {json, notes} as the page gets them, or {error}.
export function _read(args, bytes, piece) {
  const session = new core.Session(args.join('\n'), 0);
  try {
    session.expect(bytes.length);
    for (let at = 0; at < bytes.length; at += piece) {
      const part = bytes.subarray(at, Math.min(bytes.length, at + piece));
      const to = session.buffer(part.length);
      if (to) core.HEAPU8.set(part, to);
      if (!to || !session.push(part.length)) return { error: session.error() };
    }
    const json = session.finish();
    if (json === '') return { error: session.error() };
    return { json, notes: session.notes() };
  } finally {
    session.delete();
  }
}

// For bench/web: misc::histogram::process on the values, `reps` times, on
// `bins` equal bins from lo to hi; the best nanoseconds per value.
export function _processBatch(values, bins, lo, hi, reps) {
  put(core.valuesBuffer(values.length), values);
  return core.processBatch(values.length, bins, lo, hi, reps);
}

// For tests: the record limit in bytes (0: the tool's own, 256 MiB).
export function _setMaxRecord(bytes) {
  core.setMaxRecord(bytes);
}
