// The page's Worker (made from a Blob after the core script and pako's
// inflate): reads a File in pieces from File.stream(), gzip inflated member
// by member, into one core session, and answers the page's messages:
//   {type: 'init', wasm}                 the core's WebAssembly, gzip in base 85
//   {type: 'probe'}                      -> {type: 'probe', version, closed}
//   {type: 'columns', file}              -> {type: 'columns', info}
//   {type: 'read', file, args, limit, width}
//                                        -> progress..., then result | error | cancelled
//   {type: 'relayout', args, width}      -> result | error | {type: 'reread'}
//   {type: 'chart', width}               -> {type: 'chart', svg}
//   {type: 'cancel'}                     stops a read between two pieces
// result, error and cancelled carry `memory`, the WebAssembly memory's bytes.
// A result holds the tool's JSON, CSV and SVG (800 pixels wide), the
// summary as the tool's text has it, and the chart drawn `width` wide.
let ready = null;
let session = null;
let cancelled = false;
let reading = 0;
let loaded = null; // the core, once it is made

// Answers that end a read carry `memory`, the WebAssembly memory's bytes,
// which never shrink: the page makes a new Worker when they grew for
// nothing kept.
function post(m) {
  if (loaded && (m.type === 'result' || m.type === 'error' || m.type === 'cancelled')) {
    m.memory = loaded.HEAPU8.length;
  }
  postMessage(m);
}

function isGzip(head) {
  return head.length >= 2 && head[0] === 0x1f && head[1] === 0x8b;
}

async function head(file, n) {
  return new Uint8Array(await file.slice(0, n).arrayBuffer());
}

// gzip data inflated as the tool inflates it: members one after another
// make one stream, zero bytes after a member end the data (as gzip -d takes
// them) and anything after those is an error, and data that stops inside a
// member is cut short. pako's Inflate says where a member ends (the
// browser's DecompressionStream fails on the bytes after the first one).
// Each piece of output goes to onBytes at once, so nothing inflated waits
// in memory however far the data inflates.
function gunzip(name, onBytes) {
  const slice = 1 << 14; // compressed bytes per step: 16 MiB out at most
  let member = null;
  let members = 0;
  let padding = false;
  return {
    push(data) {
      for (let at = 0; at < data.length;) {
        if (padding || (!member && members > 0 && data[at] === 0)) {
          padding = true;
          while (at < data.length && data[at] === 0) ++at;
          if (at < data.length) throw new Error(`${name}: bad gzip data: trailing garbage after zero padding`);
          return;
        }
        if (!member) {
          const m = new pako.Inflate({ chunkSize: 1 << 16 });
          // Each piece is used before the next is made: pako writes the next
          // into the same buffer (it makes a new one only when none is left).
          m.onData = (bytes) => {
            onBytes(bytes);
            m.strm.next_out = 0;
            m.strm.avail_out = m.strm.output.length;
          };
          member = m;
        }
        const end = Math.min(data.length, at + slice);
        member.push(data.subarray(at, end), false);
        if (member.err) throw new Error(`${name}: bad gzip data${member.msg ? `: ${member.msg}` : ''}`);
        if (member.ended) {
          at = end - member.strm.avail_in;
          member = null;
          members += 1;
        } else {
          at = end;
        }
      }
    },
    end() {
      if (member || members === 0) throw new Error(`${name}: the gzip data is cut short`);
    },
  };
}

