// The newer-launcher offer that the shell raises at start.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { callsOf, launchBrowser, openPage, settle, startServer } from './support/harness.mjs';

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

const card = (page) =>
  page.evaluate(() => {
    const c = document.querySelector('.notification');
    return c && {
      title: c.querySelector('.notification__title').textContent,
      message: c.querySelector('.notification__content').textContent.trim(),
      buttons: [...c.querySelectorAll('.notification__action-button')].map((b) => [b.textContent.trim(), b.dataset.type]),
    };
  });

const settled = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 50)));

const NEWER = { 'launcher.LauncherUpdater.checkLauncherVersion': { value: true } };

describe('launcher version offer', () => {
  test('no offer when the check says false or fails; the check runs once', async () => {
    for (const answer of [{ value: false }, { error: 'Network Error' }]) {
      const page = await openPage(browser, server, { answers: { 'launcher.LauncherUpdater.checkLauncherVersion': answer } });
      await settled(page);
      await page.click('text=Настройки');
      await page.click('text=Новости');
      await settled(page);
      assert.equal(await card(page), null);
      assert.equal((await callsOf(page, 'launcher.LauncherUpdater.checkLauncherVersion')).length, 1);
      await page.close();
    }
  });

  test('a newer launcher raises the offer with its two actions', async () => {
    const page = await openPage(browser, server, { answers: NEWER });
    const expected = {
      title: 'Доступно обновление лаунчера',
      message: 'Вы можете загрузить свежую версию лаунчера',
      buttons: [['Скачать обновление', 'primary'], ['Напомнить позже', 'secondary']],
    };
    assert.deepEqual(await settle(() => card(page), expected), expected);
    assert.equal((await callsOf(page, 'launcher.LauncherUpdater.checkLauncherVersion')).length, 1);
    await page.close();
  });

  test('"Скачать обновление" opens the platform\'s download, then quits, card left in place', async () => {
    const cases = [
      ['linux', 'https://site.test/launcher/ef-launcher'],
      ['windows', 'https://site.test/launcher/ef-launcher.exe'],
      ['darwin', 'https://site.test/launcher/ef-launcher.exe'],
    ];
    for (const [platform, url] of cases) {
      const page = await openPage(browser, server, {
        answers: {
          ...NEWER,
          'runtime.Environment': { value: { buildType: 'production', platform, arch: 'amd64' } },
          'runtime.BrowserOpenURL': { hold: true },
        },
      });
      await page.waitForSelector('text=Скачать обновление');
      await page.click('text=Скачать обновление');
      await page.waitForFunction(() => window.__fakeHost.callsOf('runtime.BrowserOpenURL').length === 1);
      assert.deepEqual((await callsOf(page, 'runtime.BrowserOpenURL')).map((c) => c.args), [[url]], platform);
      assert.equal((await callsOf(page, 'main.App.Exit')).length, 0, 'quits only after the address went out');
      await page.evaluate(() => window.__fakeHost.release('runtime.BrowserOpenURL', { value: null }));
      await page.waitForFunction(() => window.__fakeHost.callsOf('main.App.Exit').length === 1);
      assert.equal((await card(page))?.title, 'Доступно обновление лаунчера');
      await page.close();
    }
  });

  test('when the platform cannot be had, nothing is opened, the launcher stays and the failure is logged', async () => {
    const page = await openPage(browser, server, { answers: { ...NEWER, 'runtime.Environment': { error: 'shell gone' } } });
    await page.click('text=Скачать обновление');
    await page.waitForFunction(() => window.__fakeHost.callsOf('runtime.Log').length > 0);
    assert.deepEqual(await callsOf(page, 'runtime.BrowserOpenURL'), []);
    assert.deepEqual(await callsOf(page, 'main.App.Exit'), []);
    assert.match((await callsOf(page, 'runtime.Log'))[0].args[0], /shell gone/);
    assert.equal((await card(page))?.title, 'Доступно обновление лаунчера');
    await page.close();
  });

  test('"Напомнить позже" closes the card and leaves the launcher in use', async () => {
    const page = await openPage(browser, server, { answers: NEWER });
    await page.click('text=Напомнить позже');
    assert.equal(await settle(() => card(page), null), null);
    await page.click('text=Настройки');
    assert.equal(await page.evaluate(() => location.hash), '#/settings');
    for (const op of ['runtime.BrowserOpenURL', 'main.App.Exit']) assert.deepEqual(await callsOf(page, op), [], op);
    await page.close();
  });
});
