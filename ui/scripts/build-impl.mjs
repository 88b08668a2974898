import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { Readable } from 'node:stream';
import { fileURLToPath } from 'node:url';

import * as esbuild from 'esbuild';
import * as sass from 'sass';
import { SVGIcons2SVGFontStream } from 'svgicons2svgfont';

const require = createRequire(import.meta.url);
const svg2ttf = require('svg2ttf');
const ttf2woff = require('ttf2woff');
const ttf2eot = require('ttf2eot');

const uiDir = dirname(dirname(fileURLToPath(import.meta.url)));
const rootDir = dirname(uiDir);
const assetsDir = join(rootDir, 'assets');
const modulesDir = join(uiDir, 'node_modules');

// Icon font metrics: em 1024 with the baseline 15 % above the bottom.
export const ICON_FONT = {
  name: 'emberfold',
  em: 1024,
  ascent: 870.4,
  descent: 153.6,
  glyphs: [
    { name: 'close', codePoint: 0xe900 },
    { name: 'refresh', codePoint: 0xe812 },
    { name: 'play', codePoint: 0xe814 },
  ],
};

function parseArgs(argv) {
  const opts = { out: process.env.EF_UI_OUT || join(uiDir, 'dist'), siteUrl: process.env.EMBERFOLD_SITE_URL || '' };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--out') opts.out = next();
    else if (a === '--site-url') opts.siteUrl = next();
    else throw new Error(`unknown argument ${a}`);
  }
  opts.out = resolve(opts.out);
  return opts;
}

function run(cmd, args) {
  try {
    execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (err) {
    const detail = err.code === 'ENOENT' ? 'not installed' : String(err.stderr || err.message).trim();
    throw new Error(`${cmd} ${args.join(' ')}: ${detail}`);
  }
}

// The page's images may also come from the site itself when it is served over plain HTTP
// (the development site); an HTTPS site is covered by "https:".
export function contentSecurityPolicy(siteUrl) {
  let imgSrc = "'self' https: data:";
  if (siteUrl) {
    const u = new URL(siteUrl);
    if (u.protocol === 'http:') imgSrc += ` ${u.origin}`;
  }
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self'",
    `img-src ${imgSrc}`,
    "font-src 'self'",
    "connect-src 'self'",
    "object-src 'none'",
    "base-uri 'self'",
  ].join('; ');
}

async function bundleScript(out) {
  await esbuild.build({
    entryPoints: [join(uiDir, 'src', 'main.ts')],
    outfile: join(out, 'main.js'),
    bundle: true,
    format: 'iife',
    platform: 'browser',
    target: ['es2022'],
    minify: true,
    legalComments: 'eof',
    logLevel: 'warning',
    tsconfig: join(uiDir, 'tsconfig.json'),
  });
}

// Montserrat comes as variable WOFF2 files split by character range; they are
// declared under the one family name Montserrat.
function buildMontserrat(out, genDir) {
  const pkg = join(modulesDir, '@fontsource-variable', 'montserrat');
  const fontsOut = join(out, 'assets', 'fonts');
  mkdirSync(fontsOut, { recursive: true });
  const rules = [];
  for (const css of ['wght.css', 'wght-italic.css']) {
    const text = readFileSync(join(pkg, css), 'utf8');
    for (const [, body] of text.matchAll(/@font-face\s*{([^}]*)}/g)) {
      const file = /url\(\.\/files\/([^)]+\.woff2)\)/.exec(body)?.[1];
      const style = /font-style:\s*(\w+)/.exec(body)?.[1];
      const weight = /font-weight:\s*([\d ]+);/.exec(body)?.[1];
      const range = /unicode-range:\s*([^;]+);/.exec(body)?.[1];
      if (!file || !style || !weight || !range) throw new Error(`unexpected @font-face in ${css}`);
      cpSync(join(pkg, 'files', file), join(fontsOut, file));
      rules.push(
        `@font-face {\n  font-family: 'Montserrat';\n  font-style: ${style};\n  font-weight: ${weight.trim()};\n` +
          `  font-display: swap;\n  src: url('assets/fonts/${file}') format('woff2-variations'),\n` +
          `    url('assets/fonts/${file}') format('woff2');\n  unicode-range: ${range.trim()};\n}\n`,
      );
    }
  }
  if (!rules.length) throw new Error('no Montserrat faces found');
  writeFileSync(join(genDir, '_montserrat.scss'), rules.join('\n'));
}