// The file's bytes in pieces: reader.read() as a stream's reader gives
// them, inflated when they are gzip data (one piece can then be many);
// `counted` receives the file bytes read so far. The file is read into
// one buffer again and again where the browser's stream takes one (a byte
// stream's BYOB reader): each piece is used before the next is read, and
// no piece is left as garbage for the collector (on a file of 8 MB, the
// tab's peak is some 8 MB lower).
async function open(file, counted) {
  let stream;
  let buffer = null;
  try {
    stream = file.stream().getReader({ mode: 'byob' });
    buffer = new ArrayBuffer(1 << 18);
  } catch (e) {
    stream = file.stream().getReader();
  }
  // A file that cannot be read names itself.
  const raw = {
    async read() {
      try {
        if (!buffer) return await stream.read();
        const piece = await stream.read(new Uint8Array(buffer));
        if (piece.value) buffer = piece.value.buffer;
        return piece.done ? { done: true, value: undefined } : piece;
      } catch (e) {
        throw new Error(`${file.name}: ${e && e.message || e}`);
      }
    },
    cancel() { return stream.cancel(); },
  };
  const gz = isGzip(await head(file, 2));
  const queue = [];
  const queued = (b) => queue.push(b.slice()); // its buffer is used again
  let sink = queued;
  let left = new Uint8Array(0); // compressed bytes read and not yet inflated
  const inflater = gz ? gunzip(file.name, (b) => sink(b)) : null;
  let ended = false;
  const reader = {
    async read() {
      if (!gz) {
        const piece = await raw.read();
        if (!piece.done) counted(piece.value.length);
        return piece;
      }
      // A kilobyte at a time, so that what waits here stays small however
      // far the data inflates.
      while (!queue.length && !ended) {
        if (left.length) {
          inflater.push(left.subarray(0, 1024));
          left = left.subarray(Math.min(1024, left.length));
          continue;
        }
        const piece = await raw.read();
        if (piece.done) {
          inflater.end();
          ended = true;
        } else {
          counted(piece.value.length);
          left = piece.value;
        }
      }
      if (!queue.length) return { done: true, value: undefined };
      return { done: false, value: queue.shift() };
    },
    // Several pieces inflated from one: each handed to `take` as it comes
    // (for reading: nothing waits in memory).
    async each(take) {
      if (!gz) {
        const piece = await raw.read();
        if (piece.done) return false;
        counted(piece.value.length);
        take(piece.value);
        return true;
      }
      const piece = await raw.read();
      if (piece.done) {
        inflater.end();
        return false;
      }
      counted(piece.value.length);
      sink = take;
      try {
        inflater.push(piece.value);
      } finally {
        sink = queued;
      }
      return true;
    },
    cancel() { return raw.cancel(); },
  };
  return { reader, gz };
}

// The bytes of assemble.mjs's base 85: five characters to four bytes, a
// last group of n + 1 characters to n bytes.
function fromBase85(text) {
  const n = text.length;
  const out = new Uint8Array(Math.floor(n / 5) * 4 + Math.max(0, (n % 5) - 1));
  let o = 0;
  for (let i = 0; i < n; i += 5) {
    let v = 0;
    for (let k = 0; k < 5; ++k) {
      const c = i + k < n ? text.charCodeAt(i + k) : 0x75; // the last digit
      v = v * 85 + (c === 0x76 ? 27 : c - 33);
    }
    for (let k = 0, m = Math.min(4, n - i - 1); k < m; ++k) out[o++] = (v >>> (24 - 8 * k)) & 255;
  }
  return out;
}

// The WebAssembly, inflated and handed to the core as its bytes: the core
// then fetches nothing.
async function start(text) {
  const gz = fromBase85(text);
  const inflated = new Response(new Blob([gz]).stream()
    .pipeThrough(new DecompressionStream('gzip')));
  const wasmBinary = new Uint8Array(await inflated.arrayBuffer());
  return createXeloCore({ wasmBinary });
}

function result(msg, extra) {
  return { type: 'result', json: extra.json, svg: session.svg(), chart: session.svgAt(msg.width || 800),
           summary: session.summary(), csv: session.csv(), notes: session.notes(), ...extra };
}

