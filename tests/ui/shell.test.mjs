// The page, the routes, the header and its navigation, and the bridge.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { callsOf, computed, launchBrowser, openPage, parseShadows, screenshot, settle, startServer } from './support/harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/** Route, screen and link state as the player sees them. */
const state = (page) =>
  page.evaluate(() => ({
    hash: location.hash,
    screens: [...document.querySelector('.app__content').children].map((e) => e.localName),
    active: [...document.querySelectorAll('.navigation__link--active')].map((a) => a.textContent.trim()),
  }));

describe('page', () => {
  test('document settings and a policy the page keeps', async () => {
    const page = await openPage(browser, server);
    const doc = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      title: document.title,
      base: document.querySelector('base').getAttribute('href'),
      viewport: document.querySelector('meta[name=viewport]').content,
      icon: document.querySelector('link[rel=icon]').getAttribute('href'),
      csp: document.querySelector('meta[http-equiv=Content-Security-Policy]').content,
    }));
    assert.deepEqual(
      { ...doc, csp: undefined },
      { lang: 'ru', title: 'Emberfold minecraft', base: '/', viewport: 'width=device-width, initial-scale=1', icon: 'assets/favicon.ico', csp: undefined },
    );
    for (const d of ["script-src 'self'", "object-src 'none'", "base-uri 'self'", "default-src 'self'"]) assert.ok(doc.csp.includes(d), d);
    assert.ok(!doc.csp.includes('unsafe'), doc.csp);
    const favicon = await page.evaluate(async () => (await fetch('assets/favicon.ico')).status);
    assert.equal(favicon, 200);
    await page.evaluate(() => document.fonts.ready);
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('routes', () => {
  test('start: the empty path leads to news with "Новости" active, without a click', async () => {
    const page = await openPage(browser, server);
    assert.deepEqual(await state(page), { hash: '#/news', screens: ['app-news'], active: ['Новости'] });
    await page.close();
  });

  test('paths entered directly', async () => {
    const cases = [
      ['#/addons', { hash: '#/addons', screens: ['app-addons'], active: [] }],
      ['#/settings', { hash: '#/settings', screens: ['app-settings'], active: ['Настройки'] }],
      ['#/news', { hash: '#/news', screens: ['app-news'], active: ['Новости'] }],
      ['#/nowhere', { hash: '#/news', screens: ['app-news'], active: ['Новости'] }],
    ];
    for (const [hash, expected] of cases) {
      const page = await openPage(browser, server, { hash });
      assert.deepEqual(await state(page), expected, hash);
      await page.close();
    }
  });

  test('addons shows its paragraph between the unchanged header and footer', async () => {
    const page = await openPage(browser, server, { hash: '#/addons' });
    const p = await page.evaluate(() => {
      const el = document.querySelector('app-addons p');
      return { text: el.textContent, size: getComputedStyle(el).fontSize, weight: getComputedStyle(el).fontWeight };
    });
    assert.deepEqual(p, { text: 'addons works!', size: '16px', weight: '500' });
    assert.deepEqual(await page.evaluate(() => [...document.querySelector('app-root').children].map((e) => e.localName)), [
      'app-header', 'main', 'app-footer', 'app-notifications',
    ]);
    await page.close();
  });

  test('links move the screen and the highlight; the current link changes nothing; screens are built anew', async () => {
    const page = await openPage(browser, server);
    await page.click('text=Настройки');
    assert.deepEqual(await state(page), { hash: '#/settings', screens: ['app-settings'], active: ['Настройки'] });
    await page.evaluate(() => (window.__screen = document.querySelector('app-settings')));
    await page.click('text=Настройки');
    assert.deepEqual(await state(page), { hash: '#/settings', screens: ['app-settings'], active: ['Настройки'] });
    assert.equal(await page.evaluate(() => window.__screen === document.querySelector('app-settings')), true);
    await page.click('text=Новости');
    assert.deepEqual(await state(page), { hash: '#/news', screens: ['app-news'], active: ['Новости'] });
    await page.click('text=Настройки');
    assert.equal(await page.evaluate(() => window.__screen === document.querySelector('app-settings')), false);
    // A path without a route leaves the current screen.
    await page.evaluate(() => (location.hash = '#/elsewhere'));
    assert.deepEqual(await settle(() => state(page), { hash: '#/settings', screens: ['app-settings'], active: ['Настройки'] }), {
      hash: '#/settings', screens: ['app-settings'], active: ['Настройки'],
    });
    const colours = await settle(
      () => page.evaluate(() => [...document.querySelectorAll('.navigation__link')].map((a) => getComputedStyle(a).color)),
      ['rgb(0, 0, 0)', 'rgb(250, 153, 28)'],
    );
    assert.deepEqual(colours, ['rgb(0, 0, 0)', 'rgb(250, 153, 28)']);
    await page.close();
  });

  test('a tall screen scrolls inside the content area; header and footer stay', async () => {
    const page = await openPage(browser, server);
    const geo = await page.evaluate(async () => {
      const tall = document.createElement('div');
      tall.style.height = '2000px';
      document.querySelector('app-news').append(tall);
      const content = document.querySelector('.app__content');
      content.scrollTop = 500;
      await new Promise((r) => requestAnimationFrame(r));
      const box = (sel) => document.querySelector(sel).getBoundingClientRect();
      return {
        scrolled: content.scrollTop,
        pageScroll: document.scrollingElement.scrollTop,
        headerTop: box('app-header').top,
        footerBottom: Math.round(box('app-footer').bottom),
        rootHeight: box('app-root').height,
      };
    });
    assert.deepEqual(geo, { scrolled: 500, pageScroll: 0, headerTop: 0, footerBottom: 540, rootHeight: 540 });
    await page.close();
  });
});

describe('header', () => {
  test('brand: logo, name, tagline, tooltip; no click action, no hand pointer', async () => {
    const page = await openPage(browser, server);
    await page.evaluate(() => document.fonts.ready);
    const brand = await page.evaluate(() => {
      const img = document.querySelector('.header__logo');
      const cs = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        title: document.querySelector('.header__brand').title,
        cursor: cs('.header__brand').cursor,
        gap: cs('.header__brand').gap,
        img: [img.getAttribute('src'), img.alt, img.draggable, img.naturalWidth, img.naturalHeight, img.width, img.height],
        h1: [document.querySelector('h1.header__title').children.length, cs('.header__title').margin, cs('.header__title').flexDirection],
        name: [document.querySelector('.header__name').textContent, cs('.header__name').fontSize, cs('.header__name').fontWeight, cs('.header__name').textTransform],
        tagline: [document.querySelector('.header__tagline').textContent, cs('.header__tagline').fontSize, cs('.header__tagline').fontWeight, cs('.header__tagline').textTransform],
        colour: cs('.header__title').color,
      };
    });
    assert.deepEqual(brand, {
      title: 'Сайт проекта',
      cursor: 'auto',
      gap: '16px',
      img: ['/assets/resources/logo.png', 'Emberfold', false, 128, 137, 48, 52],
      h1: [2, '0px', 'column'],
      name: ['Emberfold', '24px', '600', 'uppercase'],
      tagline: ['Сервер minecraft за туманной рекой', '12px', '500', 'lowercase'],
      colour: 'rgb(0, 0, 0)',
    });
    for (const sel of ['.header__logo', '.header__name', '.header__tagline']) await page.click(sel);
    assert.deepEqual(await state(page), { hash: '#/news', screens: ['app-news'], active: ['Новости'] });
    assert.deepEqual(await callsOf(page, 'runtime.BrowserOpenURL'), []);
    await page.mouse.move(950, 300);
    await screenshot(page, 'header', { clip: { x: 0, y: 0, width: 960, height: 100 } });
    await screenshot(page, 'window');
    await page.close();
  });

  test('bar look and navigation row', async () => {
    const page = await openPage(browser, server);
    const bar = await computed(page, '.header', ['padding', 'background-color', 'user-select', 'justify-content', 'align-items', 'box-shadow']);
    assert.deepEqual(parseShadows(bar['box-shadow']), [
      { r: 0, g: 0, b: 0, a: 0x12, x: 0, y: 4, blur: 6, spread: -1 },
      { r: 0, g: 0, b: 0, a: 0x05, x: 0, y: 2, blur: 4, spread: -1 },
    ]);
    assert.deepEqual({ ...bar, 'box-shadow': undefined }, {
      padding: '12px 24px', 'background-color': 'rgb(253, 250, 249)', 'user-select': 'none',
      'justify-content': 'space-between', 'align-items': 'center', 'box-shadow': undefined,
    });
    const nav = await page.evaluate(() => {
      const row = document.querySelector('.navigation');
      return {
        items: [...row.children].map((e) => [e.localName, e.textContent]),
        gap: getComputedStyle(row).gap,
        link: ['text-decoration-line', 'text-transform', 'cursor', 'transition', 'color'].map((p) =>
          getComputedStyle(document.querySelector('.navigation__link')).getPropertyValue(p)),
        drawnWidth: Math.round(document.querySelector('.navigation__link').getBoundingClientRect().width),
      };
    });
    assert.deepEqual(nav.items, [['a', ' Новости '], ['span', '/'], ['a', ' Настройки ']]);
    assert.equal(nav.gap, '16px');
    assert.deepEqual(nav.link, ['none', 'uppercase', 'pointer', 'color 0.25s', 'rgb(250, 153, 28)']);
    const trimmedWidth = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.textContent = 'Новости';
      document.querySelector('.navigation__link').append(probe);
      const w = probe.getBoundingClientRect().width;
      probe.remove();
      return Math.round(w);
    });
    assert.equal(nav.drawnWidth, trimmedWidth, 'the spaces around the label are not drawn');
    await page.hover('text=Настройки');
    const hovered = await settle(async () => (await computed(page, '.navigation__link:not(.navigation__link--active)', ['color'])).color, 'rgb(250, 153, 28)');
    assert.equal(hovered, 'rgb(250, 153, 28)');
    await page.close();
  });
});

