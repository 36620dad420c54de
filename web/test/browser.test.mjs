// The page in a real browser: headless Chromium driven over the DevTools
// protocol (puppeteer-core, pointed at the system's Chromium). Every check
// is made on the page: files picked through its file input, the bars and
// labels of its SVG, its progress bar, Cancel, its error texts and its
// downloads; counts, edges, below, above, NaN and missing are held equal to
// `xelo-hist --format json` on the same files and options.
//
//   node browser.test.mjs   (node's own test runner)
// Environment: XELO_PAGE (index.html), XELO_HIST (the native tool), WORK (a
// scratch folder), CHROMIUM (default /usr/bin/chromium), SCREENSHOT (where
// to write the README's picture), NODE_MODULES (where npm ci put
// puppeteer-core and axe-core), XELO_SAMPLES (examples/data, the samples
// the page holds). Exits 77 (skipped) without Chromium or puppeteer-core.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import { file, launch, work } from './chromium.mjs';

const pagePath = process.env.XELO_PAGE;
const tool = process.env.XELO_HIST;

// --- the inputs -----------------------------------------------------------
let seed = 12345;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
function normal() {
  return Math.sqrt(-2 * Math.log(random() + 1e-12)) * Math.cos(2 * Math.PI * random());
}
const rows = ['name,value,weight,hour'];
for (let i = 0; i < 3000; ++i) {
  const v = i % 97 === 0 ? 'NA' : i % 131 === 0 ? 'nan' : (normal() * 2 + (i % 2 ? 5 : 0)).toFixed(4);
  rows.push(`"item ${i}",${v},${i % 7},${i % 24}`);
}
const csvText = rows.join('\n') + '\n';
// Real weights: fractions, negative, NaN, and on missing and NaN values.
const realRows = ['value,weight'];
for (let i = 0; i < 2000; ++i) {
  const v = i % 89 === 0 ? 'NA' : i % 71 === 0 ? 'nan' : (normal() * 2 + (i % 3)).toFixed(3);
  const w = i % 53 === 0 ? 'nan' : String(((i * 37) % 17) / 4 - 1);
  realRows.push(`${v},${w}`);
}
const inputs = {
  csv: file('measures.csv', csvText),
  real: file('weighted.csv', realRows.join('\n') + '\n'),
  // Instants (with an offset, in UTC, and one without), and times of day.
  dates: file('dates.csv', 'when,n\n' + Array.from({ length: 400 }, (_, i) => {
    const t = new Date(Date.UTC(2024, 0, 1) + Math.floor(random() * 40 * 86400) * 1000).toISOString();
    const when = i % 50 === 7 ? t.slice(0, 19).replace('T', ' ') : i % 3 ? t : t.replace('Z', '+01:00');
    return `${when},${i % 5}`;
  }).join('\n') + '\n'),
  clock: file('clock.txt', Array.from({ length: 300 }, () => {
    const s = Math.floor(random() * 86400);
    return [Math.floor(s / 3600), Math.floor(s / 60) % 60, s % 60].map((v) => String(v).padStart(2, '0')).join(':');
  }).join('\n') + '\n'),
  // Real weights without a NaN one: the exact percentiles are there.
  realFinite: file('weighted2.csv', realRows.filter((r) => !r.endsWith(',nan')).join('\n') + '\n'),
  gz: file('measures.csv.gz', gzipSync(csvText)),
  twoMembers: file('two.txt.gz', Buffer.concat([gzipSync('1\n2\n'), gzipSync('3\n')])),
  plain: file('plain.txt', '1 2 3\n4.5 inf\n-2 # note\n\n0x1p3\n1e3\n'),
  tsv: file('tab.tsv', 'a\tb\n1\t10\n2\t20\n3\t30\n'),
  positive: file('sizes.txt', Array.from({ length: 500 }, (_, i) => String(Math.exp(i / 40))).join('\n') + '\n'),
  bad: file('bad.txt', '1\n2\nabc\n4\n'),
  durations: file('durations.txt', '12ms\n1.5s\n250us\n3min\n40\n0.5h\n'),
  empty: file('empty.txt', ''),
  binary: file('binary.txt', Buffer.from([0x31, 0x0a, 0x00, 0x32, 0x0a])),
  hours: file('hours.txt', Array.from({ length: 24 }, (_, i) => String(i)).join('\n') + '\n'),
  bom: file('bom.csv', '\ufeffx,y\r\n1,2\r\n3,4\r\n'),
  // Past 100,000 values the automatic rule takes its quartiles from a fine
  // histogram instead of a sorted copy.
  many: file('many.txt', Array.from({ length: 150000 }, () => (normal() * 3 + normal() ** 2).toFixed(5)).join('\n') + '\n'),
};

