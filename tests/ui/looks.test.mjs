// The shared looks, the page rules, the icon font, the typeface and the images.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { readTtf } from './support/fontfile.mjs';
import { computed, DIST, launchBrowser, openPage, parseShadows, settle, shadow, startServer } from './support/harness.mjs';

const NAVY = '#032539';
const RESTING = [shadow(NAVY, 0x0d, 0, 6, 20, 0), shadow(NAVY, 0x14, 0, 0, 0, 1)];
const PRESSED = [shadow(NAVY, 0x0f, 0, 6, 20, 0), shadow(NAVY, 0x33, 0, 0, 0, 1)];
const INVALID = [shadow(NAVY, 0x0f, 0, 6, 20, 0), shadow('#cc3300', 0x80, 0, 0, 0, 1)];

let server;
let browser;
let page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.goto(`${server.url}/__test/looks.html`);
  await page.evaluate(() => document.fonts.ready);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const bg = async (sel) => (await computed(page, sel, ['background-color']))['background-color'];
const shadows = async (sel) => parseShadows((await computed(page, sel, ['box-shadow']))['box-shadow']);

async function resetPointer() {
  await page.mouse.up();
  await page.mouse.move(950, 530);
  await page.evaluate(() => document.activeElement?.blur());
}

describe('shared button look', () => {
  const cases = [
    { name: 'orange', id: '#primary', off: '#primary-disabled', rest: 'rgb(250, 153, 28)', hover: 'rgb(247, 141, 5)', down: 'rgb(222, 127, 5)', refusing: 'rgb(192, 146, 86)' },
    { name: 'blue', id: '#secondary', off: '#secondary-disabled', rest: 'rgb(28, 118, 143)', hover: 'rgb(24, 100, 122)', down: 'rgb(20, 83, 100)', refusing: 'rgb(71, 94, 100)' },
  ];
  for (const c of cases) {
    test(`${c.name}: resting, hovered, pressed`, async () => {
      await resetPointer();
      assert.equal(await settle(() => bg(c.id), c.rest), c.rest);
      assert.deepEqual(await shadows(c.id), RESTING);
      await page.hover(c.id);
      assert.equal(await settle(() => bg(c.id), c.hover), c.hover);
      await page.mouse.down();
      assert.equal(await settle(() => bg(c.id), c.down), c.down);
      assert.deepEqual(await settle(() => shadows(c.id), PRESSED), PRESSED);
      await resetPointer();
    });

    test(`${c.name}: refusing clicks keeps its colour when hovered and pressed`, async () => {
      await resetPointer();
      assert.equal(await settle(() => bg(c.off), c.refusing), c.refusing);
      await page.hover(c.off, { force: true });
      await page.mouse.down();
      assert.equal(await settle(() => bg(c.off), c.refusing), c.refusing);
      assert.equal((await computed(page, c.off, ['cursor'])).cursor, 'default');
      await resetPointer();
    });
  }

  test('text, shape, spacing and transitions', async () => {
    const s = await computed(page, '#primary', [
      'color', 'font-size', 'text-transform', 'user-select', 'border-radius', 'padding', 'cursor',
      'display', 'justify-content', 'align-items', 'border-style', 'appearance', 'font-family',
      'transition-property', 'transition-duration',
    ]);
    assert.deepEqual(s, {
      color: 'rgb(249, 249, 249)', 'font-size': '12px', 'text-transform': 'uppercase', 'user-select': 'none',
      'border-radius': '8px', padding: '12px 16px', cursor: 'pointer', display: 'flex', 'justify-content': 'center',
      'align-items': 'center', 'border-style': 'none', appearance: 'none', 'font-family': 'Montserrat',
      'transition-property': 'background-color, box-shadow', 'transition-duration': '0.25s, 0.25s',
    });
  });
});

describe('shared text field look', () => {
  test('resting and focused', async () => {
    await resetPointer();
    const s = await computed(page, '#text', ['background-color', 'color', 'font-family', 'font-weight', 'padding', 'box-sizing', 'border-radius', 'transition']);
    assert.deepEqual(s, {
      'background-color': 'rgba(0, 0, 0, 0)', color: 'rgb(3, 37, 57)', 'font-family': 'Montserrat', 'font-weight': '400',
      padding: '8px 12px', 'box-sizing': 'border-box', 'border-radius': '8px', transition: 'box-shadow 0.25s',
    });
    assert.deepEqual(await shadows('#text'), RESTING);
    await page.focus('#text');
    assert.deepEqual(await settle(() => shadows('#text'), PRESSED), PRESSED);
  });

  test('read-only and disabled fields show the light grey background', async () => {
    for (const id of ['#readonly', '#disabled']) assert.equal(await bg(id), 'rgb(249, 249, 249)', id);
  });

  test('an invalid field shows the red ring, also while focused', async () => {
    await resetPointer();
    for (const id of ['#required', '#marked']) {
      assert.deepEqual(await settle(() => shadows(id), INVALID), INVALID, id);
      await page.focus(id);
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(await shadows(id), INVALID, `${id} focused`);
    }
    await page.fill('#required', 'Steve');
    assert.deepEqual(await settle(() => shadows('#required'), PRESSED), PRESSED);
  });
});