// The first n bytes of the file (inflated when it is gzip data), and
// whether they are all of it.
async function firstBytes(file, n) {
  let seen = 0;
  let whole = false;
  const { reader } = await open(file, () => {});
  const parts = [];
  try {
    while (seen <= n) {
      const { done, value } = await reader.read();
      if (done) {
        whole = true;
        break;
      }
      parts.push(value.slice()); // the reader's buffer is used again
      seen += value.length;
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  const out = new Uint8Array(Math.min(seen, n));
  let at = 0;
  for (const p of parts) {
    const take = Math.min(p.length, out.length - at);
    out.set(p.subarray(0, take), at);
    at += take;
    if (at === out.length) break;
  }
  return { bytes: out, whole: whole && seen <= n };
}

async function read(core, msg) {
  const id = ++reading;
  cancelled = false;
  if (session) session.delete();
  session = new core.Session(msg.args, msg.limit);
  if (session.failed()) {
    post({ type: 'error', message: session.error(), bytes: 0 });
    return;
  }
  const file = msg.file;
  let fileBytes = 0;
  const begun = performance.now();
  let last = 0;
  let yielded = begun;
  const { reader, gz } = await open(file, (n) => { fileBytes += n; });
  if (!gz) session.expect(file.size); // a long record takes its room at once
  const progress = (force) => {
    const now = performance.now();
    if (!force && now - last < 100) return;
    last = now;
    post({ type: 'progress', bytes: fileBytes, total: file.size,
                  values: session.values(), seconds: (now - begun) / 1000 });
  };
  const take = (bytes) => {
    const at = session.buffer(bytes.length);
    if (!at) throw new Error(session.error());
    core.HEAPU8.set(bytes, at);
    if (!session.push(bytes.length)) throw new Error(session.error());
  };
  try {
    for (;;) {
      const more = await reader.each(take);
      if (cancelled || id !== reading) {
        reader.cancel().catch(() => {});
        post({ type: 'cancelled', bytes: fileBytes, values: session.values() });
        return;
      }
      if (!more) break;
      progress(false);
      // A piece that is already there resolves read() at once, without a
      // turn of the event loop: give the page's messages (Cancel) one now
      // and then.
      if (performance.now() - yielded > 50) {
        await new Promise((r) => setTimeout(r, 0));
        yielded = performance.now();
      }
    }
    const json = session.finish();
    if (json === '') throw new Error(session.error());
    progress(true);
    post(result(msg, { json, kept: session.sampleKept(),
                              seconds: (performance.now() - begun) / 1000 }));
  } catch (e) {
    reader.cancel().catch(() => {});
    post({ type: 'error', message: String(e && e.message || e), bytes: fileBytes });
  }
}

self.onmessage = async (event) => {
  const msg = event.data;
  if (msg.type === 'cancel') {
    cancelled = true;
    return;
  }
  if (msg.type === 'init') {
    ready = start(msg.wasm);
    return;
  }
  const core = await ready;
  loaded = core;
  try {
    if (msg.type === 'probe') {
      post({ type: 'probe', version: core.version(),
                    closed: core.checkArgs('--closed\nleft\n--bins\n3') === '' });
    } else if (msg.type === 'columns') {
      let info;
      try {
        // The reading decides from the first 16 records: 1 MiB holds them
        // but for very long lines.
        const { bytes, whole } = await firstBytes(msg.file, 1 << 20);
        info = core.binaryReason(bytes.subarray(0, 1 << 16)) !== ''
          ? { delimiter: '', header: false, names: [], numeric: [], suggested: 0,
              several: false, error: '', binary: true }
          : JSON.parse(core.columns(bytes, whole));
      } catch (e) {
        info = { delimiter: '', header: false, names: [], numeric: [], suggested: 0,
                 several: false, error: '' };
      }
      post({ type: 'columns', info });
    } else if (msg.type === 'read') {
      await read(core, msg);
    } else if (msg.type === 'chart') {
      if (session) post({ type: 'chart', svg: session.svgAt(msg.width) });
    } else if (msg.type === 'relayout') {
      const json = session ? session.relayout(msg.args) : '';
      if (json !== '') {
        post(result(msg, { json, kept: true, relayout: true }));
      } else if (session && session.relayoutError()) {
        post({ type: 'error', message: session.relayoutError(), relayout: true });
      } else {
        post({ type: 'reread' });
      }
    }
  } catch (e) {
    post({ type: 'error', message: String(e && e.message || e) });
  }
};