function run(args) {
  const r = spawnSync(tool, args, { encoding: 'utf8' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}
// The page's command line for `path` (it ends with "--" and the file's
// name), with `extra` options.
function toolArgs(pageArgs, path, extra = []) {
  const a = pageArgs.split('\n');
  a[a.length - 1] = path;
  a.splice(a.length - 2, 0, ...extra);
  return a;
}

// --- the browser ------------------------------------------------------------
let browser;
let page;
const requests = [];
const consoleErrors = [];
let loadErrors = null; // those of the first load
const downloads = join(work, 'downloads');

before(async () => {
  ({ browser } = await launch(60000));
  page = await browser.newPage();
  page.setDefaultTimeout(30000);
  page.on('request', (r) => requests.push(r.url()));
  // What the console and the browser's log say, the Worker's console too.
  page.on('console', (m) => consoleErrors.push(...(m.type() === 'error' ? [`console: ${m.text()}`] : [])));
  page.on('pageerror', (e) => consoleErrors.push(`page: ${e.message}`));
  const log = await page.createCDPSession();
  await log.send('Log.enable');
  log.on('Log.entryAdded', ({ entry }) => { if (entry.level === 'error') consoleErrors.push(`log: ${entry.text}`); });
  await page.setViewport({ width: 1280, height: 900 });
  mkdirSync(downloads, { recursive: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await page.goto(pathToFileURL(pagePath).href);
  await waitState(['idle']);
  loadErrors = [...consoleErrors];
});

after(async () => {
  if (browser) await browser.close();
});

async function waitState(states) {
  await page.waitForFunction((s) => s.includes(document.getElementById('app').dataset.state), {}, states);
  return page.evaluate(() => document.getElementById('app').dataset.state);
}

const updates = () => page.evaluate(() => window.xelo.updates);
// Waits for the page to show something new after `before` updates: a
// result, an error or a cancellation. Returns the state.
async function settle(before) {
  await page.waitForFunction((u) => window.xelo.updates > u, {}, before);
  return page.evaluate(() => document.getElementById('app').dataset.state);
}

// Picks `path` through the file input and waits for the reading to end.
async function pick(path) {
  const before = await updates();
  // The file input (named "File", as the first test checks).
  const input = await page.$('#file');
  await page.evaluate((e) => { e.value = ''; }, input); // the same file again too
  await input.uploadFile(path);
  return settle(before);
}

async function setText(name, value) {
  const before = await updates();
  const el = await page.$(`::-p-aria(${name})`);
  await page.evaluate((e) => { e.value = ''; }, el);
  await el.type(value);
  await el.press('Enter');
  return settle(before);
}

async function press(name) {
  const before = await updates();
  await page.click(`::-p-aria(${name})`);
  return settle(before);
}

async function resetControls() {
  await page.evaluate(() => {
    document.getElementById('bins').value = 'auto';
    document.getElementById('range').value = '';
    document.getElementById('log').checked = false;
    document.getElementById('skip-bad').checked = false;
    document.getElementById('density').checked = false;
    document.getElementById('cumulative').checked = false;
    document.getElementById('kind').value = '';
    document.getElementById('percentiles').value = '50,90,99';
    const closed = document.getElementById('closed');
    closed.value = 'right';
  });
}

const pageResult = () => page.evaluate(() => ({ result: window.xelo.result, args: window.xelo.args, reads: window.xelo.reads, error: window.xelo.error }));

function assertSameAsTool(got, path, extra = []) {
  const args = toolArgs(got.args, path, ['--format', 'json', ...extra]);
  const r = run(args);
  assert.equal(r.status, 0, `xelo-hist ${args.join(' ')}: ${r.stderr}`);
  const want = JSON.parse(r.stdout);
  for (const key of ['edges', 'counts', 'below', 'above', 'nan', 'missing', 'total', 'count', 'min', 'max', 'mean', 'first_closed']) {
    assert.deepEqual(got.result[key], want[key], `${key} for ${args.join(' ')}`);
  }
  // Everything else the tool prints, the page has too.
  assert.deepEqual(Object.keys(got.result).sort(), Object.keys(want).sort());
  assert.deepEqual(got.result, want);
}

// --- the tests --------------------------------------------------------------
test('every control has its accessible name; progress and alert are there', async () => {
  // The reading and the result show once there is a file.
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  // The names as the browser's accessibility tree gives them to a screen
  // reader.
  const named = new Map();
  const walk = (n) => {
    if (n.name) named.set(n.name, [...(named.get(n.name) || []), n.role]);
    (n.children || []).forEach(walk);
  };
  walk(await page.accessibility.snapshot({ interestingOnly: false }));
  const roles = { File: 'button', Column: 'combobox', Bins: 'textbox', Range: 'textbox', Log: 'checkbox',
    Closed: 'combobox', Weights: 'combobox', Cancel: 'button', 'Download SVG': 'button',
    'Download PNG': 'button', 'Download CSV': 'button', 'Download JSON': 'button' };
  for (const [name, role] of Object.entries(roles)) {
    assert.ok((named.get(name) || []).includes(role), `no ${role} named ${name}`);
  }
  assert.ok(named.get('Reading progress').includes('progressbar'));
  assert.equal(await page.$eval('progress', (p) => p.tagName), 'PROGRESS');
  assert.equal(await page.$eval('[role=alert]', (p) => p.id), 'error');
  assert.equal(await page.$eval('label[for=file]', (l) => l.textContent), 'File');
});

test('the header gives the columns, the first numeric one chosen; counts equal the tool\'s', async () => {
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  const options = await page.$$eval('#column option', (o) => o.map((x) => x.textContent));
  assert.deepEqual(options, ['name', 'value', 'weight', 'hour']);
  assert.equal(await page.$eval('#column', (s) => s.value), '2');
  const got = await pageResult();
  assertSameAsTool(got, inputs.csv);
  // The bars of the chart are the counts, their titles the bins.
  const bars = await page.$$eval('#chart rect[fill="#1f77b4"]', (r) => r.map((x) => x.textContent));
  assert.equal(bars.length, got.result.counts.length);
  bars.forEach((t, i) => assert.match(t, new RegExp(`: ${got.result.counts[i]}$`)));
  const title = await page.$eval('#chart svg text', (t) => t.textContent);
  assert.equal(title, 'Histogram of value'); // the column's name, as the tool's
  assert.equal(await page.$eval('#app', (a) => a.dataset.bins), String(got.result.counts.length));
});

// [label, file, control changes, whether the file is read again]
const layouts = [
  ['a bin count', 'csv', { Bins: '7' }, false],
  ['a bin width', 'csv', { Bins: 'width 0.5' }, false],
  ['a range', 'csv', { Bins: '12', Range: '-2:9' }, false],
  ['log bins', 'positive', { Log: true }, false],
  ['log bins with a count', 'positive', { Log: true, Bins: '9' }, false],
  ['closed left', 'csv', { closed: 'left' }, false],
  ['closed left on a range', 'csv', { Bins: '11', Range: '-2:9', closed: 'left' }, false],
  ['closed left, log bins', 'positive', { closed: 'left', Log: true }, false],
  ['dates: a bin count, then closed left', 'dates', { Bins: '12', closed: 'left' }, false],
];
for (const [label, input, changes, rereads] of layouts) {
  test(`a new layout without reading the file again: ${label}`, async () => {
    await resetControls();
    assert.equal(await pick(inputs[input]), 'done');
    const before = (await pageResult()).reads;
    for (const [name, value] of Object.entries(changes)) {
      let s;
      if (value === true) {
        s = await press(name);
      } else if (name === name.toLowerCase()) {
        const before = await updates();
        await page.select(`#${name}`, value); // a select, by its id
        s = await settle(before);
      } else {
        s = await setText(name, value);
      }
      assert.equal(s, 'done', (await pageResult()).error);
    }
    const got = await pageResult();
    assert.equal(got.reads - before, rereads ? 1 : 0);
    assertSameAsTool(got, inputs[input]);
  });
}

// [label, file, page settings, reading state]
const readings = [
  ['gzip', 'gz', {}],
  ['blank-separated text: every field, comments, hex, inf', 'plain', {}],
  ['a tab-separated file', 'tsv', {}],
  ['a byte-order mark and CRLF', 'bom', {}],
  ['the automatic bins of 150,000 values', 'many', {}],
  ['a weights column', 'csv', { weights: '3' }],
  ['a weights column with given bins, counted as read', 'csv', { Bins: '12', Range: '-5:12', weights: '3' }],
  ['given bins, counted as read: NaN, missing, below and above', 'csv', { Bins: '8', Range: '-2:6' }],
  ['real weights: fractions, negative, NaN', 'real', { weights: '2' }],
  ['real weights, their percentiles', 'realFinite', { weights: '2' }],
  ['real weights with given bins, counted as read', 'real', { Bins: '9', Range: '-3:7', weights: '2' }],
  ['another column', 'csv', { column: '4', Bins: '24' }],
  ['dates: the first column, instants in days', 'dates', {}],
  // The suggested column is n (the first of numbers that is not dates).
  ['dates with a weights column', 'dates', { column: '1', weights: '2' }],
  ['dates on given bins, counted as read', 'dates', { Bins: '10', Range: '1704067200:1707523200' }],
  ['times of day without a header', 'clock', {}],
];
for (const [label, input, settings] of readings) {
  test(`the same counts as xelo-hist: ${label}`, async () => {
    await resetControls();
    assert.equal(await pick(inputs[input]), 'done');
    if (settings.Bins) assert.equal(await setText('Bins', settings.Bins), 'done');
    if (settings.Range) assert.equal(await setText('Range', settings.Range), 'done');
    for (const id of ['column', 'weights']) {
      if (settings[id]) {
        const before = await updates();
        await page.select(`#${id}`, settings[id]);
        assert.equal(await settle(before), 'done', (await pageResult()).error);
      }
    }
    assertSameAsTool(await pageResult(), inputs[input]);
  });
}

test('real weights: new layouts from the kept sample, as the tool gives them', async () => {
  await resetControls();
  assert.equal(await pick(inputs.realFinite), 'done');
  let before = await updates();
  await page.select('#weights', '2');
  assert.equal(await settle(before), 'done', (await pageResult()).error);
  const reads = (await pageResult()).reads;
  assert.equal((await pageResult()).result.weights, 'real');
  for (const [name, value] of [['Bins', '7'], ['Range', '-3:7'], ['closed', 'left'], ['Range', '']]) {
    if (name === 'closed') {
      before = await updates();
      await page.select('#closed', value);
      assert.equal(await settle(before), 'done');
    } else {
      assert.equal(await setText(name, value), 'done', (await pageResult()).error);
    }
    const got = await pageResult();
    assert.equal(got.reads, reads, `${name} ${value}: no second reading`);
    assertSameAsTool(got, inputs.realFinite);
  }
});

test('a bad line: the tool\'s message with its line number, then skip bad lines', async () => {
  await resetControls();
  assert.equal(await pick(inputs.bad), 'error');
  const alert = await page.$eval('[role=alert]', (a) => a.firstChild.textContent);
  const r = run([inputs.bad]);
  assert.equal(r.status, 2);
  assert.equal(`xelo-hist: ${alert.trim()}`.replace('bad.txt', inputs.bad), r.stderr.trim());
  assert.match(alert, /^bad\.txt:3: 'abc' is not a number/);
  const before = await updates();
  await page.click('[role=alert] button');
  assert.equal(await settle(before), 'done');
  const got = await pageResult();
  assert.ok(got.args.split('\n').includes('--skip-bad'));
  assertSameAsTool(got, inputs.bad);
  assert.match(await page.$eval('#notes', (n) => n.textContent), /skipped 1 bad line \(line 3\)/);
});

// The page reads as the tool does: the core's one decision, no rule of
// its own, and never the file's name.
test('the tool\'s reading decision: instants without a header, a blank-separated .csv, a log', async () => {
  await resetControls();
  const instants = file('instants3.txt', '2024-01-05T10:00:00Z\n2024-01-06T10:00:00Z\n2024-01-07T10:00:00Z\n');
  assert.equal(await pick(instants), 'done');
  let got = await pageResult();
  assert.equal(got.result.total, 3); // the first instant is no header
  assertSameAsTool(got, instants);
  await resetControls();
  const powers = file('data_x_x2_x3.csv', Array.from({ length: 12 }, (_, i) => `${i} ${i * i} ${i * i * i}`).join('\n') + '\n');
  assert.equal(await pick(powers), 'done');
  got = await pageResult();
  const args = got.args.split('\n');
  assert.ok(!args.includes('--delimiter'), args.join(' '));
  assert.equal(args[args.indexOf('--column') + 1], '2'); // x is an index: x² first
  assertSameAsTool(got, powers);
  await resetControls();
  const log = file('app.log', Array.from({ length: 30 }, (_, i) => `2024-03-30 22:${String(i).padStart(2, '0')}:08,618 INFO request ${i} done`).join('\n') + '\n');
  assert.equal(await pick(log), 'done');
  got = await pageResult();
  assert.equal(got.result.total, 30);
  assert.match(await page.$eval('#notes', (n) => n.textContent), /fields 1 and 2 joined/);
  assertSameAsTool(got, log);
});

test('a short record under a header: missing, with the tool\'s note', async () => {
  await resetControls();
  const short = file('short.csv', 'a,b\nx,2\ny\nz,5\n');
  assert.equal(await pick(short), 'done');
  const got = await pageResult();
  assertSameAsTool(got, short);
  assert.equal(got.result.missing, 1);
  const r = run(toolArgs(got.args, short, ['--format', 'json']));
  const note = r.stderr.split('\n').find((l) => /lacks/.test(l)).replace(/^xelo-hist: note: /, '');
  assert.match(note, /short\.csv:3: 1 record lacks the value's or the weight's field/);
  const notes = await page.$eval('#notes', (n) => n.textContent);
  assert.ok(notes.includes(note.replace(short, 'short.csv')), notes);
});

test('values on the edges of given bins: the tool\'s note, and closed left', async () => {
  await resetControls();
  assert.equal(await pick(inputs.hours), 'done');
  assert.equal(await setText('Bins', '24'), 'done');
  assert.equal(await setText('Range', '0:24'), 'done');
  const got = await pageResult();
  assertSameAsTool(got, inputs.hours);
  const r = run(toolArgs(got.args, inputs.hours, ['--format', 'json']));
  const note = r.stderr.trim().replace(/^xelo-hist: /, '');
  assert.match(note, /values lie exactly on an edge/);
  assert.equal((await page.$eval('#notes', (n) => n.textContent)).trim(), note);
  const before = await updates();
  await page.select('#closed', 'left');
  assert.equal(await settle(before), 'done');
  const left = await pageResult();
  assertSameAsTool(left, inputs.hours);
  assert.deepEqual(left.result.counts, Array(24).fill(1));
});

test('an empty file: no values', async () => {
  await resetControls();
  assert.equal(await pick(inputs.empty), 'done');
  assert.match(await page.$eval('#chart', (c) => c.textContent), /no values/);
  assertSameAsTool(await pageResult(), inputs.empty);
});

test('a binary file: the tool\'s refusal', async () => {
  await resetControls();
  assert.equal(await pick(inputs.binary), 'error');
  const alert = await page.$eval('[role=alert]', (a) => a.textContent);
  const r = run([inputs.binary]);
  assert.equal(`xelo-hist: ${alert}`.replace('binary.txt', inputs.binary), r.stderr.trim());
});

test('gzip of two members: read member by member, as the tool reads it', async () => {
  await resetControls();
  assert.equal(await pick(inputs.twoMembers), 'done');
  const got = await pageResult();
  assert.equal(got.result.total, 3);
  assertSameAsTool(got, inputs.twoMembers);
});

test('past the kept-sample limit: fitted bins ask for a range; a range counts as read', async () => {
  try {
    await page.goto(`${pathToFileURL(pagePath).href}?limit=1000`);
    await waitState(['idle']);
    assert.equal(await pick(inputs.csv), 'error');
    assert.match(await page.$eval('[role=alert]', (a) => a.textContent), /more than 1000 values: .*give a Range/);
    assert.equal(await setText('Range', '-10:15'), 'done');
    const got = await pageResult();
    assertSameAsTool(got, inputs.csv);
    assert.match(await page.$eval('#notes', (n) => n.textContent), /not kept/);
    // A new bin count then needs the file again: it is read once more.
    assert.equal(await setText('Bins', '5'), 'done');
    const again = await pageResult();
    assert.equal(again.reads, got.reads + 1);
    assertSameAsTool(again, inputs.csv);
    // Values of real weights count towards the limit too: 600 of each kind.
    const halves = file('halves.csv', 'value,weight\n' + Array.from({ length: 1200 }, (_, i) => `${i % 37},${i % 2 ? 1 : 0.5}`).join('\n') + '\n');
    await resetControls();
    assert.equal(await pick(halves), 'error');
    // value (0, 1, 2, ...) reads as an index: the suggested column is weight.
    let before = await updates();
    await page.select('#column', '1');
    assert.equal(await settle(before), 'error');
    before = await updates();
    await page.select('#weights', '2');
    assert.equal(await settle(before), 'error');
    assert.match(await page.$eval('[role=alert]', (a) => a.textContent), /more than 1000 values/);
  } finally {
    await page.goto(pathToFileURL(pagePath).href);
    await waitState(['idle']);
  }
});

test('downloads: the tool\'s SVG, CSV and JSON, and a PNG', async () => {
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  const got = await pageResult();
  for (const f of readdirSync(downloads)) rmSync(join(downloads, f));
  for (const name of ['Download SVG', 'Download CSV', 'Download JSON', 'Download PNG']) {
    await page.click(`::-p-aria(${name})`);
  }
  const wanted = ['svg', 'csv', 'json', 'png'].map((e) => `measures-value-histogram.${e}`);
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline && !wanted.every((f) => existsSync(join(downloads, f)))) {
    await new Promise((r) => setTimeout(r, 100));
  }
  const svg = join(work, 'tool.svg');
  assert.equal(run(toolArgs(got.args, inputs.csv, ['--svg', svg, '--format', 'json'])).status, 0);
  assert.equal(readFileSync(join(downloads, 'measures-value-histogram.svg'), 'utf8'), readFileSync(svg, 'utf8'));
  assert.equal(readFileSync(join(downloads, 'measures-value-histogram.csv'), 'utf8'), run(toolArgs(got.args, inputs.csv, ['--format', 'csv'])).stdout);
  assert.equal(readFileSync(join(downloads, 'measures-value-histogram.json'), 'utf8'), run(toolArgs(got.args, inputs.csv, ['--format', 'json'])).stdout);
  const png = readFileSync(join(downloads, 'measures-value-histogram.png'));
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
});

test('a large file: the progress bar moves, Cancel stops the reading', async () => {
  await resetControls();
  const big = join(work, 'big.txt');
  if (!existsSync(big)) {
    const line = Array.from({ length: 1000 }, (_, i) => String((i * 7919) % 1000 / 7)).join('\n') + '\n';
    writeFileSync(big, line.repeat(12000)); // about 60 MB
  }
  await setText('Range', '0:150');
  // Every value the progress bar shows (its value attribute follows it).
  await page.evaluate(() => {
    window.seen = [];
    const p = document.getElementById('progress');
    window.watch = new MutationObserver(() => window.seen.push(Number(p.value)));
    window.watch.observe(p, { attributes: true, attributeFilter: ['value'] });
  });
  assert.equal(await pick(big), 'done');
  const all = await page.evaluate(() => { window.watch.disconnect(); return window.seen; });
  // From the reading's start on (the bar showed the file before until then).
  const seen = all.slice(all.lastIndexOf(0));
  const moving = [...new Set(seen)].filter((v) => v > 0 && v < statSync(big).size);
  assert.ok(moving.length >= 3, `the progress bar showed ${moving.length} steps`);
  for (let i = 1; i < seen.length; ++i) {
    if (seen[i - 1] > 0) assert.ok(seen[i] >= seen[i - 1], 'the progress bar went back');
  }
  assert.match(await page.$eval('#status', (s) => s.textContent), /values\/s/);
  // Cancel as soon as the reading has begun.
  await page.evaluate(() => {
    const p = document.getElementById('progress');
    const cancel = document.getElementById('cancel');
    window.cancelWatch = setInterval(() => {
      if (Number(p.value) > 0 && !cancel.disabled) { cancel.click(); clearInterval(window.cancelWatch); }
    }, 1);
  });
  assert.equal(await pick(big), 'cancelled');
  const done = await page.$eval('progress', (p) => Number(p.value));
  assert.ok(done < statSync(big).size);
  assert.match(await page.$eval('#status', (s) => s.textContent), /^cancelled after/);
  assert.equal(await page.$eval('::-p-aria(Cancel)', (b) => b.disabled), true);
});

test('keyboard: Tab reaches every control', async () => {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const seen = new Set();
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement && (document.activeElement.id || document.activeElement.dataset.sample));
    if (id) seen.add(id);
  }
  for (const id of ['file', 'mixture.txt', 'temps.csv', 'column', 'bins', 'range', 'log', 'closed', 'weights', 'skip-bad',
    'kind', 'percentiles', 'density', 'cumulative', 'dl-svg', 'dl-png', 'dl-csv', 'dl-json']) {
    if (id.includes('.')) {
      assert.ok(seen.has(id), `Tab does not reach the sample ${id}`);
      continue;
    }
    const disabled = await page.$eval(`#${id}`, (e) => e.disabled);
    if (!disabled) assert.ok(seen.has(id), `Tab does not reach #${id}`);
  }
});

test('layout: 360 px wide and a 4K screen, nothing wider than the window', async () => {
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  for (const [width, height] of [[360, 740], [3840, 2160]]) {
    await page.setViewport({ width, height });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${width} px: ${overflow} px too wide`);
    const chart = await page.$eval('#chart svg', (s) => s.getBoundingClientRect().width);
    assert.ok(chart > width * 0.25, `${width} px: the chart is ${chart} px wide`);
  }
  await page.setViewport({ width: 1280, height: 900 });
  if (process.env.SCREENSHOT) {
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.screenshot({ path: process.env.SCREENSHOT, fullPage: true });
  }
});

test('from a static web server too, and no request to any other host', async () => {
  const html = readFileSync(pagePath);
  const server = createServer((req, res) => {
    res.writeHead(req.url === '/' ? 200 : 404, { 'content-type': 'text/html' });
    res.end(req.url === '/' ? html : '');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  try {
    const url = `http://127.0.0.1:${server.address().port}/`;
    await page.goto(url);
    await waitState(['idle']);
    await resetControls();
    assert.equal(await pick(inputs.plain), 'done');
    assertSameAsTool(await pageResult(), inputs.plain);
  } finally {
    server.close();
  }
  const others = requests.filter((u) => !/^(file:|blob:|data:)/.test(u) && !u.startsWith('http://127.0.0.1:'));
  assert.deepEqual(others, []);
});

// --- the page as a product ---------------------------------------------------
const samplesDir = process.env.XELO_SAMPLES;
// axe-core's rules on the page as it is: 0 violations. Its script runs as
// the test's own (DevTools' evaluate), outside the page's CSP.
const axeSource = readFileSync(join(process.env.NODE_MODULES, 'axe-core', 'axe.min.js'), 'utf8');
async function axe(label) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
  assert.deepEqual(violations, [], `axe-core, ${label}`);
}
const active = () => page.evaluate(() => {
  const a = document.activeElement;
  return { id: a && a.id, tag: a && a.tagName, disabled: !!(a && a.disabled), text: a && a.textContent };
});