async function svgFont() {
  const stream = new SVGIcons2SVGFontStream({
    fontName: ICON_FONT.name,
    fontId: ICON_FONT.name,
    fontHeight: ICON_FONT.em,
    ascent: ICON_FONT.ascent,
    descent: ICON_FONT.descent,
    fixedWidth: true,
    normalize: false,
    round: 10,
    log: () => {},
  });
  const chunks = [];
  stream.on('data', (c) => chunks.push(c));
  const done = new Promise((res, rej) => {
    stream.on('end', res);
    stream.on('error', rej);
  });
  for (const g of ICON_FONT.glyphs) {
    const src = join(assetsDir, 'icons', 'glyphs', `${g.name}.svg`);
    const glyph = Readable.from([readFileSync(src)]);
    glyph.metadata = { name: g.name, unicode: [String.fromCodePoint(g.codePoint)] };
    stream.write(glyph);
  }
  stream.end();
  await done;
  let svg = Buffer.concat(chunks.map((c) => Buffer.from(c))).toString('utf8');
  // SVG fonts count the descent downward from the baseline as a negative number;
  // the space is empty and takes no room.
  svg = svg.replace(/descent="([\d.]+)"/, 'descent="-$1"');
  svg = svg.replace('<missing-glyph horiz-adv-x="0" />', '<missing-glyph horiz-adv-x="0" />\n    <glyph glyph-name="space" unicode=" " horiz-adv-x="0" d="" />');
  return svg;
}

async function buildIconFont(out) {
  const dir = join(out, 'assets', 'icons', ICON_FONT.name);
  mkdirSync(dir, { recursive: true });
  const svg = await svgFont();
  writeFileSync(join(dir, `${ICON_FONT.name}.svg`), svg);
  // TrueType stores vertical metrics as whole font units: 870 above, 154 below.
  const ttfSource = svg
    .replace(/ascent="[\d.]+"/, `ascent="${Math.round(ICON_FONT.ascent)}"`)
    .replace(/descent="-[\d.]+"/, `descent="-${Math.round(ICON_FONT.descent)}"`);
  const ttf = Buffer.from(svg2ttf(ttfSource, { ts: 0, version: '1.0', description: 'Emberfold Launcher icons' }).buffer);
  writeFileSync(join(dir, `${ICON_FONT.name}.ttf`), ttf);
  writeFileSync(join(dir, `${ICON_FONT.name}.woff`), ttf2woff(new Uint8Array(ttf)));
  writeFileSync(join(dir, `${ICON_FONT.name}.eot`), ttf2eot(new Uint8Array(ttf)));
}

function buildStyles(out, genDir) {
  const result = sass.compile(join(assetsDir, 'styles', 'main.scss'), {
    loadPaths: [genDir, modulesDir],
    style: 'expanded',
    sourceMap: false,
  });
  writeFileSync(join(out, 'styles.css'), result.css);
}

// One drawing, assets/images/logo.svg (128 x 137), gives the logo, the page icon and the window icons.
function buildImages(out, tmp) {
  const logo = join(assetsDir, 'images', 'logo.svg');
  const resources = join(out, 'assets', 'resources');
  mkdirSync(resources, { recursive: true });
  run('rsvg-convert', ['-w', '128', '-h', '137', '-o', join(resources, 'logo.png'), logo]);
  for (const size of [16, 32, 48, 64, 128, 256]) {
    const w = Math.round((size * 128) / 137);
    run('rsvg-convert', [
      '-w', String(w), '-h', String(size),
      '--page-width', String(size), '--page-height', String(size),
      '--left', String((size - w) / 2), '--top', '0',
      '-o', join(resources, `icon-${size}.png`), logo,
    ]);
  }
  // The page icon has a 256-colour palette, so its edges are either opaque or clear.
  const fav = join(tmp, 'favicon-60x64.png');
  const fav8 = join(tmp, 'favicon-60x64-256.png');
  run('rsvg-convert', ['-w', '60', '-h', '64', '-o', fav, logo]);
  run('convert', [fav, '-channel', 'A', '-threshold', '50%', '+channel', '-colors', '256', fav8]);
  run('icotool', ['-c', '-b', '8', '-o', join(out, 'assets', 'favicon.ico'), fav8]);
}

function writeIndex(out, siteUrl) {
  const html = readFileSync(join(uiDir, 'src', 'index.html'), 'utf8').replace('@CSP@', contentSecurityPolicy(siteUrl));
  if (html.includes('@CSP@')) throw new Error('index.html: CSP placeholder left');
  writeFileSync(join(out, 'index.html'), html);
}

export async function build(argv) {
  const opts = parseArgs(argv);
  // Build beside the target and swap at the end, so a failed build never leaves a half-written set.
  const stage = `${opts.out}.tmp-${process.pid}`;
  const gen = `${opts.out}.gen-${process.pid}`;
  rmSync(stage, { recursive: true, force: true });
  rmSync(gen, { recursive: true, force: true });
  mkdirSync(stage, { recursive: true });
  mkdirSync(gen, { recursive: true });
  try {
    buildMontserrat(stage, gen);
    buildStyles(stage, gen);
    await buildIconFont(stage);
    buildImages(stage, gen);
    await bundleScript(stage);
    writeIndex(stage, opts.siteUrl);
    const old = `${opts.out}.old-${process.pid}`;
    if (existsSync(opts.out)) renameSync(opts.out, old);
    renameSync(stage, opts.out);
    rmSync(old, { recursive: true, force: true });
  } catch (err) {
    rmSync(stage, { recursive: true, force: true });
    throw err;
  } finally {
    rmSync(gen, { recursive: true, force: true });
  }
  console.log(`ui build: ${opts.out}`);
}
