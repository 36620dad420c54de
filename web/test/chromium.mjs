// What the browser tests share: the system Chromium driven by puppeteer-core
// (the test exits 77, skipped, where either is missing), a folder for the
// inputs they write, and a launch with its own throw-away profile.
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
export const work = process.env.WORK || mkdtempSync(join(tmpdir(), 'xelo-web-'));
if (!existsSync(chromium)) {
  console.log(`skipped: no Chromium at ${chromium} (Debian: apt-get install chromium)`);
  process.exit(77);
}
let puppeteer;
try {
  puppeteer = (await import(pathToFileURL(join(process.env.NODE_MODULES, 'puppeteer-core', 'lib', 'esm', 'puppeteer', 'puppeteer-core.js')).href)).default;
} catch (e) {
  console.log(`skipped: puppeteer-core is not installed (npm ci): ${e.message}`);
  process.exit(77);
}
mkdirSync(work, { recursive: true });

// Writes `content` to `name` in the work folder and gives its path.
export function file(name, content) {
  const p = join(work, name);
  writeFileSync(p, content);
  return p;
}

// A headless Chromium with nothing running beside the page (no updates,
// sync or extensions), its profile in a new folder: { browser, profile }.
export async function launch(protocolTimeout) {
  const profile = mkdtempSync(join(tmpdir(), 'xelo-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--no-default-browser-check', '--disable-extensions', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, pipe: true, args, protocolTimeout, userDataDir: profile,
  });
  return { browser, profile };
}
