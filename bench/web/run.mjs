// The page beside the native tool, one run, as ratios (headless Chromium
// through puppeteer-core; the web workflow's npm ci installs it):
//  1. a CSV of one column of 20M values (about 200 MB) with given bins
//     (--range, so counted as read): the page's reading time against
//     `taskset -c 0 xelo-hist` on the same file and options (goal: 3x);
//  2. misc::histogram::process on 1M values in WebAssembly (the module, in
//     a page) against the native library (goal: 2x);
//  3. what the page costs: its bytes, the time until it is ready, and the
//     time to the first chart of a 1 MB file from the start of the load.
// Options through the environment: VALUES (20000000), SMALL (100000, the
// values of the first-chart file), WORK. The test bench.web_smoke runs it
// on a few values; its timings are not judged.
import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync, createWriteStream } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const env = process.env;
const values = Number(env.VALUES || 20000000);
const work = env.WORK || mkdtempSync(join(tmpdir(), 'xelo-bench-web-'));
mkdirSync(work, { recursive: true });
const chromium = env.CHROMIUM || '/usr/bin/chromium';
let puppeteer;
try {
  if (!existsSync(chromium)) throw new Error(`no Chromium at ${chromium}`);
  puppeteer = (await import(pathToFileURL(join(env.NODE_MODULES, 'puppeteer-core', 'lib', 'esm', 'puppeteer', 'puppeteer-core.js')).href)).default;
} catch (e) {
  console.log(`skipped: ${e.message}`);
  process.exit(77);
}

// --- the inputs -------------------------------------------------------------
async function writeValues(path, n) {
  if (existsSync(path)) return;
  const out = createWriteStream(path);
  let s = 12345n;
  const mask = (1n << 64n) - 1n;
  out.write('value\n');
  const block = [];
  for (let i = 0; i < n; ++i) {
    // Cheap and deterministic: 6 decimals between 0 and 1000.
    s = (s * 6364136223846793005n + 1442695040888963407n) & mask;
    block.push((Number(s >> 11n) / 2 ** 53 * 1000).toFixed(6));
    if (block.length === 100000) {
      if (!out.write(block.join('\n') + '\n')) await new Promise((r) => out.once('drain', r));
      block.length = 0;
    }
  }
  if (block.length) out.write(block.join('\n') + '\n');
  await new Promise((r) => out.end(r));
}
const big = join(work, `values-${values}.csv`);
const smallValues = Number(env.SMALL || 100000);
const small = join(work, `values-small-${smallValues}.csv`);
await writeValues(big, values);
await writeValues(small, smallValues);

// --- the browser ------------------------------------------------------------
const profile = mkdtempSync(join(tmpdir(), 'xelo-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, pipe: true, args, protocolTimeout: 600000 });
const page = await browser.newPage();
page.setDefaultTimeout(600000);

async function load() {
  const t0 = Date.now();
  await page.goto(pathToFileURL(env.XELO_PAGE).href);
  await page.waitForFunction(() => document.getElementById('app').dataset.state === 'idle');
  return (Date.now() - t0) / 1000;
}
async function pick(path) {
  const before = await page.evaluate(() => window.xelo.updates);
  const input = await page.$('#file');
  await page.evaluate((e) => { e.value = ''; }, input);
  await input.uploadFile(path);
  await page.waitForFunction((u) => window.xelo.updates > u, {}, before);
  return page.evaluate(() => ({ state: document.getElementById('app').dataset.state, args: window.xelo.args, seconds: window.xelo.seconds, error: window.xelo.error }));
}

try {
  // 3. load and first chart.
  const pageBytes = statSync(env.XELO_PAGE).size;
  const ready = await load();
  const t0 = Date.now();
  const first = await pick(small);
  const firstChart = (Date.now() - t0) / 1000;
  const reload = Date.now();
  await load();
  await pick(small);
  const coldFirst = (Date.now() - reload) / 1000;

  // 1. the large file with given bins, on the page and natively.
  await load();
  await page.evaluate(() => {
    document.getElementById('bins').value = '100';
    document.getElementById('range').value = '0:1000';
  });
  const r = await pick(big);
  if (r.state !== 'done') throw new Error(`the page: ${r.state} ${r.error}`);
  const toolArgs = r.args.split('\n');
  toolArgs[toolArgs.length - 1] = big;
  toolArgs.splice(toolArgs.length - 2, 0, '--format', 'json');
  const native = [];
  for (let i = 0; i < 3; ++i) {
    const cmd = env.XELO_TASKSET ? [env.XELO_TASKSET, '-c', '0', env.XELO_HIST, ...toolArgs] : [env.XELO_HIST, ...toolArgs];
    const t = process.hrtime.bigint();
    const p = spawnSync(cmd[0], cmd.slice(1), { encoding: 'utf8', maxBuffer: 1 << 26 });
    if (p.status !== 0) throw new Error(p.stderr);
    native.push(Number(process.hrtime.bigint() - t) / 1e9);
  }
  const nativeBest = Math.min(...native);

  // 2. the batch: the module in a page from a server on 127.0.0.1.
  const server = createServer((req, res) => {
    const name = req.url === '/' ? 'bench.html' : req.url.slice(1);
    const dir = name === 'bench.html' ? new URL('.', import.meta.url).pathname : env.XELO_WEB_DIR;
    const p = join(dir, name);
    if (!/^[\w.-]+$/.test(name) || !existsSync(p)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'content-type': extname(p) === '.html' ? 'text/html' : 'text/javascript' });
    createReadStream(p).pipe(res);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  let wasmNs;
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    // The module loads with a top-level await: wait for it.
    await page.waitForFunction(() => typeof window.benchBatch === 'function');
    wasmNs = await page.evaluate(() => window.benchBatch(1000000, 100, 0, 1000, 30));
  } finally {
    server.close();
  }
  const nb = spawnSync(env.XELO_BATCH, ['1000000', '100', '0', '1000', '30'], { encoding: 'utf8' });
  const nativeNs = Number(nb.stdout.split(' ')[0]);

  const mb = (b) => (b / 1e6).toFixed(1);
  console.log(`\nThe page beside xelo-hist (one run; Chromium ${await browser.version()})\n`);
  console.log('| measure | page | native | ratio | goal |');
  console.log('|---|---|---|---|---|');
  console.log(`| ${values / 1e6}M values, ${mb(statSync(big).size)} MB CSV, --bins 100 --range 0:1000 (native: taskset -c 0, best of 3) | ${r.seconds.toFixed(2)} s | ${nativeBest.toFixed(2)} s | ${(r.seconds / nativeBest).toFixed(2)} | ≤ 3 |`);
  console.log(`| process() batch, 1M values, 100 equal bins (best of 30) | ${wasmNs.toFixed(2)} ns/value | ${nativeNs.toFixed(2)} ns/value | ${(wasmNs / nativeNs).toFixed(2)} | ≤ 2 |`);
  console.log(`\n| the page | |\n|---|---|`);
  console.log(`| index.html (everything, WebAssembly inlined) | ${(pageBytes / 1024).toFixed(0)} KiB |`);
  console.log(`| load until ready (file://) | ${ready.toFixed(2)} s |`);
  console.log(`| first chart of a ${mb(statSync(small).size)} MB CSV, after the load | ${firstChart.toFixed(2)} s (reading ${first.seconds.toFixed(3)} s) |`);
  console.log(`| load and first chart of that file | ${coldFirst.toFixed(2)} s |`);
} finally {
  await browser.close();
}