describe('icons', () => {
  test('each icon class draws its glyph in the icon font; other icon- classes draw nothing', async () => {
    const glyphs = { '#close': 0xe900, '#refresh': 0xe812, '#play': 0xe814 };
    for (const [id, cp] of Object.entries(glyphs)) {
      const { content } = await computed(page, id, ['content'], '::before');
      assert.equal(content.codePointAt(1), cp, `${id} content ${content}`);
      const s = await computed(page, id, ['font-family', 'font-weight', 'font-style', 'text-transform']);
      assert.deepEqual(s, { 'font-family': 'emberfold', 'font-weight': '400', 'font-style': 'normal', 'text-transform': 'none' });
    }
    assert.equal((await computed(page, '#unknown', ['content'], '::before')).content, 'none');
  });

  test('the icon font loads and its glyphs are one em wide', async () => {
    const widths = await page.evaluate(async () => {
      await document.fonts.load('100px emberfold', '\ue900\ue812\ue814');
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.font = '100px emberfold';
      return ['\ue900', '\ue812', '\ue814', ' '].map((c) => Math.round(ctx.measureText(c).width));
    });
    assert.deepEqual(widths, [100, 100, 100, 0]);
  });

  test('animate-spin turns once in 2 s, linear and endless, and stops when removed', async () => {
    const s = await computed(page, '#spin', ['animation-name', 'animation-duration', 'animation-timing-function', 'animation-iteration-count']);
    assert.deepEqual(s, { 'animation-name': 'spin', 'animation-duration': '2s', 'animation-timing-function': 'linear', 'animation-iteration-count': 'infinite' });
    const frames = await page.evaluate(() =>
      [...document.styleSheets].flatMap((sh) => [...sh.cssRules]).find((r) => r.name === 'spin')?.cssText.replace(/\s+/g, ' '));
    assert.match(frames, /0%.*rotate\(0deg\).*100%.*rotate\(360deg\)/);
    await page.evaluate(() => document.querySelector('#spin').classList.remove('animate-spin'));
    assert.equal((await computed(page, '#spin', ['animation-name']))['animation-name'], 'none');
    assert.equal((await computed(page, '#spin', ['transform'])).transform, 'none');
  });

  test('the built TrueType font: em, ascent, descent, code points, widths, empty space', () => {
    const font = readTtf(readFileSync(join(DIST, 'assets/icons/emberfold/emberfold.ttf')));
    assert.equal(font.unitsPerEm, 1024);
    assert.equal(font.ascent, 870);
    assert.equal(font.descent, -154);
    for (const cp of [0xe900, 0xe812, 0xe814]) {
      const gid = font.glyphOf(cp);
      assert.ok(gid > 0, `U+${cp.toString(16)} mapped`);
      assert.equal(font.advance(gid), 1024);
      assert.ok(font.outlineBytes(gid) > 0, `U+${cp.toString(16)} has an outline`);
    }
    const space = font.glyphOf(0x20);
    assert.ok(space > 0);
    assert.equal(font.advance(space), 0);
    assert.equal(font.outlineBytes(space), 0);
  });

  test('the other three formats', () => {
    const dir = join(DIST, 'assets/icons/emberfold');
    const svg = readFileSync(join(dir, 'emberfold.svg'), 'utf8');
    assert.match(svg, /units-per-em="1024" ascent="870.4"\s+descent="-153.6"/);
    for (const cp of ['E900', 'E812', 'E814']) assert.match(svg, new RegExp(`unicode="&#x${cp};"\\s+horiz-adv-x="1024" d="M`));
    assert.equal(readFileSync(join(dir, 'emberfold.woff')).toString('latin1', 0, 4), 'wOFF');
    const eot = readFileSync(join(dir, 'emberfold.eot'));
    assert.equal(eot.readUInt16LE(34), 0x504c, 'EOT magic');
    assert.equal(eot.readUInt32LE(0), eot.length);
  });
});

describe('typeface and page rules', () => {
  let app;
  before(async () => {
    app = await openPage(browser, server);
    await app.evaluate(() => document.fonts.ready);
  });
  after(() => app.close());

  test('Montserrat, variable, upright and italic', async () => {
    const loaded = await app.evaluate(async () => {
      const probe = (font) => document.fonts.load(font, 'Новости Emberfold').then((f) => f.length > 0);
      return Promise.all(['100 16px Montserrat', '900 16px Montserrat', 'italic 500 16px Montserrat'].map(probe));
    });
    assert.deepEqual(loaded, [true, true, true]);
    const faces = await app.evaluate(() => [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Montserrat').map((f) => `${f.style} ${f.weight}`));
    assert.ok(faces.includes('normal 100 900') && faces.includes('italic 100 900'), faces.join());
  });

  test('base text and the page that never scrolls', async () => {
    const body = await computed(app, 'body', ['font-family', 'font-size', 'font-weight', 'line-height', 'color', 'background-color', 'margin', 'height']);
    assert.deepEqual(body, {
      'font-family': 'Montserrat', 'font-size': '16px', 'font-weight': '500', 'line-height': '18.4px',
      color: 'rgb(0, 0, 0)', 'background-color': 'rgb(255, 255, 255)', margin: '0px', height: '540px',
    });
    assert.deepEqual(await computed(app, 'html', ['overflow', 'height']), { overflow: 'hidden', height: '540px' });
  });
});

describe('images', () => {
  const png = (rel) => {
    const b = readFileSync(join(DIST, rel));
    assert.equal(b.toString('latin1', 1, 4), 'PNG', rel);
    return [b.readUInt32BE(16), b.readUInt32BE(20)];
  };

  test('logo and window icons', () => {
    assert.deepEqual(png('assets/resources/logo.png'), [128, 137]);
    for (const n of [16, 32, 48, 64, 128, 256]) assert.deepEqual(png(`assets/resources/icon-${n}.png`), [n, n]);
  });

  test('favicon: one 60 x 64 image with a 256-colour palette', () => {
    const ico = readFileSync(join(DIST, 'assets/favicon.ico'));
    assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2), ico.readUInt16LE(4)], [0, 1, 1]);
    const dib = ico.readUInt32LE(6 + 12);
    assert.deepEqual([ico[6], ico[7]], [60, 64]);
    assert.equal(ico.readUInt16LE(dib + 14), 8, 'bits per pixel');
  });
});