describe('bridge', () => {
  test('invoke answers, rejects with the plain text, and events reach listeners until unsubscribed', async () => {
    const page = await openPage(browser, server, {
      path: '/__test/index.html',
      answers: { 'main.App.GetHomePath': { value: '/home/player' }, 'main.App.OpenFolder': { error: 'Папка не найдена' } },
    });
    await page.waitForFunction(() => !!window.__ef);
    const r = await page.evaluate(async () => {
      const { invoke, listen, App } = window.__ef.bridge;
      const seen = [];
      const home = await App.GetHomePath();
      const err = await App.OpenFolder('/x').then(() => 'resolved', (e) => e);
      const off = listen('updateStatusChanged', (d) => seen.push(d));
      window.__fakeHost.emit('updateStatusChanged', 37);
      window.__emberfoldBridge.receive(JSON.stringify({ event: 'updateStatusChanged', data: 38 }));
      off();
      window.__fakeHost.emit('updateStatusChanged', 39);
      const unknown = await invoke('main.App.IsDirectoryExists', '/tmp');
      return { home, err, seen, unknown, calls: window.__fakeHost.calls.slice(-3) };
    });
    assert.deepEqual(r.home, '/home/player');
    assert.equal(r.err, 'Папка не найдена');
    assert.deepEqual(r.seen, [37, 38]);
    assert.equal(r.unknown, null);
    assert.deepEqual(r.calls.map((c) => [c.op, c.args]), [
      ['main.App.GetHomePath', []],
      ['main.App.OpenFolder', ['/x']],
      ['main.App.IsDirectoryExists', ['/tmp']],
    ]);
    assert.ok(r.calls.every((c) => Number.isInteger(c.id)) && new Set(r.calls.map((c) => c.id)).size === 3);
    await page.close();
  });
});
