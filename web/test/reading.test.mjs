// The page's reading under load, in headless Chromium (puppeteer-core, the
// system's Chromium), as browser.test.mjs drives it: a first line of 512 KiB
// (the chart's title), Cancel while the Worker is inside one step that
// does not return, gzip of several members read member by member as the
// tool reads them, and the renderers' memory while a large gzip file and a
// long line are counted with a range.
//
//   node --test reading.test.mjs
// Environment: XELO_PAGE (index.html), XELO_HIST (the native tool), WORK (a
// scratch folder), CHROMIUM (default /usr/bin/chromium), NODE_MODULES
// (where npm ci put puppeteer-core). Exits 77 (skipped) without Chromium or
// puppeteer-core.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import { file, launch, work } from './chromium.mjs';

function tool(args) {
  const r = spawnSync(process.env.XELO_HIST, args, { encoding: 'utf8', maxBuffer: 1 << 26 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

let browser;
let page;
const requests = [];

let profileDir = '';
before(async () => {
  ({ browser, profile: profileDir } = await launch(120000));
  await newTab();
});

// The page in a new tab (the last one closed).
async function newTab() {
  if (page) await page.close();
  page = await browser.newPage();
  page.setDefaultTimeout(60000);
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(pathToFileURL(process.env.XELO_PAGE).href);
  await waitState(['idle']);
}

after(async () => {
  if (browser) await browser.close();
});

async function waitState(states) {
  await page.waitForFunction((s) => s.includes(document.getElementById('app').dataset.state), {}, states);
  return page.evaluate(() => document.getElementById('app').dataset.state);
}
const updates = () => page.evaluate(() => window.xelo.updates);
async function settle(before) {
  await page.waitForFunction((u) => window.xelo.updates > u, {}, before);
  return page.evaluate(() => document.getElementById('app').dataset.state);
}
async function choose(path) {
  const input = await page.$('#file');
  await page.evaluate((e) => { e.value = ''; }, input);
  await input.uploadFile(path);
}
async function pick(path) {
  const before = await updates();
  await choose(path);
  return settle(before);
}
async function setRange(text) {
  await page.evaluate((t) => { document.getElementById('range').value = t; }, text);
}
const pageResult = () => page.evaluate(() => ({ result: window.xelo.result, args: window.xelo.args, error: window.xelo.error }));
// The tool on `path` with the page's own command line.
function toolJson(args, path) {
  const a = args.split('\n');
  a[a.length - 1] = path;
  return tool(['--format', 'json', ...a]);
}

// Nothing kept, so memory stays flat: a gzip file that inflates to 256 MiB
// (a thousandth of that compressed), and one-line files of 2M and 6M
// fields (8 and 24 MB, a value a field; the line is held whole until the
// reading decision is made at its end), each counted with a range in a tab
// of its own. The renderers' resident memory is sampled while it is read
// (at every frame) and afterwards, against the empty tab's; the Worker's
// WebAssembly memory (32 MB at the start) must not have grown by more
// than 64 MB either.
test('a large gzip file and a long line with a range: the renderers\' memory stays within 64 MB', async (t) => {
  const zeros = join(work, 'zeros.txt.gz');
  if (!existsSync(zeros)) writeFileSync(zeros, gzipSync(Buffer.alloc(256 << 20, '0\n'), { level: 9 }));
  // A line of `fields` fields of 3 digits: 4 bytes a field.
  const longLine = (fields) => {
    const path = join(work, `long-line-${fields}.txt`);
    if (!existsSync(path)) {
      const parts = [];
      for (let i = 0; i < fields; i += 100000) {
        parts.push(Array.from({ length: 100000 }, (_, k) => String(100 + (i + k) % 900)).join(' '));
      }
      writeFileSync(path, parts.join(' ') + '\n');
    }
    return path;
  };
  const rss = () => {
    // Every renderer of this browser (the page and its Worker run in one).
    let total = 0;
    for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
      try {
        const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
        if (!cmd.includes('--type=renderer') || !cmd.includes(profileDir)) continue;
        const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
        if (m) total += Number(m[1]) * 1024;
      } catch (e) { /* gone */ }
    }
    return total;
  };
  // name, file, range, total counted
  const cases = [
    ['a gzip file that inflates to 256 MiB', zeros, '-1:1', 128 << 20],
    ['a line of 2M fields', longLine(2000000), '0:1000', 2000000],
    ['a line of 6M fields', longLine(6000000), '0:1000', 6000000],
  ];
  for (const [name, path, range, total] of cases) {
    // The empty tab: its first reading done, and the browser's processes
    // settled (a renderer started with the browser grows for a second or
    // two after the first page is drawn).
    await newTab();
    assert.equal(await pick(file('empty-tab.txt', '1\n')), 'done');
    let empty = rss();
    for (let i = 0; i < 40; ++i) {
      await new Promise((r) => setTimeout(r, 250));
      const now = rss();
      const still = Math.abs(now - empty) < 1e6;
      empty = now;
      if (still && i >= 3) break;
    }
    assert.ok(empty > 0, 'no renderer found');
    await setRange(range);
    const before = await updates();
    await choose(path);
    let peak = 0;
    while (await updates() === before) {
      peak = Math.max(peak, rss());
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    }
    assert.equal(await page.evaluate(() => document.getElementById('app').dataset.state), 'done', name);
    assert.equal((await pageResult()).result.total, total, name);
    peak = Math.max(peak, rss());
    const memory = await page.evaluate(() => window.xelo.memory);
    t.diagnostic(`${name}: the empty tab's renderers ${(empty / 1e6).toFixed(0)} MB; at most ${((peak - empty) / 1e6).toFixed(1)} MB more while reading; the Worker's WebAssembly memory ${(memory / 1e6).toFixed(0)} MB`);
    assert.ok(peak - empty < 64e6, `${name}: the renderers grew by ${((peak - empty) / 1e6).toFixed(0)} MB`);
    assert.ok(memory < 32 * 2 ** 20 + 64e6, `${name}: the WebAssembly memory grew to ${(memory / 1e6).toFixed(0)} MB`);
  }
});

test('a first line of 512 KiB: the chart is drawn, its title cut to the chart', async () => {
  await setRange('');
  const long = file('long-name.csv', `${'x'.repeat(512 << 10)},b\n1,2\n2,3\n3,4\n`);
  assert.equal(await pick(long), 'done', await page.evaluate(() => window.xelo.error.slice(0, 200)));
  const svg = await page.evaluate(() => window.xelo.svg);
  assert.ok(svg.length < 1 << 16, `an SVG of ${svg.length} bytes`);
  assert.match(svg, /Histogram of x+\.\.\.</);
  const got = await pageResult();
  const want = JSON.parse(toolJson(got.args, long).stdout);
  assert.deepEqual(got.result.counts, want.counts);
});

// Cancel must not wait for the step the Worker is in. Here the step is one
// that would not return for minutes (a loop run in the Worker by the test,
// bounded by its count): the page ends that Worker and starts another.
test('Cancel while the Worker is inside a step that does not return', async () => {
  await setRange('0:10');
  const big = file('cancel.txt', '1\n2\n3\n'.repeat(5000000)); // 30 MB
  const [workers, reads] = await page.evaluate(() => [window.xelo.workers, window.xelo.reads]);
  const before = await updates();
  await choose(big);
  // This file's reading has begun (its own bytes, not the last file's).
  await page.waitForFunction((r) => window.xelo.reads > r &&
    Number(document.getElementById('app').dataset.bytes) > 0, {}, reads);
  const [w] = page.workers().slice(-1);
  // Not awaited: it returns when the Worker is ended.
  w.evaluate(() => { let x = 0; for (let i = 0; i < 1e12; ++i) x += i & 1; return x; }).catch(() => {});
  await page.click('#cancel');
  assert.equal(await settle(before), 'cancelled');
  assert.match(await page.$eval('#status', (s) => s.textContent), /^cancelled after/);
  assert.ok(await page.evaluate(() => window.xelo.workers) > workers, 'the Worker was not replaced');
  // The new Worker reads the next file.
  const small = file('after.txt', '1\n2\n3\n');
  await setRange('');
  assert.equal(await pick(small), 'done');
  assert.equal((await pageResult()).result.total, 3);
});

// gzip as the tool reads it: members one after another, zero padding
// after the last, and the tool's own message for each kind of bad data.
test('gzip read member by member: the tool\'s counts and messages', async () => {
  await setRange('');
  const member = (text) => gzipSync(text);
  const many = Array.from({ length: 40 }, (_, i) => member(`${i}\n${i / 2}\n`));
  const whole = member('1\n2\n3\n'.repeat(20000));
  const cases = [
    ['members.txt.gz', Buffer.concat(many)],
    ['padded.txt.gz', Buffer.concat([member('1\n2\n'), member('3\n'), Buffer.alloc(1000)])],
    ['garbage.txt.gz', Buffer.concat([member('1\n'), Buffer.alloc(10), Buffer.from('x')])],
    ['junk.txt.gz', Buffer.concat([member('1\n'), Buffer.from('junk')])],
    ['cut.txt.gz', whole.subarray(0, whole.length - 4)],
  ];
  for (const [name, bytes] of cases) {
    const path = file(name, bytes);
    const state = await pick(path);
    const got = await pageResult();
    const r = toolJson(got.args, path);
    if (r.status === 0) {
      assert.equal(state, 'done', `${name}: ${got.error}`);
      const want = JSON.parse(r.stdout);
      for (const key of ['counts', 'edges', 'total', 'min', 'max']) {
        assert.deepEqual(got.result[key], want[key], `${name}: ${key}`);
      }
    } else {
      assert.equal(state, 'error', name);
      const message = r.stderr.trim().split('\n').pop().replace(/^xelo-hist: /, '').replace(path, name);
      assert.equal(got.error, message, name);
    }
  }
});

test('no request left the machine', () => {
  const away = requests.filter((u) => !/^(file|data|blob):/.test(u));
  assert.deepEqual(away, []);
});