test('the first screen: a drop zone that says what it takes, samples, nothing disabled in sight', async () => {
  await page.goto(pathToFileURL(pagePath).href);
  await waitState(['idle']);
  const drop = await page.$eval('#drop', (d) => d.textContent);
  for (const what of [/CSV/, /TSV/, /\.gz/, /dates/, /durations/, /Drop a file here/]) assert.match(drop, what);
  // Before a file: no progress bar, Cancel or downloads on the screen.
  for (const sel of ['#progress', '#cancel', '#dl-svg', '#chart']) {
    assert.equal(await page.$eval(sel, (e) => e.getClientRects().length), 0, `${sel} shows on the first screen`);
  }
  await axe('the first screen');
  // Every field has its help, and the fields of the first row line up.
  const fields = await page.$$eval('.controls .field', (f) => f.map((x) => ({
    help: !!x.querySelector('small'), top: Math.round(x.getBoundingClientRect().top),
    control: Math.round(x.querySelector('select, input').getBoundingClientRect().top) })));
  assert.ok(fields.every((f) => f.help), 'a field without help');
  const first = fields.filter((f) => f.top === fields[0].top);
  assert.ok(first.length >= 4, `${first.length} fields in the first row`);
  assert.equal(new Set(first.filter((f, i) => i < first.length).map((f) => f.control)).size <= 2, true);
});

