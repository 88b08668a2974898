// Browser test support: a static server over the built front end, Debian's Chromium
// through playwright-core, and a fake host bridge injected into every page.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const UI_DIR = resolve(here, '../../../ui');
const require = createRequire(join(UI_DIR, 'package.json'));
const { chromium } = require('playwright-core');
const esbuild = require('esbuild');
const sass = require('sass');

export const DIST = resolve(process.env.EF_UI_DIST || join(UI_DIR, 'dist'));
export const SCREENSHOTS = process.env.EF_UI_SCREENSHOTS || join(DIST, '..', 'ui-screenshots');
export const CHROMIUM = process.env.EF_CHROMIUM || '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
  '.ttf': 'font/ttf',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.eot': 'application/vnd.ms-fontobject',
};

// Pages only the tests use: the app with its services reachable from the page, and a page of the shared looks.
function buildTestFiles() {
  const files = new Map();
  const bundle = esbuild.buildSync({
    entryPoints: [join(here, 'test-entry.ts')],
    bundle: true,
    format: 'iife',
    target: ['es2022'],
    write: false,
    tsconfig: join(UI_DIR, 'tsconfig.json'),
    logLevel: 'error',
  });
  files.set('/__test/app.js', bundle.outputFiles[0].text);
  const index = readFileSync(join(DIST, 'index.html'), 'utf8');
  if (!index.includes('<script src="main.js"></script>')) throw new Error('index.html does not load main.js');
  files.set('/__test/index.html', index.replace('<script src="main.js"></script>', '<script src="__test/app.js"></script>'));
  const looks = sass.compile(join(here, 'looks.scss'), { loadPaths: [join(UI_DIR, '..', 'assets', 'styles')] });
  files.set('/__test/looks.css', looks.css);
  files.set('/__test/looks.html', readFileSync(join(here, 'looks.html'), 'utf8'));
  return files;
}

export async function startServer() {
  statSync(join(DIST, 'index.html')); // the front end must be built
  const testFiles = buildTestFiles();
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const rel = path === '/' ? '/index.html' : path;
    let body = testFiles.get(rel);
    if (body === undefined) {
      const file = normalize(join(DIST, rel));
      if (!file.startsWith(DIST + sep)) {
        res.writeHead(403).end();
        return;
      }
      try {
        body = readFileSync(file);
      } catch {
        res.writeHead(404).end();
        return;
      }
    }
    res.writeHead(200, { 'content-type': TYPES[extname(rel)] ?? 'application/octet-stream' });
    res.end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const url = `http://127.0.0.1:${server.address().port}`;
  return { url, close: () => new Promise((ok) => server.close(ok)) };
}

export async function launchBrowser({ timezoneId = 'UTC' } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'ef-ui-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 960, height: 540 },
    locale: 'ru-RU',
    timezoneId,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const DEFAULT_ANSWERS = {
  'launcher.LauncherUpdater.checkLauncherVersion': { value: false },
  'runtime.Environment': { value: { buildType: 'production', platform: 'linux', arch: 'amd64' } },
  'launcher.Config.get': {
    value: {
      version: '1.0.0',
      websiteUrl: 'https://site.test',
      registerUrl: 'https://site.test/register',
      getLauncherDownloadLink: {
        linux: 'https://site.test/launcher/ef-launcher',
        windows: 'https://site.test/launcher/ef-launcher.exe',
      },
      clientFolder: 'ef-minecraft',
      userModsFolder: 'usermods',
    },
  },
};

// Runs in the page before its own scripts. Each answer is {value}, {error} or {hold: true};
// a held call waits for __fakeHost.release(op, answer).
function installFakeHost(answers) {
  const calls = [];
  const held = [];
  const deliver = (id, a) =>
    window.__emberfoldBridge.receive('error' in a ? { id, ok: false, error: a.error } : { id, ok: true, value: a.value ?? null });
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  window.__fakeHost = {
    calls,
    callsOf: (op) => calls.filter((c) => c.op === op),
    setAnswer(op, a) {
      answers[op] = a;
    },
    release(op, a) {
      const i = held.findIndex((c) => c.op === op);
      if (i < 0) throw new Error(`no held call of ${op}`);
      const [c] = held.splice(i, 1);
      deliver(c.id, a);
    },
    emit: (event, data) => window.__emberfoldBridge.receive({ event, data }),
  };
  window.emberfoldHost = {
    postMessage(text) {
      const call = JSON.parse(text);
      calls.push(call);
      const a = Object.prototype.hasOwnProperty.call(answers, call.op) ? answers[call.op] : { value: null };
      if (a.hold) held.push(call);
      else setTimeout(() => deliver(call.id, a), 0);
    },
  };
}

/** Opens a page with the fake host; path '/' is the real app, '/__test/index.html' the app with window.__ef. */
export async function openPage(browser, server, { path = '/', answers = {}, hash = '' } = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(installFakeHost, { ...DEFAULT_ANSWERS, ...answers });
  await page.goto(`${server.url}${path}${hash}`);
  await page.waitForFunction(() => !!document.querySelector('app-root')?.querySelector('app-header header'));
  page.errors = errors;
  return page;
}

export function callsOf(page, op) {
  return page.evaluate((o) => window.__fakeHost.callsOf(o), op);
}

/** Waits until fn(page) gives a value deepEqual to expected; returns the last value seen. */
export async function settle(fn, expected, { tries = 100 } = {}) {
  const { isDeepStrictEqual } = await import('node:util');
  let last;
  for (let i = 0; i < tries; i++) {
    last = await fn();
    if (isDeepStrictEqual(last, expected)) return last;
    await new Promise((r) => setTimeout(r, 30));
  }
  return last;
}

export function computed(page, selector, props, pseudo = null) {
  return page.evaluate(
    ([sel, ps, pseudoEl]) => {
      const el = document.querySelector(sel);
      if (!el) throw new Error(`no element ${sel}`);
      const cs = getComputedStyle(el, pseudoEl);
      return Object.fromEntries(ps.map((p) => [p, cs.getPropertyValue(p)]));
    },
    [selector, props, pseudo],
  );
}

/** Parses a computed box-shadow list into {r, g, b, a (0..255), x, y, blur, spread, inset}. */
export function parseShadows(text) {
  if (!text || text === 'none') return [];
  const out = [];
  for (const m of text.matchAll(/rgba?\(([^)]*)\)\s+(-?[\d.]+)px\s+(-?[\d.]+)px\s+(-?[\d.]+)px\s+(-?[\d.]+)px(\s+inset)?/g)) {
    const [r, g, b, a = '1'] = m[1].split(',').map((s) => s.trim());
    out.push({ r: +r, g: +g, b: +b, a: Math.round(+a * 255), x: +m[2], y: +m[3], blur: +m[4], spread: +m[5] });
  }
  return out;
}

export function shadow(hex, alpha, x, y, blur, spread) {
  const n = parseInt(hex.slice(1), 16);
  return { r: n >> 16, g: (n >> 8) & 255, b: n & 255, a: alpha, x, y, blur, spread };
}

export async function screenshot(page, name, options = {}) {
  mkdirSync(SCREENSHOTS, { recursive: true });
  const file = join(SCREENSHOTS, `${name}.png`);
  await page.screenshot({ path: file, ...options });
  return file;
}
