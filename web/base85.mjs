// The page's base 85, for the WebAssembly in index.html (assemble.mjs
// writes it, worker.js's fromBase85 reads it): four bytes in five characters, the
// digits big-endian from '!' up, 27 written 'v' for '<' so that nothing in
// the block can read as "</script" or "<!--"; a last group of n bytes
// (1 to 3) in its first n + 1 characters. A sixteenth smaller than base64.
export function base85(bytes) {
  const out = Buffer.alloc(Math.ceil(bytes.length / 4) * 5);
  let o = 0;
  for (let i = 0; i < bytes.length; i += 4) {
    let v = 0;
    for (let k = 0; k < 4; ++k) v = v * 256 + (i + k < bytes.length ? bytes[i + k] : 0);
    const digits = [];
    for (let k = 0; k < 5; ++k) {
      digits.unshift(v % 85);
      v = Math.floor(v / 85);
    }
    const n = Math.min(4, bytes.length - i) + 1;
    for (let k = 0; k < n; ++k) out[o++] = digits[k] === 27 ? 0x76 : 33 + digits[k];
  }
  return out.subarray(0, o).toString('latin1');
}