// [sample, the page's arguments besides the file's]
const samples = [['mixture.txt', []], ['temps.csv', ['--header', '--column', '2']]];
for (const [name] of samples) {
  test(`a sample: ${name}, the shipped file, as the tool reads it`, async () => {
    await resetControls();
    const before = await updates();
    await page.click(`button[data-sample="${name}"]`);
    assert.equal(await settle(before), 'done');
    const got = await pageResult();
    assert.equal(got.args.split('\n').pop(), name);
    assertSameAsTool(got, join(samplesDir, name));
  });
}

test('downloads named FILE-COLUMN-histogram, fieldN without a header, FILE-histogram for one value a line', async () => {
  // [file, column chosen (0: the page's default), the name without .EXT]
  const cases = [
    [inputs.csv, 0, 'measures-value-histogram'],
    [inputs.csv, 4, 'measures-hour-histogram'],
    [inputs.gz, 0, 'measures-value-histogram'],
    [inputs.hours, 0, 'hours-histogram'],
    [inputs.plain, 0, 'plain-histogram'],
    [file('plain.csv', '1,2\n3,4\n5,7\n'), 2, 'plain-field2-histogram'],
    [file('odd name.v2.csv', 'x,a:b/c\n1,2\n3,4\n'), 2, 'odd name.v2-a_b_c-histogram'],
  ];
  for (const [path, column, stem] of cases) {
    await resetControls();
    assert.equal(await pick(path), 'done');
    if (column) {
      const before = await updates();
      await page.select('#column', String(column));
      assert.equal(await settle(before), 'done');
    }
    for (const f of readdirSync(downloads)) rmSync(join(downloads, f));
    await page.click('::-p-aria(Download CSV)');
    const deadline = Date.now() + 10000;
    // Chromium writes NAME.crdownload first and renames it when done: wait
    // for the finished file and for no download still under way.
    const settled = () => {
      const names = readdirSync(downloads);
      return names.some((f) => f.endsWith('.csv')) && !names.some((f) => f.endsWith('.crdownload'));
    };
    while (Date.now() < deadline && !settled()) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(readdirSync(downloads), [`${stem}.csv`], basename(path));
  }
});

