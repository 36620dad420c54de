// The page: controls, the Worker, the chart (the tool's own SVG) and the
// downloads. Every count, layout, message and output format comes from the
// core in the Worker; this script only builds xelo-hist's command line from
// the controls, moves bytes and shows what comes back.
//
// State for tests and scripts: data- attributes on <main> (state: loading,
// idle, reading, done, error, cancelled; started: yes once a file was
// chosen; bytes, values, bins) and window.xelo: {result (the object of
// `xelo-hist --format json`), csv, svg (the tool's own, 800 pixels wide),
// chart (the one shown, drawn for the width it is shown at), args (the
// command line, one argument a line), error, reads (the readings of a file
// started so far), updates (the results, errors and cancellations shown so
// far), seconds (the last reading's time), announced (what the status told
// a screen reader, with the time), booted and ready (when the Worker was
// started, after the first paint, and when its core was compiled)}.
//
// The Worker starts only once the page has painted: its script and the
// WebAssembly come inflated from the page's data blocks, and compiling
// takes a moment that the first screen need not wait for.
// One block (in strict mode, which the page's script starts with), so that
// its names stay out of the global scope.
{
  // Values kept for a layout fitted to the data: past this, the page asks
  // for a range (then the file is counted as it is read).
  // (?limit=N sets another, for tests.)
  const KEPT_LIMIT = Number(new URLSearchParams(location.search).get('limit')) || 50000000;
  const $ = (id) => document.getElementById(id);
  const app = $('app');
  const ui = {
    file: $('file'), column: $('column'), bins: $('bins'), range: $('range'),
    log: $('log'), closed: $('closed'), weights: $('weights'), skipBad: $('skip-bad'),
    kind: $('kind'), percentiles: $('percentiles'), density: $('density'), cumulative: $('cumulative'),
    progress: $('progress'), status: $('status'), announce: $('announce'), cancel: $('cancel'),
    error: $('error'), notes: $('notes'), chart: $('chart'), summary: $('summary'),
    bins_table: $('bins-table'), details: $('bins-details'),
    svg: $('dl-svg'), png: $('dl-png'), csv: $('dl-csv'), json: $('dl-json'),
  };
  const xelo = { result: null, csv: '', svg: '', chart: '', json: '', args: '', error: '', reads: 0, updates: 0, announced: [], binRows: [], binHead: [] };
  window.xelo = xelo;
  let file = null;
  let info = null;
  let readArgs = null; // the reading options of the session in the Worker
  let closedSupported = false;
  let columnNote = '';
  let chartWidth = 0; // the width the chart shown was drawn for

  // --- the Worker, started after the first paint ----------------------------
  const data = (id) => document.getElementById(id).textContent.trim();
  const bytesOf = (base64) => {
    const text = atob(base64);
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) out[i] = text.charCodeAt(i);
    return out;
  };
  const inflate = (bytes) => new Response(new Blob([bytes]).stream()
    .pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
  const pending = [];
  let worker = null;
  let workerURL = '';
  const post = (m) => (worker ? worker.postMessage(m) : pending.push(m));
  // WebAssembly memory never shrinks, and a step of the core cannot be
  // stopped from outside: a Worker whose memory grew past WORKER_MEMORY for
  // nothing kept, or that does not answer Cancel within CANCEL_MS, or that
  // is still reading when another reading starts, is ended and another
  // one made (xelo.workers counts them).
  const WORKER_MEMORY = 64 * 1024 * 1024;
  const CANCEL_MS = 100;
  let busy = false; // a reading is in the Worker
  let cancelTimer = 0;
  xelo.workers = 0;
  function newWorker() {
    if (worker) worker.terminate();
    const w = new Worker(workerURL);
    worker = w;
    // What an ended Worker had already sent is not shown.
    w.onmessage = (event) => { if (w === worker) onMessage(event); };
    // The WebAssembly's base 85 goes as it is: the Worker decodes it, off
    // this thread.
    worker.postMessage({ type: 'init', wasm: data('xelo-wasm') });
    worker.postMessage({ type: 'probe' });
    xelo.workers += 1;
    busy = false;
  }
  async function boot() {
    if (xelo.booted) return;
    xelo.booted = performance.now();
    if (typeof DecompressionStream !== 'function') {
      ui.error.textContent = 'This browser cannot inflate the page\'s core (it has no DecompressionStream): open the page in a current Chromium (80 or later), Firefox (113) or Safari (16.4).';
      state('error');
      return;
    }
    const script = await inflate(bytesOf(data('xelo-worker')));
    workerURL = URL.createObjectURL(new Blob([script], { type: 'text/javascript' }));
    newWorker();
    for (const m of pending.splice(0)) worker.postMessage(m);
  }
  // The first contentful paint starts it; a page opened in the background
  // paints nothing until shown, so a timer starts it there.
  if (typeof PerformanceObserver === 'function' &&
      (PerformanceObserver.supportedEntryTypes || []).includes('paint')) {
    new PerformanceObserver((list, observer) => {
      if (list.getEntriesByName('first-contentful-paint').length) {
        observer.disconnect();
        setTimeout(boot, 0);
      }
    }).observe({ type: 'paint', buffered: true });
  } else {
    requestAnimationFrame(() => setTimeout(boot, 0));
  }
  setTimeout(boot, 3000);

  function state(s) { app.dataset.state = s; }

  // What a screen reader hears: the start and the end of a reading, and
  // its progress at most every 5 s (the status line beside the progress bar
  // changes as often as the bar and is no live region).
  const ANNOUNCE_EVERY = 5000;
  let lastAnnounced = 0;
  function announce(text, progress = false) {
    const now = performance.now();
    if (progress && now - lastAnnounced < ANNOUNCE_EVERY) return;
    lastAnnounced = now;
    xelo.announced.push({ text, at: now, progress });
    ui.announce.textContent = text;
  }

  // Focus leaves a control that an error or a cancellation disabled (or
  // that never had it) for one that can be used now.
  function refocus(preferred) {
    const a = document.activeElement;
    if (!a || a === document.body || a.disabled || a === ui.cancel) {
      (preferred && !preferred.disabled ? preferred : ui.file).focus();
    }
  }

  // The tool's message, with a button for each of its hints that a
  // control here answers: durations in the unit it names, skipping bad
  // lines.
  // Returns the first button (the focus goes there), or null.
  function showError(message) {
    xelo.error = message;
    ui.error.textContent = message;
    const offers = [];
    const offer = (text, act) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = text;
      b.addEventListener('click', () => { act(); start(); });
      ui.error.append(' ', b);
      offers.push(b);
    };
    const unit = /--unit (ns|us|ms|s|min|h) reads durations/.exec(message);
    if (unit && ui.kind.value !== unit[1]) {
      offer(`Read as durations in ${unit[1]}`, () => { ui.kind.value = unit[1]; });
    }
    if (/^.*:\d+: /.test(message) && !ui.skipBad.checked) {
      offer('Skip bad lines', () => { ui.skipBad.checked = true; });
    }
    return offers[0] || null;
  }

  function clearError() { xelo.error = ''; ui.error.textContent = ''; }

  // Nothing of an earlier result stays beside an error.
  function clearResult() {
    setDownloads(false);
    ui.chart.textContent = '';
    ui.summary.textContent = '';
    ui.bins_table.textContent = '';
    ui.details.open = false;
    ui.notes.textContent = '';
    xelo.result = null;
    xelo.svg = xelo.chart = xelo.csv = xelo.json = '';
    app.dataset.bins = '0';
  }

  // An option the page cannot turn into a command line: said at once, with
  // the status saying so and the focus left where it is.
  function optionError(e) {
    clearResult();
    showError(e.message);
    ui.status.textContent = 'not read: an option needs mending (see the message below)';
    state('error');
  }

  function setDownloads(on) {
    for (const b of [ui.svg, ui.png, ui.csv, ui.json]) b.disabled = !on;
  }

  // --- xelo-hist's command line from the controls --------------------------
  function readingArgs() {
    const a = [];
    // The delimiter and the header are the reading's own decision, as in
    // the tool: only the columns chosen here are passed on.
    if (ui.column.value) a.push('--column', ui.column.value);
    if (ui.weights.value) a.push('--weight-column', ui.weights.value);
    if (ui.kind.value === 'time') a.push('--time');
    else if (ui.kind.value) a.push('--unit', ui.kind.value);
    if (ui.skipBad.checked) a.push('--skip-bad');
    return a;
  }

  function layoutArgs() {
    const a = [];
    const bins = ui.bins.value.trim().toLowerCase();
    let m;
    if (bins === '' || bins === 'auto') {
      // the automatic rule
    } else if (/^\d+$/.test(bins)) {
      a.push('--bins', bins);
    } else if ((m = /^(?:width|w)\s*=?\s*(\S+)$/.exec(bins))) {
      a.push('--bin-width', m[1]);
    } else {
      throw new Error(`Bins ${JSON.stringify(ui.bins.value)}: give auto, a count (30) or a width (width 0.5)`);
    }
    const range = ui.range.value.trim();
    if (range) {
      if (!a.length) {
        // A range needs a bin count or width: the tool's own 10 equal bins.
        a.push('--bins', '10');
      }
      a.push('--range', range);
    }
    if (ui.log.checked) a.push('--log');
    if (ui.closed.value === 'left' && closedSupported) a.push('--closed', 'left');
    if (ui.density.checked) a.push('--density');
    if (ui.cumulative.checked) a.push('--cumulative');
    const p = ui.percentiles.value.replace(/\s+/g, '');
    if (p !== '' && p !== '50,90,99') a.push('--percentiles', p);
    return a;
  }

  function commandLine() {
    return [...readingArgs(), ...layoutArgs(), '--', file.name].join('\n');
  }

  // --- reading ------------------------------------------------------------
  function start() {
    if (!file) return;
    let args;
    try {
      args = commandLine();
    } catch (e) {
      optionError(e);
      return;
    }
    clearError();
    ui.notes.textContent = '';
    xelo.args = args;
    xelo.reads += 1;
    readArgs = readingArgs().join('\n');
    state('reading');
    app.dataset.bytes = '0';
    app.dataset.values = '0';
    ui.progress.value = 0;
    ui.progress.max = Math.max(1, file.size);
    ui.status.textContent = `reading ${file.name}…`;
    announce(`Reading ${file.name}`);
    ui.cancel.disabled = false;
    if (busy && worker) newWorker(); // the reading before may be inside a long step
    busy = true;
    post({ type: 'read', file, args, limit: KEPT_LIMIT, width: wantedWidth() });
  }

  function redraw() {
    if (!file) return;
    let args;
    try {
      args = commandLine();
    } catch (e) {
      optionError(e);
      return;
    }
    // Enter and then the change event ask for the same layout twice.
    const busy = app.dataset.state === 'reading' || app.dataset.state === 'done';
    if (busy && args === xelo.args) return;
    if (app.dataset.state === 'done' && readingArgs().join('\n') === readArgs) {
      clearError();
      xelo.args = args;
      post({ type: 'relayout', args, width: wantedWidth() });
    } else {
      start();
    }
  }

  function number(n) { return typeof n === 'number' ? n.toLocaleString('en-US') : '–'; }
  function size(bytes) {
    const u = ['B', 'kB', 'MB', 'GB', 'TB'];
    let i = 0;
    while (bytes >= 1000 && i < u.length - 1) { bytes /= 1000; ++i; }
    return `${bytes.toFixed(i ? 1 : 0)} ${u[i]}`;
  }

  function showProgress(m) {
    ui.progress.max = Math.max(1, m.total);
    ui.progress.value = m.bytes;
    app.dataset.bytes = String(m.bytes);
    app.dataset.values = String(m.values);
    const rate = m.seconds > 0 ? m.values / m.seconds : 0;
    ui.status.textContent = `${size(m.bytes)} of ${size(m.total)}, ${number(m.values)} values, ${number(Math.round(rate))} values/s`;
    announce(`${size(m.bytes)} of ${size(m.total)} read`, true);
  }

  // The width to draw the chart at: the one it is shown at, from 240
  // pixels (the core's narrowest) up to 1000 (wider, it is scaled up).
  function wantedWidth() {
    const w = ui.chart.clientWidth || ui.chart.parentElement.clientWidth || 800;
    return Math.max(240, Math.min(1000, Math.round(w)));
  }

  function showChart(svgText) {
    xelo.chart = svgText;
    ui.chart.innerHTML = svgText;
    const svg = ui.chart.querySelector('svg');
    if (!svg) return;
    chartWidth = parseFloat(svg.getAttribute('width')) || 0;
    const r = xelo.result;
    const n = r && r.counts ? r.counts.length : 0;
    const title = svg.querySelector('text');
    // The range as the table writes it: dates as dates.
    const rows = xelo.binRows;
    const at = (name, fallback) => (xelo.binHead.includes(name) ? xelo.binHead.indexOf(name) : fallback);
    const edges = rows.length ? ` from ${rows[0][at('lower_time', 0)]} to ${rows[rows.length - 1][at('upper_time', 1)]}` : '';
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', `${title ? title.textContent : 'Histogram'}: ${n} ${n === 1 ? 'bin' : 'bins'}${edges}. ` +
      'Their edges and counts are in the table "Bins as a table" under the chart.');
    svg.setAttribute('aria-details', 'bins-details');
  }

  // The CSV's rows (the tool's own numbers) as a table: the chart's text
  // alternative.
  function showBins(csv) {
    const lines = csv.split('\n').filter((l) => l !== '');
    const t = ui.bins_table;
    t.textContent = '';
    xelo.binRows = [];
    xelo.binHead = lines.length ? lines[0].split(',') : [];
    if (!lines.length) return;
    const cap = t.createCaption();
    cap.textContent = `The bins of ${file ? file.name : 'the input'}`;
    const head = t.createTHead().insertRow();
    for (const h of lines[0].split(',')) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = h;
      head.append(th);
    }
    const body = t.createTBody();
    for (const line of lines.slice(1)) {
      const cells = line.split(',');
      if (cells[3] === 'bin' || cells[3] === 'closed') xelo.binRows.push(cells);
      const tr = body.insertRow();
      for (const c of cells) tr.insertCell().textContent = c;
    }
  }

  // The summary as the tool's text gives it: "min 21.5", "std 34.48 ms",
  // and its lines of notes ("times in UTC").
  function showSummary(text) {
    ui.summary.textContent = '';
    for (const line of text.split('\n')) {
      if (!line) continue;
      const items = line.split('\t');
      for (const item of items) {
        const tr = ui.summary.insertRow();
        const note = /^\(.*\)$/.exec(item);
        const m = /^(<= 0|\S+) (.*)$/.exec(item);
        if (note || !m || items.length === 1) {
          const th = document.createElement('th');
          th.scope = 'row';
          th.textContent = note ? 'percentiles' : '';
          tr.append(th);
          const td = tr.insertCell();
          td.className = 'note';
          td.textContent = note ? note[0].slice(1, -1) : item;
        } else {
          const th = document.createElement('th');
          th.scope = 'row';
          th.textContent = m[1];
          tr.append(th);
          tr.insertCell().textContent = m[2];
        }
      }
    }
  }

  function showResult(m) {
    const r = JSON.parse(m.json);
    xelo.result = r;
    xelo.csv = m.csv;
    xelo.svg = m.svg;
    xelo.json = m.json;
    showBins(m.csv);
    showChart(m.chart || m.svg);
    showSummary(m.summary || '');
    ui.notes.textContent = columnNote + (m.notes || '') + (m.kept ? '' : (r.edges && r.edges.length ? 'The values were counted as they came (not kept): a new layout reads the file again.\n' : ''));
    const n = r.counts ? r.counts.length : 0;
    app.dataset.bins = String(n);
    setDownloads(true);
    state('done');
    if (!m.relayout) {
      xelo.seconds = m.seconds;
      const rate = m.seconds > 0 ? `, ${number(Math.round(r.total / m.seconds))} values/s` : '';
      ui.status.textContent = `${file.name}: ${number(r.total)} ${r.total === 1 ? 'value' : 'values'} read in ${m.seconds.toFixed(2)} s${rate}`;
    }
    announce(`Done: ${file.name}, ${number(r.total)} ${r.total === 1 ? 'value' : 'values'} in ${n} ${n === 1 ? 'bin' : 'bins'}`);
    // Only from Cancel, which the end of the reading disables.
    if (document.activeElement === ui.cancel) ui.bins.focus();
    ui.cancel.disabled = true;
  }

  // A chart for the width it is shown at, when that changed.
  if (typeof ResizeObserver === 'function') {
    let timer = 0;
    new ResizeObserver(() => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        const w = wantedWidth();
        if (app.dataset.state === 'done' && xelo.result && Math.abs(w - chartWidth) >= 8) {
          post({ type: 'chart', width: w });
        }
      }, 100);
    }).observe(ui.chart);
  }

  function onMessage(event) {
    const m = event.data;
    if (m.type === 'result' || m.type === 'error' || m.type === 'cancelled') {
      xelo.updates += 1;
      busy = false;
      clearTimeout(cancelTimer);
    }
    switch (m.type) {
      case 'probe':
        xelo.ready = performance.now();
        $('version').textContent = m.version;
        closedSupported = m.closed;
        ui.closed.disabled = !m.closed;
        $('closed-help').textContent = m.closed ? "left: numpy's bins, the last [a, b]" : 'this build counts (a, b] bins only';
        if (app.dataset.state === 'loading') state('idle'); // not after a new Worker
        break;
      case 'columns': onColumns(m.info); break;
      case 'progress': showProgress(m); break;
      case 'result': showResult(m); break;
      case 'chart': if (xelo.result) showChart(m.svg); break;
      case 'reread': start(); break;
      case 'cancelled':
        ui.cancel.disabled = true;
        ui.status.textContent = `cancelled after ${size(m.bytes)}, ${number(m.values)} values`;
        announce(`Cancelled: ${file.name}, after ${size(m.bytes)}`);
        state('cancelled');
        refocus(ui.file);
        break;
      case 'error': {
        ui.cancel.disabled = true;
        clearResult();
        const skip = showError(m.message);
        const name = file ? file.name : 'the file';
        ui.status.textContent = m.relayout
          ? 'not drawn: an option needs mending (see the message below)'
          : m.bytes > 0 && file && m.bytes < file.size
          ? `${name}: stopped after ${size(m.bytes)} of ${size(file.size)} (see the message below)`
          : `${name}: not read (see the message below)`;
        state('error');
        if (skip) skip.focus();
        else refocus(ui.file);
        break;
      }
      default: break;
    }
    // Nothing kept (or nothing to keep): memory that grew stays with the
    // Worker unless the Worker goes. (A layout refused leaves the kept sample as it was.)
    if (m.memory) xelo.memory = m.memory;
    if (m.memory > WORKER_MEMORY && !m.relayout && (m.type !== 'result' || !m.kept)) newWorker();
  }

  // --- the file and its columns --------------------------------------------
  function onColumns(i) {
    // The core's reading decision (the tool's): its columns, and the
    // suggested one first. A file's name never overrides its content.
    info = i;
    columnNote = '';
    ui.column.textContent = '';
    ui.weights.textContent = '';
    ui.weights.add(new Option('none', ''));
    if (i.binary) {
      // Its bytes are no column names: nothing to choose, and the reading
      // gives the tool's refusal.
      ui.column.disabled = true;
      ui.weights.disabled = true;
      start();
      return;
    }
    const label = (name, k) => (i.header ? name : `field ${k + 1}`);
    if (i.several) {
      i.names.forEach((name, k) => ui.column.add(new Option(label(name, k), String(k + 1))));
      ui.column.value = String(i.suggested > 0 ? i.suggested : 1);
      const chosen = ui.column.options[ui.column.selectedIndex].textContent;
      columnNote = i.suggested > 0
        ? `Column: ${chosen}, the first column of numbers that is not an index or dates; choose another above.\n`
        : `Column: ${chosen}, the first (no column reads as numbers); choose another above.\n`;
    } else {
      ui.column.add(new Option(i.names.length === 1 && i.header ? i.names[0] : 'every field', ''));
      if (i.names.length > 1) {
        i.names.forEach((name, k) => ui.column.add(new Option(label(name, k), String(k + 1))));
      }
    }
    if (i.names.length > 1) {
      i.names.forEach((name, k) => ui.weights.add(new Option(label(name, k), String(k + 1))));
    }
    ui.column.disabled = ui.column.options.length <= 1;
    ui.weights.disabled = ui.weights.options.length <= 1;
    start();
  }

  function choose(f) {
    if (!f) return;
    file = f;
    info = null;
    readArgs = null;
    ui.skipBad.checked = false;
    app.dataset.started = 'yes';
    clearError();
    clearResult();
    ui.status.textContent = `reading ${file.name}…`;
    ui.progress.value = 0;
    state('reading');
    if (busy && worker) newWorker(); // the file before may be inside a long step
    post({ type: 'columns', file });
  }

  // The samples, gzip in the page, inflated into a File of their name.
  const samples = new Map(JSON.parse(data('xelo-samples')));
  for (const b of document.querySelectorAll('button.sample')) {
    b.addEventListener('click', async () => {
      const name = b.dataset.sample;
      const bytes = await inflate(bytesOf(samples.get(name)));
      choose(new File([bytes], name, { type: 'text/plain' }));
    });
  }

  ui.file.addEventListener('change', () => choose(ui.file.files[0]));
  app.addEventListener('dragover', (e) => { e.preventDefault(); app.classList.add('dragging'); });
  app.addEventListener('dragleave', () => app.classList.remove('dragging'));
  app.addEventListener('drop', (e) => {
    e.preventDefault();
    app.classList.remove('dragging');
    if (e.dataTransfer.files.length) choose(e.dataTransfer.files[0]);
  });
  for (const c of [ui.column, ui.weights, ui.skipBad, ui.kind]) c.addEventListener('change', start);
  for (const c of [ui.log, ui.closed, ui.density, ui.cumulative]) c.addEventListener('change', redraw);
  for (const c of [ui.bins, ui.range, ui.percentiles]) {
    c.addEventListener('change', redraw);
    c.addEventListener('keydown', (e) => { if (e.key === 'Enter') redraw(); });
  }
  ui.cancel.addEventListener('click', () => {
    post({ type: 'cancel' });
    clearTimeout(cancelTimer);
    cancelTimer = setTimeout(() => {
      if (!busy) return;
      // No answer: the Worker is inside one step. It goes, with its reading.
      newWorker();
      onMessage({ data: { type: 'cancelled', bytes: Number(app.dataset.bytes), values: Number(app.dataset.values) } });
    }, CANCEL_MS);
  });

  // --- downloads ------------------------------------------------------------
  // FILE-COLUMN-histogram.EXT: the input's name without its extension (and
  // without .gz), the column's name (fieldN without a header); without a
  // column (one value a line, or every field), FILE-histogram.EXT. Never the
  // input's own name, which a download would replace.
  function stem() {
    const safe = (s) => s.replace(/[\\/:*?"<>|\u0000-\u001f\u007f]+/g, '_').trim().slice(0, 80);
    const name = file ? file.name : '';
    const base = safe(name.replace(/\.gz$/i, '').replace(/(.)\.[^.]*$/, '$1')) || 'data';
    const k = Number(ui.column.value);
    let column = '';
    if (k > 0 && info) column = info.header && info.names[k - 1] ? safe(info.names[k - 1]) : `field${k}`;
    return column ? `${base}-${column}-histogram` : `${base}-histogram`;
  }
  function save(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }
  ui.svg.addEventListener('click', () => save(new Blob([xelo.svg], { type: 'image/svg+xml' }), `${stem()}.svg`));
  ui.csv.addEventListener('click', () => save(new Blob([xelo.csv], { type: 'text/csv' }), `${stem()}.csv`));
  ui.json.addEventListener('click', () => save(new Blob([xelo.json], { type: "application/json" }), `${stem()}.json`));
  ui.png.addEventListener('click', () => {
    const url = URL.createObjectURL(new Blob([xelo.svg], { type: 'image/svg+xml' }));
    const img = new Image();
    img.onload = () => {
      const scale = 2;
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth * scale;
      canvas.height = img.naturalHeight * scale;
      const g = canvas.getContext('2d');
      g.fillStyle = '#fff';
      g.fillRect(0, 0, canvas.width, canvas.height);
      g.drawImage(img, 0, 0, canvas.width, canvas.height);
      URL.revokeObjectURL(url);
      canvas.toBlob((b) => save(b, `${stem()}.png`), 'image/png');
    };
    img.onerror = () => { URL.revokeObjectURL(url); showError('the chart could not be drawn as PNG'); };
    img.src = url;
  });
}
