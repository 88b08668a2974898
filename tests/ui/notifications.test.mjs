// The notification queue and the overlay that shows its newest entry.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';

import { computed, launchBrowser, openPage, parseShadows, screenshot, settle, startServer } from './support/harness.mjs';

let server;
let browser;
let page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await openPage(browser, server, { path: '/__test/index.html' });
  await page.waitForFunction(() => !!window.__ef);
});
after(async () => {
  await browser?.close();
  await server?.close();
});
afterEach(async () => {
  // Empty the queue between tests: removing the oldest cuts everything after it.
  await page.evaluate(() => {
    const all = window.__ef.notifications.getAll();
    if (all.length) window.__ef.notifications.remove(all[0]);
    window.__pressed = [];
  });
  await page.mouse.move(950, 530);
});

/** What the overlay shows now, read from the page. */
function shown() {
  return page.evaluate(() => {
    const overlay = document.querySelector('app-notifications .notifications');
    if (!overlay) return null;
    const card = overlay.querySelector('.notification');
    return {
      cards: overlay.querySelectorAll('.notification').length,
      title: card.querySelector('.notification__title').textContent,
      content: card.querySelector('.notification__content').textContent.replace(/\s+/g, ' ').trim(),
      error: card.querySelector('.notification__error')?.textContent ?? null,
      buttons: [...card.querySelectorAll('.notification__footer button')].map((b) => [b.textContent.trim(), b.dataset.type]),
      controls: card.querySelectorAll('button').length,
    };
  });
}

const notify = (message, title, actions) =>
  page.evaluate(
    ([m, t, a]) => {
      const { notifications } = window.__ef;
      // Actions given as [title, type]; their callbacks record the press and close the card.
      const list = a === undefined ? undefined : a === null ? null : a.map(([title, type]) => ({
        title,
        type,
        callback: (card) => {
          window.__pressed.push(title);
          card.remove();
        },
      }));
      notifications.notify(m, t, list);
      return notifications.getAll().length;
    },
    [message, title, actions],
  );

const flush = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

describe('queue', () => {
  test('empty: getLast is null, hasNotifications false, overlay absent', async () => {
    const s = await page.evaluate(() => {
      const n = window.__ef.notifications;
      return { last: n.getLast(), has: n.hasNotifications(), all: n.getAll().length, same: n.getAll() === n.getAll() };
    });
    assert.deepEqual(s, { last: null, has: false, all: 0, same: true });
    assert.equal(await shown(), null);
  });

  test('notify without actions gets one primary "ОК" that removes the card', async () => {
    for (const actions of [undefined, null]) {
      await notify('Путь к java не указан', 'Ошибка запуска игры', actions);
      await flush();
      const s = await shown();
      assert.deepEqual(s.buttons, [['ОК', 'primary']]);
      assert.deepEqual([...s.buttons[0][0]].map((c) => c.codePointAt(0)), [0x41e, 0x41a]);
      assert.equal(s.content, 'Путь к java не указан');
      await page.click('.notification__action-button');
      assert.equal(await settle(shown, null), null);
    }
  });

  test('an empty action list leaves only the close button', async () => {
    await notify('m', 't', []);
    await flush();
    const s = await shown();
    assert.deepEqual([s.buttons, s.controls], [[], 1]);
    await page.click('.notification__close-button');
    assert.equal(await settle(shown, null), null);
  });

  test('three in a row show as a stack, in the same card element', async () => {
    for (const n of ['1', '2', '3']) await notify(`m${n}`, `t${n}`);
    await flush();
    const card = await page.evaluateHandle(() => document.querySelector('app-notifications-notification'));
    for (const expected of ['t3', 't2', 't1']) {
      const s = await settle(async () => (await shown())?.title, expected);
      assert.equal(s, expected);
      assert.equal((await shown()).cards, 1);
      assert.ok(await card.evaluate((el) => el === document.querySelector('app-notifications-notification')), 'same card element');
      await page.click('.notification__close-button');
    }
    assert.equal(await settle(shown, null), null);
  });

  test('a notification raised over a confirmation covers it until removed', async () => {
    await notify('Вы действительно хотите выйти?', 'Подтвердите действие', [['Да', 'primary'], ['Нет', 'secondary']]);
    await notify('Network Error', 'Ошибка авторизации');
    await flush();
    assert.equal((await shown()).title, 'Ошибка авторизации');
    await page.click('.notification__action-button');
    assert.equal(await settle(async () => (await shown())?.title, 'Подтвердите действие'), 'Подтвердите действие');
    await page.click('text=Нет');
    assert.equal(await settle(shown, null), null);
    assert.deepEqual(await page.evaluate(() => window.__pressed), ['Нет']);
  });

  test('remove cuts the queue at the given entry; an entry not queued changes nothing', async () => {
    const left = await page.evaluate(() => {
      const n = window.__ef.notifications;
      n.notify('a', 'a');
      n.notify('b', 'b');
      n.notify('c', 'c');
      n.remove({ type: 1, title: 'c', message: 'c' }); // equal texts, another record
      const afterForeign = n.getAll().length;
      n.remove(n.getAll()[1]);
      return [afterForeign, n.getAll().map((x) => x.title)];
    });
    assert.deepEqual(left, [3, ['a']]);
  });
});

