// The page: controls, the Worker, the chart (the tool's own SVG) and the
// downloads. Every count, layout, message and output format comes from the
// core in the Worker; this script only builds xelo-hist's command line from
// the controls, moves bytes and shows what comes back.
//
// State for tests and scripts: data- attributes on <main> (state: loading,
// idle, reading, done, error, cancelled; bytes, values, bins) and
// window.xelo: {result (the object of `xelo-hist --format json`), csv, svg,
// args (the command line, one argument a line), error, reads (the
// readings of a file started so far), updates (the results, errors and
// cancellations shown so far), seconds (the last reading's time)}.
(() => {
  // Values kept for a layout fitted to the data: past this, the page asks
  // for a range (then the file is counted as it is read).
  // (?limit=N sets another, for tests.)
  const KEPT_LIMIT = Number(new URLSearchParams(location.search).get('limit')) || 50000000;
  const $ = (id) => document.getElementById(id);
  const app = $('app');
  const ui = {
    file: $('file'), column: $('column'), bins: $('bins'), range: $('range'),
    log: $('log'), closed: $('closed'), weights: $('weights'), skipBad: $('skip-bad'),
    progress: $('progress'), status: $('status'), cancel: $('cancel'),
    error: $('error'), notes: $('notes'), chart: $('chart'), summary: $('summary'),
    svg: $('dl-svg'), png: $('dl-png'), csv: $('dl-csv'), json: $('dl-json'),
  };
  const xelo = { result: null, csv: '', svg: '', json: '', args: '', error: '', reads: 0, updates: 0 };
  window.xelo = xelo;
  let file = null;
  let info = null;
  let readArgs = null; // the reading options of the session in the Worker
  let closedSupported = false;

  const worker = new Worker(URL.createObjectURL(
    new Blob([XELO_CORE, '\n', XELO_WORKER], { type: 'text/javascript' })));

  function state(s) { app.dataset.state = s; }

  function showError(message) {
    xelo.error = message;
    ui.error.textContent = message;
    if (/^.*:\d+: /.test(message) && !ui.skipBad.checked) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = 'Skip bad lines';
      b.addEventListener('click', () => { ui.skipBad.checked = true; start(); });
      ui.error.append(' ', b);
    }
  }

  function clearError() { xelo.error = ''; ui.error.textContent = ''; }

  function setDownloads(on) {
    for (const b of [ui.svg, ui.png, ui.csv, ui.json]) b.disabled = !on;
  }

  // --- xelo-hist's command line from the controls --------------------------
  function readingArgs() {
    const a = [];
    if (info && info.delimiter) a.push('--delimiter', info.delimiter);
    if (info && info.header) a.push('--header');
    if (ui.column.value) a.push('--column', ui.column.value);
    if (ui.weights.value) a.push('--weight-column', ui.weights.value);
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
      showError(e.message);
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
    ui.status.textContent = 'reading…';
    ui.cancel.disabled = false;
    worker.postMessage({ type: 'read', file, args, limit: KEPT_LIMIT });
  }

  function redraw() {
    if (!file) return;
    let args;
    try {
      args = commandLine();
    } catch (e) {
      showError(e.message);
      return;
    }
    // Enter and then the change event ask for the same layout twice.
    const busy = app.dataset.state === 'reading' || app.dataset.state === 'done';
    if (busy && args === xelo.args) return;
    if (app.dataset.state === 'done' && readingArgs().join('\n') === readArgs) {
      clearError();
      xelo.args = args;
      worker.postMessage({ type: 'relayout', args });
    } else {
      start();
    }
  }

  function number(n) { return n.toLocaleString('en-US'); }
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
  }

  const SUMMARY = [
    ['total', 'total'], ['count', 'numbers'], ['nan', 'NaN'], ['missing', 'missing'],
    ['below', 'below'], ['above', 'above'], ['min', 'min'], ['max', 'max'],
    ['mean', 'mean'], ['std', 'std'], ['p50', 'p50'], ['p90', 'p90'], ['p99', 'p99'],
  ];

  function spread(seconds) {
    const units = [['d', 86400], ['h', 3600], ['min', 60]];
    for (const [name, size] of units) {
      if (seconds >= size) return `${Number((seconds / size).toPrecision(4))} ${name}`;
    }
    return `${Number(seconds.toPrecision(4))} s`;
  }

  function showResult(m) {
    const r = JSON.parse(m.json);
    xelo.result = r;
    xelo.csv = m.csv;
    xelo.svg = m.svg;
    xelo.json = m.json;
    ui.chart.innerHTML = m.svg;
    const svg = ui.chart.querySelector('svg');
    if (svg && !svg.getAttribute('viewBox') && svg.getAttribute('width')) {
      svg.setAttribute('viewBox', `0 0 ${parseFloat(svg.getAttribute('width'))} ${parseFloat(svg.getAttribute('height'))}`);
    }
    if (svg) {
      svg.setAttribute('role', 'img');
      svg.setAttribute('aria-label', `Histogram of ${file.name}: ${r.counts ? r.counts.length : 0} bins`);
    }
    ui.summary.textContent = '';
    for (const [key, label] of SUMMARY) {
      if (!(key in r)) continue;
      const tr = ui.summary.insertRow();
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = label;
      tr.append(th);
      const cell = tr.insertCell();
      const v = r[key];
      if (v === null) {
        cell.textContent = '–';
      } else if (Number.isInteger(v) && ['total', 'count', 'nan', 'missing', 'below', 'above'].includes(key)) {
        cell.textContent = number(v);
      } else if (key === 'std' && r.time) {
        // The spread of dates or times, in seconds in the JSON: shown in
        // the largest of days, hours, minutes and seconds in which it is
        // at least 1, as the tool's summary shows it.
        cell.textContent = spread(v);
        cell.title = `${v} s`;
      } else {
        // Seven digits in the table; every digit in the tooltip and JSON.
        cell.textContent = String(Number(v.toPrecision(7)));
        cell.title = String(v);
      }
    }
    if ('percentiles' in r) {
      const tr = ui.summary.insertRow();
      const th = document.createElement('th');
      th.textContent = 'percentiles';
      tr.append(th);
      tr.insertCell().textContent = String(r.percentiles);
    }
    ui.notes.textContent = (m.notes || '') + (m.kept ? '' : (r.edges && r.edges.length ? 'The values were counted as they came (not kept): a new layout reads the file again.\n' : ''));
    app.dataset.bins = String(r.counts ? r.counts.length : 0);
    setDownloads(true);
    state('done');
    if (!m.relayout) {
      xelo.seconds = m.seconds;
      ui.status.textContent += ` — done in ${m.seconds.toFixed(2)} s`;
    }
    ui.cancel.disabled = true;
  }

  worker.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'result' || m.type === 'error' || m.type === 'cancelled') xelo.updates += 1;
    switch (m.type) {
      case 'probe':
        $('version').textContent = m.version;
        closedSupported = m.closed;
        ui.closed.disabled = !m.closed;
        $('closed-help').textContent = m.closed ? "left: numpy's bins, the last [a, b]" : 'this build counts (a, b] bins only';
        state('idle');
        break;
      case 'columns': onColumns(m.info); break;
      case 'progress': showProgress(m); break;
      case 'result': showResult(m); break;
      case 'reread': start(); break;
      case 'cancelled':
        ui.cancel.disabled = true;
        ui.status.textContent = `cancelled after ${size(m.bytes)}, ${number(m.values)} values`;
        state('cancelled');
        break;
      case 'error':
        ui.cancel.disabled = true;
        setDownloads(false);
        ui.chart.textContent = '';
        ui.summary.textContent = '';
        xelo.result = null;
        showError(m.message);
        state('error');
        break;
      default: break;
    }
  };
  worker.postMessage({ type: 'probe' });

  // --- the file and its columns --------------------------------------------
  function onColumns(i) {
    // A one-column file takes its delimiter from its name: the CSV reader
    // with a value column has a short path for common records.
    if (!i.delimiter && /\.csv(\.gz)?$/i.test(file.name)) i.delimiter = ',';
    if (!i.delimiter && /\.tsv(\.gz)?$/i.test(file.name)) i.delimiter = '\\t';
    info = i;
    ui.column.textContent = '';
    ui.weights.textContent = '';
    ui.weights.add(new Option('none', ''));
    const tabular = i.header || i.delimiter !== '';
    if (!tabular || i.names.length <= 1) {
      ui.column.add(new Option(i.names.length === 1 && i.header ? i.names[0] : 'every field', ''));
    }
    if (tabular && i.names.length > 1 || (i.header && i.names.length === 1)) {
      ui.column.textContent = '';
      i.names.forEach((name, k) => {
        ui.column.add(new Option(i.header ? name : `field ${k + 1}`, String(k + 1)));
      });
      const first = i.numeric.indexOf(true);
      ui.column.value = String((first < 0 ? 0 : first) + 1);
    }
    if (i.names.length > 1) {
      i.names.forEach((name, k) => {
        ui.weights.add(new Option(i.header ? name : `field ${k + 1}`, String(k + 1)));
      });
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
    clearError();
    setDownloads(false);
    state('reading');
    worker.postMessage({ type: 'columns', file });
  }

  ui.file.addEventListener('change', () => choose(ui.file.files[0]));
  app.addEventListener('dragover', (e) => { e.preventDefault(); app.classList.add('dragging'); });
  app.addEventListener('dragleave', () => app.classList.remove('dragging'));
  app.addEventListener('drop', (e) => {
    e.preventDefault();
    app.classList.remove('dragging');
    if (e.dataTransfer.files.length) choose(e.dataTransfer.files[0]);
  });
  for (const c of [ui.column, ui.weights, ui.skipBad]) c.addEventListener('change', start);
  for (const c of [ui.log, ui.closed]) c.addEventListener('change', redraw);
  for (const c of [ui.bins, ui.range]) {
    c.addEventListener('change', redraw);
    c.addEventListener('keydown', (e) => { if (e.key === 'Enter') redraw(); });
  }
  ui.cancel.addEventListener('click', () => worker.postMessage({ type: 'cancel' }));

  // --- downloads ------------------------------------------------------------
  function stem() { return (file ? file.name : 'histogram').replace(/\.gz$/i, '').replace(/\.[^.]*$/, '') || 'histogram'; }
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
})();
