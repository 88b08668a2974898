// The footer's launch button: modes, offline word, progress fill, update and launch.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { computed, launchBrowser, openPage, screenshot, settle, startServer } from './support/harness.mjs';
import { argsOf, card, finishTransitions, flush } from './support/screens.mjs';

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

const session = (authorized) => ({
  'launcher.Authorization.getState': { value: { authorized, nickname: authorized ? 'Steve' : null } },
  'launcher.Authorization.getUserAvatar': { value: null },
});

/** The button as drawn. */
const button = (page) =>
  page.evaluate(() => {
    const b = document.querySelector('.launch-button');
    const icon = b.querySelector('[class*="icon-"]');
    return {
      mode: b.classList.contains('launch-button--update') ? 'update' : 'play',
      icon: [...icon.classList].filter((c) => c.startsWith('icon-') || c === 'animate-spin').join(' '),
      label: b.querySelector('.launch-button__label').textContent,
      drawn: b.innerText.replace(/\s+/g, ' ').trim(),
      disabled: b.disabled,
      cursor: getComputedStyle(b).cursor,
    };
  });

const fillRatio = async (page) => {
  await finishTransitions(page, '.launch-button');
  return page.evaluate(() => {
    const b = document.querySelector('.launch-button').getBoundingClientRect();
    const f = document.querySelector('.launch-button__status').getBoundingClientRect();
    return Math.round((f.width / b.width) * 100) / 100;
  });
};

const updating = (percent) => ({ updateAvailable: false, updateInProcess: true, updateStatus: percent });

