// The news screen: loading, error, posts with dates, the sanitised content and its links.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { argsOf, flush } from './support/screens.mjs';
import { computed, launchBrowser, openPage, screenshot, settle, startServer } from './support/harness.mjs';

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

const open = (answer, b = browser) => openPage(b, server, { answers: { 'launcher.News.getAll': answer, 'launcher.Updater.checkUpdateAvailable': { value: false } } });

const view = (page) =>
  page.evaluate(() => {
    const n = document.querySelector('app-news');
    if (n.querySelector('app-preloader')) return { state: 'loading' };
    const err = n.querySelector('.news__error');
    if (err) return { state: 'error', text: err.innerText, code: err.querySelector('code')?.textContent };
    return {
      state: 'posts',
      posts: [...n.querySelectorAll('app-news-post')].map((p) => [p.querySelector('.post__date').textContent, p.querySelector('.post__content').innerHTML]),
    };
  });

const T = Date.UTC(2024, 2, 5, 21, 30); // 2024-03-05T21:30:00Z

describe('states', () => {
  test('loading bar until the answer, then posts in order with their dates', async () => {
    const page = await open({ hold: true });
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.News.getAll').length === 1);
    await flush(page);
    assert.deepEqual(await view(page), { state: 'loading' });
    const bar = await computed(page, '.preloader', ['height', 'background-color', 'overflow']);
    assert.deepEqual(bar, { height: '4px', 'background-color': 'rgba(255, 255, 255, 0.15)', overflow: 'hidden' });
    assert.deepEqual(await computed(page, '.preloader__bar', ['width', 'height', 'background-color', 'animation-duration', 'animation-timing-function', 'animation-iteration-count']), {
      width: '240px', height: '4px', 'background-color': 'rgb(250, 153, 28)', 'animation-duration': '2s', 'animation-timing-function': 'linear', 'animation-iteration-count': 'infinite',
    });
    // The segment runs from just outside the left end to just outside the right end.
    const ends = await page.evaluate(() => {
      const seg = document.querySelector('.preloader__bar');
      const [a] = seg.getAnimations();
      const at = (t) => {
        a.pause();
        a.currentTime = t;
        return Math.round(seg.getBoundingClientRect().left - seg.parentElement.getBoundingClientRect().left);
      };
      return [at(0), at(1999.999), seg.parentElement.getBoundingClientRect().width];
    });
    assert.deepEqual(ends.slice(0, 2), [-240, ends[2]]);
    const posts = [
      { createdAt: T, content: '<h2>Обновление 1.2</h2><p>Новый <b>мир</b></p><ul><li>раз</li><li>два</li></ul>' },
      { createdAt: null, content: '<p>Без даты</p>' },
      { createdAt: Date.UTC(999, 0, 5, 12), content: '<p>Давно</p>' },
    ];
    await page.evaluate((p) => window.__fakeHost.release('launcher.News.getAll', { value: p }), posts);
    await flush(page);
    assert.deepEqual(await view(page), {
      state: 'posts',
      posts: [
        ['05.03.2024', '<h2>Обновление 1.2</h2><p>Новый <b>мир</b></p><ul><li>раз</li><li>два</li></ul>'],
        ['', '<p>Без даты</p>'],
        ['05.01.0999', '<p>Давно</p>'],
      ],
    });
    assert.deepEqual(await computed(page, '.post__date', ['background-color', 'border-radius', 'color', 'font-size', 'font-weight', 'padding']), {
      'background-color': 'rgb(253, 250, 249)', 'border-radius': '12px', color: 'rgb(3, 37, 57)', 'font-size': '12px', 'font-weight': '400', padding: '4px 8px',
    });
    assert.deepEqual(await computed(page, '.post__content ul', ['margin', 'padding-left', 'row-gap']), { margin: '0px', 'padding-left': '20px', 'row-gap': '4px' });
    assert.deepEqual(await computed(page, '.news__posts', ['row-gap', 'padding']), { 'row-gap': '40px', padding: '28px 12px' });
    await screenshot(page, 'news');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a failed request: the fixed text, a line break, the message in code', async () => {
    const message = 'Http failure response for https://site.test/api/news: 500 Internal Server Error';
    const page = await open({ error: message });
    await settle(async () => (await view(page)).state, 'error');
    assert.deepEqual(await view(page), { state: 'error', text: `Невозможно получить новости\n${message}`, code: message });
    assert.deepEqual(await computed(page, '.news__error', ['color', 'font-size', 'padding']), { color: 'rgb(204, 51, 0)', 'font-size': '14px', padding: '12px' });
    assert.match((await computed(page, '.news__error code', ['font-family']))['font-family'], /monospace/);
    await screenshot(page, 'news-error');
    await page.close();
  });

  test('an empty list keeps the loading bar; leaving and coming back fetches again', async () => {
    const page = await open({ value: [] });
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.News.getAll').length === 1);
    await flush(page);
    assert.deepEqual(await view(page), { state: 'loading' });
    await page.evaluate(() => window.__fakeHost.setAnswer('launcher.News.getAll', { hold: true }));
    await page.click('text=Настройки');
    await page.click('text=Новости');
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.News.getAll').length === 2);
    assert.deepEqual(await view(page), { state: 'loading' });
    await page.close();
  });

  test('dates in the local time zone: 21:30 UTC is the 5th in UTC and the 6th three hours ahead', async () => {
    const moscow = await launchBrowser({ timezoneId: 'Europe/Moscow' });
    try {
      for (const [b, date] of [[browser, '05.03.2024'], [moscow, '06.03.2024']]) {
        const page = await open({ value: [{ createdAt: T, content: 'x' }] }, b);
        await settle(async () => (await view(page)).state, 'posts');
        assert.equal((await view(page)).posts[0][0], date);
        await page.close();
      }
    } finally {
      await moscow.close();
    }
  });
});