// [label, file, control changes (id: value), extra arguments expected]
const kinds = [
  // The suggested column of dates.csv is n: when is chosen here.
  ['dates', 'dates', { column: '1', unit: 'time' }, ['--time']],
  ['durations after a read as numbers', 'hours', { unit: 's' }, ['--unit', 's']],
  ['durations in ms', 'durations', { kind: 'ms' }, ['--unit', 'ms']],
  ['percentiles', 'csv', { percentiles: '5, 50,99.9' }, ['--percentiles', '5,50,99.9']],
  ['density', 'csv', { density: true }, ['--density']],
  ['cumulative', 'csv', { cumulative: true }, ['--cumulative']],
  ['density and cumulative on log bins', 'positive', { density: true, cumulative: true, log: true }, ['--log', '--density', '--cumulative']],
];
for (const [label, input, changes, extra] of kinds) {
  test(`a control for ${label}: the tool's result with ${extra.join(' ')}`, async () => {
    await resetControls();
    // The kind of values before the file: read as numbers, durations fail.
    if (changes.kind) await page.$eval('#kind', (k, v) => { k.value = v; }, changes.kind);
    assert.equal(await pick(inputs[input]), 'done');
    for (const [id, v] of Object.entries(changes)) {
      if (id === 'kind') continue;
      const before = await updates();
      if (typeof v === 'boolean') await page.click(`#${id}`);
      else if (id === 'unit') await page.select('#kind', v);
      else if (id === 'column') await page.select('#column', v);
      else {
        await page.$eval(`#${id}`, (e) => { e.value = ''; });
        await page.type(`#${id}`, v);
        await page.keyboard.press('Enter');
      }
      assert.equal(await settle(before), 'done', `${id}: ${await page.evaluate(() => window.xelo.error)}`);
    }
    const got = await pageResult();
    const args = got.args.split('\n');
    for (const a of extra) assert.ok(args.includes(a), `${a} in ${args.join(' ')}`);
    assertSameAsTool(got, inputs[input]);
  });
}