describe('launch button modes', () => {
  const cases = [
    // [check answer, signed in, mode after, label after, drawn after]
    [{ value: true }, true, 'update', ' Обновить и играть ', 'ОБНОВИТЬ И ИГРАТЬ'],
    [{ value: true }, false, 'update', ' Обновить и играть оффлайн', 'ОБНОВИТЬ И ИГРАТЬ ОФФЛАЙН'],
    [{ value: false }, true, 'play', ' Играть ', 'ИГРАТЬ'],
    [{ error: 'Network Error' }, false, 'play', ' Играть оффлайн', 'ИГРАТЬ ОФФЛАЙН'],
  ];
  for (const [answer, signedIn, mode, label, drawn] of cases) {
    test(`check ${JSON.stringify(answer)}, ${signedIn ? 'signed in' : 'no session'}: ${drawn}`, async () => {
      const page = await openPage(browser, server, {
        answers: { ...session(signedIn), 'launcher.Updater.checkUpdateAvailable': { hold: true } },
      });
      await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Updater.checkUpdateAvailable').length === 1);
      await flush(page);
      // Until the check settles: a play button that refuses clicks, whatever the check will say.
      assert.deepEqual(await button(page), {
        mode: 'play', icon: 'icon-play', label: signedIn ? ' Играть ' : ' Играть оффлайн',
        drawn: signedIn ? 'ИГРАТЬ' : 'ИГРАТЬ ОФФЛАЙН', disabled: true, cursor: 'progress',
      });
      await page.evaluate((a) => window.__fakeHost.release('launcher.Updater.checkUpdateAvailable', a), answer);
      const after = await settle(async () => (await button(page)).disabled, false);
      assert.equal(after, false);
      assert.deepEqual(await button(page), {
        mode, icon: mode === 'update' ? 'icon-refresh' : 'icon-play', label, drawn, disabled: false, cursor: 'pointer',
      });
      // A failed check is not shown to the player.
      assert.equal(await card(page), null);
      await screenshot(page, `footer-launch-${mode}-${signedIn ? 'online' : 'offline'}`, { clip: { x: 0, y: 440, width: 960, height: 100 } });
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

describe('progress and the updating state', () => {
  test('an update started elsewhere: spinning, no offline word, fill 0/37/100, shrinking back over 0.55 s, then play', async () => {
    const page = await openPage(browser, server, { answers: { ...session(false), 'launcher.Updater.checkUpdateAvailable': { value: false } } });
    await settle(async () => (await button(page)).disabled, false);
    await page.evaluate((s) => window.__fakeHost.emit('updaterStateChanged', s), updating(0));
    await flush(page);
    assert.deepEqual(await button(page), {
      mode: 'update', icon: 'icon-refresh animate-spin', label: ' Обновление ', drawn: 'ОБНОВЛЕНИЕ', disabled: true, cursor: 'progress',
    });
    await finishTransitions(page, 'app-footer-launch-button');
    assert.deepEqual(await computed(page, '.launch-button', ['background-color']), { 'background-color': 'rgb(192, 146, 86)' });
    assert.deepEqual(await computed(page, '.launch-button__status', ['background-color', 'transition-property', 'transition-duration']), {
      'background-color': 'rgb(250, 153, 28)', 'transition-property': 'width', 'transition-duration': '0.55s',
    });
    assert.deepEqual(await computed(page, '.launch-button__icon', ['animation-duration', 'animation-timing-function']), {
      'animation-duration': '2s', 'animation-timing-function': 'linear',
    });
    for (const percent of [0, 37, 100]) {
      await page.evaluate((p) => window.__fakeHost.emit('updateStatusChanged', p), percent);
      await flush(page);
      if (percent === 37) await screenshot(page, 'footer-launch-updating', { clip: { x: 0, y: 440, width: 960, height: 100 } });
      assert.equal(await fillRatio(page), percent / 100, `fill at ${percent}`);
    }
    // A new update starts again from 0: the fill runs back, animated.
    await page.evaluate(() => window.__fakeHost.emit('updateStatusChanged', 0));
    await flush(page);
    const running = await page.evaluate(() =>
      document.querySelector('.launch-button__status').getAnimations().map((a) => [a.transitionProperty, a.effect.getTiming().duration]),
    );
    assert.deepEqual(running, [['width', 550]]);
    assert.equal(await fillRatio(page), 0);
    // Done: the host clears updateInProcess; no update is due, so play mode, enabled, offline again.
    await page.evaluate(() => window.__fakeHost.emit('updaterStateChanged', { updateAvailable: false, updateInProcess: false, updateStatus: 100 }));
    await flush(page);
    assert.deepEqual(await button(page), {
      mode: 'play', icon: 'icon-play', label: ' Играть оффлайн', drawn: 'ИГРАТЬ ОФФЛАЙН', disabled: false, cursor: 'pointer',
    });
    await page.close();
  });

  test('signing in or out adds or removes the offline word, nothing else', async () => {
    const page = await openPage(browser, server, { answers: { ...session(false), 'launcher.Updater.checkUpdateAvailable': { value: true } } });
    await settle(async () => (await button(page)).disabled, false);
    const offline = await button(page);
    await page.evaluate(() => window.__fakeHost.emit('tokenChanged', { authorized: true }));
    await flush(page);
    assert.deepEqual(await button(page), { ...offline, label: ' Обновить и играть ', drawn: 'ОБНОВИТЬ И ИГРАТЬ' });
    await page.evaluate(() => window.__fakeHost.emit('tokenChanged', { authorized: false }));
    await flush(page);
    assert.deepEqual(await button(page), offline);
    await page.close();
  });
});

describe('play and update-and-play', () => {
  test('a failed launch: notification, log, still enabled; a second click while preparing is ignored', async () => {
    const page = await openPage(browser, server, {
      answers: { ...session(true), 'launcher.Updater.checkUpdateAvailable': { value: false }, 'launcher.Launch.launch': { hold: true } },
    });
    await settle(async () => (await button(page)).disabled, false);
    await page.click('.launch-button');
    await page.click('.launch-button');
    await flush(page);
    assert.equal((await argsOf(page, 'launcher.Launch.launch')).length, 1, 'the second click is ignored');
    assert.equal((await button(page)).disabled, false, 'the look does not change while preparing');
    await page.evaluate(() => window.__fakeHost.release('launcher.Launch.launch', { error: 'Путь к java не указан' }));
    assert.deepEqual(await settle(() => card(page), { title: 'Ошибка запуска игры', message: 'Путь к java не указан', error: false, buttons: ['ОК'] }), {
      title: 'Ошибка запуска игры', message: 'Путь к java не указан', error: false, buttons: ['ОК'],
    });
    assert.ok((await argsOf(page, 'runtime.Log')).some(([m]) => m.includes('Путь к java не указан')));
    assert.equal((await button(page)).disabled, false);
    await page.click('.notification__action-button');
    // Clickable again: the next click launches again.
    await page.click('.launch-button');
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Launch.launch').length === 2);
    assert.deepEqual(await argsOf(page, 'main.App.Exit'), []);
    await page.close();
  });

  test('a failed update shows the error card and still launches', async () => {
    const page = await openPage(browser, server, {
      answers: {
        ...session(false),
        'launcher.Updater.checkUpdateAvailable': { value: true },
        'launcher.Updater.update': { hold: true },
        'launcher.Launch.launch': { value: 4242 },
      },
    });
    await settle(async () => (await button(page)).disabled, false);
    await page.click('.launch-button');
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Updater.update').length === 1);
    // Updating from the click on: refusing clicks, so no second update or launch.
    await flush(page);
    assert.equal((await button(page)).disabled, true);
    await page.click('.launch-button', { force: true });
    assert.equal((await argsOf(page, 'launcher.Updater.update')).length, 1);
    assert.deepEqual(await argsOf(page, 'launcher.Launch.launch'), [], 'the launch waits for the update');
    await page.evaluate(() => window.__fakeHost.release('launcher.Updater.update', { error: 'bad status: 404' }));
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Launch.launch').length === 1);
    assert.deepEqual(await card(page), {
      title: 'В процессе обновления клиента произошла ошибка', message: 'bad status: 404', error: true, buttons: [],
    });
    assert.ok((await argsOf(page, 'runtime.Log')).some(([m]) => m.includes('bad status: 404')));
    // The launch succeeded: the launcher quits with the error card still open.
    await page.waitForFunction(() => window.__fakeHost.callsOf('main.App.Exit').length === 1);
    assert.equal((await card(page))?.title, 'В процессе обновления клиента произошла ошибка');
    assert.equal((await button(page)).disabled, true);
    await page.close();
  });
  // Last in this file: the fake clock stays installed on the browser's pages from here on.
  test('a successful launch disables the button and quits 1000 ms later', async () => {
    await browser.context.clock.install();
    const page = await openPage(browser, server, {
      answers: { ...session(true), 'launcher.Updater.checkUpdateAvailable': { value: false }, 'launcher.Launch.launch': { hold: true } },
    });
    await settle(async () => (await button(page)).disabled, false);
    await page.click('.launch-button');
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Launch.launch').length === 1);
    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 2000);
    await page.evaluate(() => window.__fakeHost.release('launcher.Launch.launch', { value: 4242 }));
    await page.evaluate(() => Promise.resolve());
    assert.equal(await page.evaluate(() => document.querySelector('.launch-button').disabled), true);
    await page.clock.runFor(999);
    assert.deepEqual(await argsOf(page, 'main.App.Exit'), [], 'not before 1000 ms');
    await page.clock.runFor(1);
    assert.deepEqual(await argsOf(page, 'main.App.Exit'), [[]]);
    await page.close();
  });
});