describe('content', () => {
  // Markup that needs more than five parse-and-write rounds to settle.
  const UNSTABLE = '<form><math><mtext></form><form><mglyph><svg><mtext>'.repeat(8) + '<style><path id="</style><img src=x>">';

  test('the allow-lists: what stays, what goes, what is made inert', async () => {
    const cases = [
      ['<p onclick="window.__xss=1" id="a" class="c" style="color:red" data-x="1">t</p>', '<p class="c">t</p>'],
      ['<script>window.__xss=1</script>after', 'after'],
      ['<style>p{color:red}</style><template><b>t</b></template>kept', 'kept'],
      ['<unknown>keep <b>this</b></unknown><!-- note -->', 'keep <b>this</b>'],
      ['<a href="javascript:window.__xss=1">x</a>', '<a href="unsafe:javascript:window.__xss=1">x</a>'],
      ['<a href="JavaScript:window.__xss=1">x</a>', '<a href="unsafe:JavaScript:window.__xss=1">x</a>'],
      ['<a href="&#106;avascript:window.__xss=1">x</a>', '<a href="unsafe:javascript:window.__xss=1">x</a>'],
      ['<a href="a&amp;b:c">x</a><a href="/news/1?x=1#top">y</a><a href="mailto:a@b">z</a>', '<a href="unsafe:a&amp;b:c">x</a><a href="/news/1?x=1#top">y</a><a href="mailto:a@b">z</a>'],
      ['<img src="x" onerror="window.__xss=1" alt="a" width="10">', '<img src="x" alt="a" width="10">'],
      ['<span aria-label="l" aria-hidden="true" aria-foo="x" role="note" title="a: b">s</span>', '<span aria-label="l" aria-hidden="true" role="note" title="a: b">s</span>'],
      ['<svg onload="window.__xss=1"><circle r="1"></circle></svg>ok', 'ok'],
      ['<iframe src="javascript:window.__xss=1"></iframe>', ''],
      ['<div><p>nested <b>bold <i>mis</b>nested</i></p></div>', '<div><p>nested <b>bold <i>mis</i></b><i>nested</i></p></div>'],
      ['&lt;script&gt;window.__xss=1&lt;/script&gt;', '&lt;script&gt;window.__xss=1&lt;/script&gt;'],
      ['<video poster="javascript:x" src="https://site.test/v.mp4" controls=""></video>', '<video poster="unsafe:javascript:x" src="https://site.test/v.mp4" controls=""></video>'],
    ];
    const page = await open({ value: cases.map(([content]) => ({ createdAt: T, content })) });
    await settle(async () => (await view(page)).state, 'posts');
    const seen = (await view(page)).posts.map(([, html]) => html);
    cases.forEach(([input, expected], i) => assert.equal(seen[i], expected, input));
    await page.close();
  });

  test('nothing of an attack runs or survives', async () => {
    const payloads = [
      '<script>window.__xss=1</script>',
      '<img src=x onerror="window.__xss=1">',
      '<a href="javascript:window.__xss=1">link</a>',
      '<a href="java&#x09;script:window.__xss=1">tab</a>',
      '<svg><script>window.__xss=1</script></svg>',
      '<svg onload="window.__xss=1"></svg>',
      '<iframe srcdoc="<script>parent.__xss=1</script>"></iframe>',
      '<p style="background:url(javascript:window.__xss=1)">styled</p>',
      '<math><mtext><table><mglyph><style><img src=x onerror="window.__xss=1">',
      '<noscript><p title="</noscript><img src=x onerror=window.__xss=1>"></noscript>',
      '<form><math><mtext></form><form><mglyph><style></math><img src onerror="window.__xss=1">',
      '<details open ontoggle="window.__xss=1"><summary>s</summary></details>',
      '<video><source onerror="window.__xss=1"></video>',
      '<object data="javascript:window.__xss=1"></object><embed src="javascript:window.__xss=1">',
      '<body onload="window.__xss=1"><base href="javascript:/"><meta http-equiv="refresh" content="0;url=javascript:window.__xss=1">',
      '<form action="javascript:window.__xss=1"><button>b</button><input onfocus="window.__xss=1" autofocus></form>',
      '<img src="x` `<script>window.__xss=1</script>"` `>',
      '<a href="  javascript:window.__xss=1">sp</a><area href="javascript:window.__xss=1">',
      '<div title="&quot;><img src=x onerror=window.__xss=1>">q</div>',
      UNSTABLE,
    ];
    // Without the page's content policy, so a payload that survived would really run and set the flag.
    await browser.context.route('**/__test/index.html', async (route) => {
      const res = await route.fetch();
      const body = (await res.text()).replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, '');
      await route.fulfill({ response: res, body });
    });
    const page = await openPage(browser, server, {
      path: '/__test/index.html',
      answers: { 'launcher.News.getAll': { value: payloads.map((content) => ({ createdAt: T, content })) }, 'launcher.Updater.checkUpdateAvailable': { value: false } },
    });
    await browser.context.unrouteAll();
    assert.equal(await page.evaluate(() => document.querySelector('meta[http-equiv=Content-Security-Policy]')), null);
    await settle(async () => (await view(page)).state, 'posts');
    // Let images fail and handlers have their chance.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    for (const text of ['link', 'tab', 'sp']) await page.click(`.post__content a:text-is("${text}")`);
    await page.click('.post__content summary');
    await flush(page);
    const found = await page.evaluate(() => {
      const allowed = new Set(['a', 'abbr', 'b', 'br', 'div', 'i', 'img', 'p', 'summary', 'details', 'video', 'source', 'span', 'area', 'table', 'tbody', 'tr', 'td']);
      const bad = [];
      const safe = /^(?!javascript:)(?:[a-z0-9+.-]+:|[^&:/?#]*(?:[/?#]|$))/i;
      for (const el of document.querySelectorAll('.post__content *')) {
        if (!allowed.has(el.localName)) bad.push(`element ${el.localName}`);
        for (const { name, value } of el.attributes) {
          if (name.startsWith('on') || name === 'style' || name === 'id' || name === 'srcdoc' || name === 'action') bad.push(`${el.localName}[${name}]`);
          if (['href', 'src', 'poster', 'action'].includes(name) && !(safe.test(value) && !/^\s*javascript:/i.test(value))) bad.push(`${el.localName}[${name}=${value}]`);
        }
      }
      return { bad, xss: window.__xss ?? null, hash: location.hash };
    });
    assert.deepEqual(found, { bad: [], xss: null, hash: '#/news' });
    // The unstable one shows nothing for its content; the others stay.
    const posts = (await view(page)).posts;
    assert.equal(posts.length, payloads.length);
    assert.deepEqual(posts.at(-1), ['05.03.2024', '']);
    assert.ok((await argsOf(page, 'runtime.Log')).some(([m]) => m.includes('Failed to sanitize html because the input is unstable')));
    await page.close();
  });

  test('links open in the system browser, resolved against the page; the window stays', async () => {
    const content =
      '<p><a href="https://site.test/news/1">abs</a> <a href="rules?x=1">rel</a> <a href="javascript:alert(1)">bad</a> <a>none</a></p>';
    const page = await open({ value: [{ createdAt: T, content }] });
    await settle(async () => (await view(page)).state, 'posts');
    await page.evaluate(() => {
      window.__bubbled = 0;
      document.addEventListener('click', (e) => {
        if (e.target.closest('.post__content a')) window.__bubbled++;
      });
    });
    for (const text of ['abs', 'rel', 'bad', 'none']) await page.click(`.post__content a:text-is("${text}")`);
    await flush(page);
    assert.deepEqual(await argsOf(page, 'runtime.BrowserOpenURL'), [
      ['https://site.test/news/1'],
      [`${server.url}/rules?x=1`],
      ['unsafe:javascript:alert(1)'],
    ]);
    assert.deepEqual(await page.evaluate(() => [location.hash, location.pathname, window.__bubbled]), ['#/news', '/', 0]);
    await page.close();
  });
});