test('the summary table: the tool\'s own text, all its digits, dates and units', async () => {
  const big = file('big-values.txt', ['1143689000.53', '1143689003.53', '1143689000.53', '1143689001.53'].join('\n') + '\n');
  // [file, control changes]
  const cases = [[big, {}], [inputs.dates, { column: '1' }], [inputs.durations, { kind: 'ms' }], [inputs.csv, {}]];
  const when = async () => {
    const before = await updates();
    await page.select('#column', '1'); // the dates, not the suggested n
    assert.equal(await settle(before), 'done');
  };
  for (const [path, changes] of cases) {
    await resetControls();
    if (changes.kind) await page.$eval('#kind', (k, v) => { k.value = v; }, changes.kind);
    assert.equal(await pick(path), 'done');
    if (changes.column) await when();
    const got = await pageResult();
    const text = run(toolArgs(got.args, path)).stdout;
    // The tool's summary: the items of its last lines, three spaces apart.
    const tail = text.slice(text.lastIndexOf('\n\n') + 2).trim().split('\n');
    const want = tail.flatMap((l) => l.split(/ {3}/)).map((i) => i.replace(/^\((.*)\)$/, 'percentiles $1'));
    const shown = await page.$$eval('#summary tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent).filter((t) => t).join(' ')));
    assert.deepEqual(shown, want, basename(path));
  }
  // Full digits, and dates as dates.
  await resetControls();
  assert.equal(await pick(big), 'done');
  // Every digit the tool shows: not cut to seven.
  assert.doesNotMatch(await page.$eval('#summary', (t) => t.textContent), /1143689000(?!\d)/);
  await resetControls();
  assert.equal(await pick(inputs.dates), 'done');
  await when();
  assert.match(await page.$eval('#summary', (t) => t.textContent), /min\s*20\d\d-\d\d-\d\d /);
});

test('the bins as a table, linked from the chart: its edges and counts are the tool\'s CSV', async () => {
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  const got = await pageResult();
  const svg = await page.$eval('#chart svg', (s) => ({ role: s.getAttribute('role'), label: s.getAttribute('aria-label'), details: s.getAttribute('aria-details') }));
  assert.equal(svg.role, 'img');
  assert.equal(svg.details, 'bins-details');
  assert.match(svg.label, new RegExp(`${got.result.counts.length} bins.*Bins as a table`));
  // Hidden until asked for, then shown.
  assert.equal(await page.$eval('#bins-table', (t) => t.checkVisibility()), false);
  await page.click('#bins-details summary');
  assert.ok(await page.$eval('#bins-table', (t) => t.checkVisibility()));
  await axe('the bins table open');
  const rows = await page.$$eval('#bins-table tr', (r) => r.map((x) => [...x.cells].map((c) => c.textContent).join(',')));
  const csv = run(toolArgs(got.args, inputs.csv, ['--format', 'csv'])).stdout.trim().split('\n');
  assert.deepEqual(rows, csv);
  await page.click('#bins-details summary');
  // Dates: the chart's name gives its range as dates, as the table does.
  await resetControls();
  assert.equal(await pick(inputs.dates), 'done');
  const before = await updates();
  await page.select('#column', '1');
  assert.equal(await settle(before), 'done');
  assert.match(await page.$eval('#chart svg', (s) => s.getAttribute('aria-label')), / from 20\d\d-\d\d-\d\dT[\d:]+Z to 20\d\d-/);
});

test('a phone, 320 to 430 px: the chart drawn for its width, its text at least 12 px, its tick labels apart', async () => {
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  const tickCounts = [];
  try {
    for (const width of [320, 390, 430, 1280]) {
      await page.setViewport({ width, height: 800, deviceScaleFactor: 1 });
      await page.waitForFunction(() => {
        const s = document.querySelector('#chart svg');
        return s && Math.abs(parseFloat(s.getAttribute('width')) - Math.min(1000, s.getBoundingClientRect().width)) < 8;
      }, { timeout: 5000 });
      const m = await page.$eval('#chart svg', (s) => {
        const scale = s.getBoundingClientRect().width / s.viewBox.baseVal.width;
        const sizes = [...s.querySelectorAll('text')].map((t) => parseFloat(getComputedStyle(t).fontSize) * scale);
        // The x axis's tick labels: the texts under the plot, not turned.
        const base = Math.max(...[...s.querySelectorAll('rect[fill="#1f77b4"]')].map((r) => r.getBoundingClientRect().bottom));
        const ticks = [...s.querySelectorAll('g[font-size] text')].map((t) => t.getBoundingClientRect())
          .filter((r) => r.top >= base && r.top < base + 30).sort((a, b) => a.left - b.left);
        return { min: Math.min(...sizes), ticks: ticks.map((r) => [r.left, r.right]) };
      });
      assert.ok(m.min >= 12, `${width} px: text at ${m.min.toFixed(1)} px`);
      // No field's control runs into its help.
      const overlaps = await page.$$eval('.controls .field', (f) => f.filter((x) => {
        const bottom = Math.max(...[...x.querySelectorAll('label, select, input')].map((e) => e.getBoundingClientRect().bottom));
        return bottom > x.querySelector('small').getBoundingClientRect().top + 0.5;
      }).map((x) => x.textContent.trim().slice(0, 20)));
      assert.deepEqual(overlaps, [], `${width} px`);
      for (let i = 1; i < m.ticks.length; ++i) assert.ok(m.ticks[i][0] >= m.ticks[i - 1][1], `${width} px: tick labels overlap`);
      tickCounts.push(m.ticks.length);
      if (width === 390 && process.env.SCREENSHOT) {
        await page.screenshot({ path: process.env.SCREENSHOT.replace(/\.png$/, '-phone.png'), fullPage: true });
      }
      if (width === 320) await axe('a phone, 320 px');
    }
    assert.ok(tickCounts[0] < tickCounts[3], `ticks at 320 and 1280 px: ${tickCounts}`);
    // The downloads beside the chart at 1280x800, above the fold.
    await page.setViewport({ width: 1280, height: 800 });
    for (const id of ['dl-svg', 'dl-png', 'dl-csv', 'dl-json']) {
      const r = await page.$eval(`#${id}`, (b) => b.getBoundingClientRect().toJSON());
      assert.ok(r.bottom <= 800, `#${id} below the fold: ${r.bottom}`);
    }
  } finally {
    await page.setViewport({ width: 1280, height: 900 });
  }
});

test('dark mode reaches the chart', async () => {
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  try {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
    const c = await page.$eval('#chart svg', (s) => ({ back: getComputedStyle(s.querySelector('rect')).fill, text: getComputedStyle(s.querySelector('text')).fill }));
    const light = (rgb) => rgb.match(/\d+/g).slice(0, 3).reduce((a, b) => a + Number(b), 0) / 3;
    assert.ok(light(c.back) < 80, `the chart's background in dark mode: ${c.back}`);
    assert.ok(light(c.text) > 170, `the chart's text in dark mode: ${c.text}`);
    await axe('dark mode');
  } finally {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  }
  // The downloaded SVG keeps the tool's own colours.
  assert.match(await page.evaluate(() => window.xelo.svg), /<rect width="800" height="[\d.]+" fill="white"\/>/);
});

test('every error leaves a clean state: the status says what happened, the focus on an enabled control', async () => {
  // A binary file: no columns of its bytes.
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  assert.equal(await pick(inputs.binary), 'error');
  assert.deepEqual(await page.$$eval('#column option', (o) => o.map((x) => x.textContent)), []);
  assert.equal(await page.$eval('#column', (s) => s.disabled), true);
  assert.match(await page.$eval('#status', (s) => s.textContent), /binary\.txt: not read/);
  assert.equal(await page.$eval('#chart', (c) => c.textContent), '');
  assert.equal(await page.$eval('#summary', (c) => c.textContent), '');
  assert.equal(await page.$eval('#dl-svg', (b) => b.disabled), true);
  await axe('a binary file refused');
  // A reading that fails after a result: nothing of that result stays.
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  let before = await updates();
  await page.select('#kind', 'ms');
  assert.equal(await settle(before), 'error');
  assert.equal(await page.$eval('#chart', (c) => c.textContent), '');
  assert.equal(await page.$eval('#summary', (c) => c.textContent), '');
  assert.equal(await page.$eval('#bins-table', (c) => c.textContent), '');
  assert.equal(await page.$eval('#dl-csv', (b) => b.disabled), true);
  before = await updates();
  await page.select('#kind', '');
  assert.equal(await settle(before), 'done');
  // A bad option: said in the status too.
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  await page.$eval('#bins', (e) => { e.value = ''; });
  await page.type('#bins', 'lots');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#app', (a) => a.dataset.state), 'error');
  assert.match(await page.$eval('#status', (s) => s.textContent), /option/);
  assert.doesNotMatch(await page.$eval('#status', (s) => s.textContent), /reading/);
  assert.equal((await active()).id, 'bins');
  // An option only the core refuses, on a new layout of the kept values.
  await resetControls();
  assert.equal(await pick(inputs.csv), 'done');
  await page.$eval('#bins', (e) => { e.value = ''; });
  await page.type('#bins', 'width -1');
  before = await updates();
  await page.keyboard.press('Enter');
  assert.equal(await settle(before), 'error');
  assert.match(await page.$eval('#status', (s) => s.textContent), /^not drawn: an option/);
  assert.equal(await page.$eval('#chart', (c) => c.textContent), '');
  assert.equal((await active()).id, 'bins');
  // A bad line: the focus on the offer to skip bad lines.
  await resetControls();
  await page.focus('#file');
  assert.equal(await pick(inputs.bad), 'error');
  const a = await active();
  assert.equal(a.text, 'Skip bad lines');
  assert.doesNotMatch(await page.$eval('#status', (s) => s.textContent), /reading/);
  await axe('a bad line');
});

test('the tool\'s hint of durations: a button that reads them so', async () => {
  // [file, the button (the unit named in the message), the Values chosen]
  const cases = [
    [inputs.durations, /^Read as durations in (ns|us|ms|s|min|h)$/, (m) => m[1]],
  ];
  for (const [path, button, kind] of cases) {
    await resetControls();
    assert.equal(await pick(path), 'error');
    const a = await active();
    const m = button.exec(a.text);
    assert.ok(m, `the focus on ${a.text}, after ${await page.evaluate(() => window.xelo.error)}`);
    const before = await updates();
    await page.keyboard.press('Enter');
    assert.equal(await settle(before), 'done');
    assert.equal(await page.$eval('#kind', (k) => k.value), kind(m));
    assertSameAsTool(await pageResult(), path);
  }
});

test('past the kept-sample limit: the status says it stopped, not "0 values"', async () => {
  try {
    await page.goto(`${pathToFileURL(pagePath).href}?limit=1000`);
    await waitState(['idle']);
    assert.equal(await pick(inputs.csv), 'error');
    const status = await page.$eval('#status', (s) => s.textContent);
    assert.match(status, /^measures\.csv: (stopped|not read)/);
    assert.doesNotMatch(status, /0 values|reading/);
  } finally {
    await page.goto(pathToFileURL(pagePath).href);
    await waitState(['idle']);
  }
});

test('a screen reader hears the start, the end and the progress every 5 s at most; Cancel leaves the focus on an enabled control', async () => {
  await resetControls();
  const big = join(work, 'big.txt'); // made by the test of the large file
  if (!existsSync(big)) writeFileSync(big, '1\n'.repeat(20000000));
  // The status beside the progress bar is no live region; the one that is
  // holds few words.
  assert.equal(await page.$eval('#status', (s) => s.getAttribute('aria-live') || s.getAttribute('role')), null);
  assert.deepEqual(await page.$$eval('[aria-live], [role=status]', (e) => e.map((x) => x.id)), ['announce']);
  await page.evaluate(() => {
    window.heard = [];
    window.statusChanges = 0;
    new MutationObserver(() => window.heard.push([performance.now(), document.getElementById('announce').textContent]))
      .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
    new MutationObserver(() => { window.statusChanges += 1; })
      .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
  });
  // axe-core while the file is read, too.
  const before = await updates();
  const input = await page.$('#file');
  await page.evaluate((e) => { e.value = ''; }, input);
  await input.uploadFile(big);
  await page.waitForFunction(() => document.getElementById('app').dataset.state === 'reading' && Number(document.getElementById('progress').value) > 0);
  await axe('reading');
  assert.equal(await settle(before), 'done');
  const { heard, statusChanges } = await page.evaluate(() => ({ heard: window.heard, statusChanges: window.statusChanges }));
  assert.match(heard[0][1], /^Reading big\.txt/);
  assert.match(heard[heard.length - 1][1], /^Done: big\.txt/);
  for (let i = 2; i < heard.length - 1; ++i) assert.ok(heard[i][0] - heard[i - 1][0] >= 5000, `announced ${heard[i][0] - heard[i - 1][0]} ms apart`);
  assert.ok(statusChanges >= heard.length, `the status line changed ${statusChanges} times, announcements ${heard.length}`);
  // Cancel: the focus moves from the disabled button to the file input.
  await page.evaluate(() => {
    const p = document.getElementById('progress');
    const cancel = document.getElementById('cancel');
    window.cancelWatch = setInterval(() => {
      if (Number(p.value) > 0 && !cancel.disabled) { cancel.focus(); cancel.click(); clearInterval(window.cancelWatch); }
    }, 1);
  });
  assert.equal(await pick(big), 'cancelled');
  const a = await active();
  assert.equal(a.disabled, false);
  assert.equal(a.id, 'file');
  assert.match(await page.$eval('#announce', (s) => s.textContent), /^Cancelled/);
  await axe('cancelled');
});

test('the single file: at most 450 kB, no console error on load, the first paint before the WebAssembly is compiled', async () => {
  const size = statSync(pagePath).size;
  assert.ok(size <= 450000, `index.html is ${size} bytes`);
  assert.deepEqual(loadErrors, []);
  const html = readFileSync(pagePath, 'utf8');
  const csp = /Content-Security-Policy" content="([^"]*)"/.exec(html)[1];
  assert.doesNotMatch(csp, /'unsafe-inline'|'unsafe-eval'/);
  await page.goto(pathToFileURL(pagePath).href);
  await waitState(['idle']);
  const t = await page.evaluate(() => ({ fcp: performance.getEntriesByName('first-contentful-paint')[0]?.toJSON(), booted: window.xelo.booted, ready: window.xelo.ready }));
  assert.ok(t.fcp, 'no first contentful paint');
  assert.ok(t.fcp.startTime <= t.booted && t.booted < t.ready, JSON.stringify(t));
  assert.ok(!requests.some((u) => u.startsWith('data:')), 'a data: URL was fetched');
  assert.deepEqual(consoleErrors, []);
});

test('a browser without DecompressionStream: a message that says so', async () => {
  const other = await browser.newPage();
  try {
    await other.evaluateOnNewDocument(() => { delete window.DecompressionStream; });
    await other.goto(pathToFileURL(pagePath).href);
    await other.waitForFunction(() => document.getElementById('app').dataset.state === 'error');
    assert.match(await other.$eval('[role=alert]', (a) => a.textContent), /no DecompressionStream/);
  } finally {
    await other.close();
  }
});

// The name of the test file, for messages.
console.log(`# ${basename(import.meta.url)}: ${pagePath}`);