describe('overlay', () => {
  test('error card: fixed texts around the message, kept line breaks, no actions', async () => {
    await page.evaluate(() => window.__ef.notifications.error('line one\n  line two\nline three', 'В процессе обновления клиента произошла ошибка'));
    await flush();
    const s = await shown();
    assert.equal(s.error, 'line one\n  line two\nline three');
    assert.equal(
      s.content,
      'Во время работы лаунчера возникла ошибка. Текст ошибки: line one line two line three Скопируйте текст ошибки и направьте его разработчику лаунчера, для решения проблемы.',
    );
    assert.deepEqual([s.buttons, s.controls], [[], 1]);
    const pre = await computed(page, '.notification__error', ['white-space', 'font-size', 'color', 'background-color', 'padding', 'border-radius', 'font-family']);
    assert.deepEqual(pre, {
      'white-space': 'pre', 'font-size': '12px', color: 'rgb(204, 51, 0)', 'background-color': 'rgb(238, 238, 238)',
      padding: '8px', 'border-radius': '4px', 'font-family': 'monospace, monospace',
    });
    const lines = await page.evaluate(() => Math.round(document.querySelector('.notification__error').clientHeight / 14));
    assert.ok(lines >= 3, 'three lines tall');
    await screenshot(page, 'notification-error');
  });

  test('markup in title and message is shown as text', async () => {
    const markup = '<b>bold</b><img src=x onerror="window.__hacked=1">';
    await notify(markup, `<i>${markup}</i>`);
    await page.evaluate((m) => window.__ef.notifications.error(m, m), markup);
    await flush();
    for (let i = 0; i < 2; i++) {
      const s = await shown();
      assert.ok(s.title.includes('<b>bold</b>'));
      assert.ok((s.error ?? s.content).includes('<img src=x'));
      assert.equal(await page.evaluate(() => document.querySelector('.notification').querySelectorAll('b, i:not([class]), img').length), 0);
      await page.click('.notification__close-button');
    }
    assert.equal(await page.evaluate(() => window.__hacked ?? null), null);
  });

  test('"Да" and "Нет": orange before blue, at the right edge, callbacks get the card', async () => {
    await notify('Все ваши настройки будут сброшены. Вы уверены что хотите продолжить?', 'Подтвердите действие', [['Да', 'primary'], ['Нет', 'secondary']]);
    await flush();
    const geo = await page.evaluate(() => {
      const card = document.querySelector('.notification').getBoundingClientRect();
      const [yes, no] = [...document.querySelectorAll('.notification__action-button')].map((b) => b.getBoundingClientRect());
      return { yesBeforeNo: yes.right <= no.left, gap: Math.round(no.left - yes.right), rightInset: Math.round(card.right - no.right) };
    });
    assert.deepEqual(geo, { yesBeforeNo: true, gap: 8, rightInset: 12 });
    const colours = await page.evaluate(() =>
      [...document.querySelectorAll('.notification__action-button')].map((b) => getComputedStyle(b).backgroundColor));
    assert.deepEqual(colours, ['rgb(250, 153, 28)', 'rgb(28, 118, 143)']);
    await page.hover('text=Нет');
    assert.equal(await settle(async () => (await computed(page, '[data-type=secondary]', ['background-color']))['background-color'], 'rgb(24, 100, 122)'), 'rgb(24, 100, 122)');
    await screenshot(page, 'notification-confirm');
    await page.click('text=Да');
    assert.equal(await settle(shown, null), null);
    assert.deepEqual(await page.evaluate(() => window.__pressed), ['Да']);
  });

  test('a failing callback leaves the card; backdrop clicks do nothing', async () => {
    await page.evaluate(() =>
      window.__ef.notifications.notify('m', 'failing', [{ title: 'Сломано', type: 'primary', callback: () => { throw new Error('boom'); } }]));
    await flush();
    await page.click('text=Сломано');
    await page.mouse.click(10, 10);
    await page.mouse.click(950, 530);
    await flush();
    assert.equal((await shown())?.title, 'failing');
  });

  test('covers header, content and footer; keeps keyboard focus where it was', async () => {
    await page.evaluate(() => document.querySelector('.navigation__link').focus());
    await notify('m', 'cover');
    await flush();
    const hits = await page.evaluate(() =>
      [[480, 30], [480, 270], [480, 520], [5, 5]].map(([x, y]) => !!document.elementFromPoint(x, y).closest('.notifications')));
    assert.deepEqual(hits, [true, true, true, true]);
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('navigation__link')), true);
  });

  test('backdrop and card look', async () => {
    await notify('Вы можете загрузить свежую версию лаунчера', 'Доступно обновление лаунчера', [['Скачать обновление', 'primary'], ['Напомнить позже', 'secondary']]);
    await flush();
    const backdrop = await computed(page, '.notifications', ['position', 'top', 'left', 'width', 'min-height', 'max-height', 'overflow-y', 'background-color', 'z-index']);
    assert.deepEqual(backdrop, {
      position: 'absolute', top: '0px', left: '0px', width: '960px', 'min-height': '540px', 'max-height': '540px',
      'overflow-y': 'auto', 'background-color': 'rgba(0, 0, 0, 0.7)', 'z-index': '999',
    });
    const wrapper = await computed(page, '.notifications__wrapper', ['min-height', 'padding', 'box-sizing', 'display', 'flex-direction', 'gap', 'align-items', 'justify-content']);
    assert.deepEqual(wrapper, {
      'min-height': '540px', padding: '16px', 'box-sizing': 'border-box', display: 'flex', 'flex-direction': 'column',
      gap: '16px', 'align-items': 'center', 'justify-content': 'center',
    });
    const card = await computed(page, '.notification', ['background-color', 'padding', 'border-radius', 'font-size', 'min-width', 'max-width', 'gap', 'flex-direction']);
    assert.deepEqual(card, {
      'background-color': 'rgb(249, 249, 249)', padding: '12px', 'border-radius': '4px', 'font-size': '14px',
      'min-width': '320px', 'max-width': '600px', gap: '20px', 'flex-direction': 'column',
    });
    const header = await computed(page, '.notification__header', ['justify-content', 'align-items', 'gap', 'font-weight', 'font-size']);
    assert.deepEqual(header, { 'justify-content': 'space-between', 'align-items': 'center', gap: '32px', 'font-weight': '600', 'font-size': '14px' });
    const close = await computed(page, '.notification__close-button', ['background-color', 'color', 'padding', 'border-radius', 'box-shadow']);
    assert.equal(close['background-color'], 'rgb(249, 249, 249)');
    assert.equal(close.color, 'rgb(3, 37, 57)');
    assert.equal(close.padding, '8px');
    assert.equal(parseShadows(close['box-shadow']).length, 2);
    assert.equal(await page.evaluate(() => document.querySelector('.notification__close-button').children[0].className), 'icon-close');
    await page.hover('.notification__close-button');
    assert.equal(await settle(async () => (await computed(page, '.notification__close-button', ['background-color']))['background-color'], 'rgb(236, 236, 236)'), 'rgb(236, 236, 236)');
    const width = await page.evaluate(() => document.querySelector('.notification').getBoundingClientRect().width);
    assert.ok(width >= 320 && width <= 600, `card width ${width}`);
    await page.mouse.move(950, 530);
    await screenshot(page, 'notification-card');
  });

  test('a long message grows the card up to 600 px, not beyond', async () => {
    await notify('слово '.repeat(200), 'long');
    await page.evaluate(() => window.__ef.notifications.error('x'.repeat(400), 'long error'));
    await flush();
    for (let i = 0; i < 2; i++) {
      const width = await page.evaluate(() => document.querySelector('.notification').getBoundingClientRect().width);
      assert.equal(Math.round(width), 600);
      await page.click('.notification__close-button');
    }
  });
});
