// The settings screen: memory bounds and clamp, Java path, launch parameters, maintenance.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { createRequire } from 'node:module';
import { join } from 'node:path';

import { computed, launchBrowser, openPage, screenshot, settle, startServer, UI_DIR } from './support/harness.mjs';
import { argsOf, card, finishTransitions, flush, presses } from './support/screens.mjs';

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

const MB = 1024 * 1024;
const DEFAULTS = { ram: 4096, customJavaPath: null, customLaunchParams: null };

const open = (stored, extra = {}) =>
  openPage(browser, server, {
    hash: '#/settings',
    answers: {
      'launcher.Settings.getDefaults': { value: DEFAULTS },
      'launcher.Settings.getAll': { value: stored },
      'main.App.GetMaxMemory': { value: 16384 * MB },
      'main.App.GetHomePath': { value: '/home/player' },
      'launcher.Updater.checkUpdateAvailable': { value: false },
      ...extra,
    },
  });

const screen = (page) =>
  page.evaluate(() => {
    const s = document.querySelector('.settings');
    const slider = s.querySelector('.settings__ram-slider');
    const [java, params] = s.querySelectorAll('.settings__input');
    return {
      counter: s.querySelector('.settings__ram-value').textContent,
      slider: [slider.min, slider.max, slider.step].map(Number),
      java: java.value,
      params: params.value,
    };
  });

const saves = (page) => argsOf(page, 'launcher.Settings.update').then((calls) => calls.map(([s]) => s));

const revisit = async (page) => {
  await page.evaluate(() => window.__fakeHost.calls.splice(0));
  await page.click('text=Новости');
  await page.click('text=Настройки');
};

describe('memory', () => {
  test('bounds from the machine memory, then the clamp on the next turn, saved every visit', async () => {
    const page = await open({ ram: 8192, customJavaPath: '/opt/java/bin/java', customLaunchParams: '-Xss4m', extra: 1 });
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Settings.update').length === 1);
    const cases = [
      // [total MB, min, max; stored 8192 becomes]
      [16384, 512, 15360, 8192],
      [16307, 512, 14848, 8192],
      [8192, 512, 7168, 7168],
      [2048, 512, 1024, 1024],
      [1536, 512, 512, 512],
      [1000, 512, 512, 512],
      [300, 300, 300, 300],
    ];
    for (const [total, min, max, ram] of cases) {
      await page.evaluate(({ ok }) => window.__fakeHost.setAnswer('main.App.GetMaxMemory', { value: ok }), { ok: total * MB });
      await page.evaluate(() => window.__fakeHost.setAnswer('launcher.Settings.getAll', { value: { ram: 8192, customJavaPath: '/opt/java/bin/java', customLaunchParams: '-Xss4m', extra: 1 } }));
      await revisit(page);
      await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Settings.update').length === 1);
      assert.deepEqual(await screen(page), { counter: `${ram}MB`, slider: [min, max, min], java: '/opt/java/bin/java', params: '-Xss4m' }, `${total} MB`);
      // Only the three fields go out, the lowered value or the same one.
      assert.deepEqual(await saves(page), [{ ram, customJavaPath: '/opt/java/bin/java', customLaunchParams: '-Xss4m' }], `${total} MB`);
    }
    await page.close();
  });

  test('before the memory answer the slider offers 512 only; a failed query lowers nothing and saves nothing', async () => {
    const page = await open({ ram: 4096 }, { 'main.App.GetMaxMemory': { hold: true } });
    await page.waitForFunction(() => window.__fakeHost.callsOf('main.App.GetMaxMemory').length === 1);
    await flush(page);
    assert.deepEqual(await screen(page), { counter: '4096MB', slider: [512, 512, 512], java: '', params: '' });
    await page.evaluate(() => window.__fakeHost.release('main.App.GetMaxMemory', { error: 'sysinfo failed' }));
    await flush(page);
    await flush(page);
    assert.deepEqual(await screen(page), { counter: '4096MB', slider: [512, 512, 512], java: '', params: '' });
    assert.deepEqual(await saves(page), []);
    assert.equal(await card(page), null);
    await page.close();
  });

  test('moving the slider saves the whole form; the counter follows', async () => {
    const page = await open({ ram: 4096, customJavaPath: null, customLaunchParams: '' });
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Settings.update').length === 1);
    await page.focus('.settings__ram-slider');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    await flush(page);
    assert.equal((await screen(page)).counter, '4608MB');
    assert.deepEqual((await saves(page)).map((s) => s.ram), [4096, 4608, 5120, 4608]);
    assert.deepEqual((await saves(page)).at(-1), { ram: 4608, customJavaPath: null, customLaunchParams: '' });
    await finishTransitions(page, '.settings');
    await screenshot(page, 'settings');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('java path and launch parameters', () => {
  test('" Выбрать ": the current path goes to the dialog; a choice is saved, a cancel changes nothing, a failure is shown', async () => {
    const page = await open({ ram: 4096 }, { 'main.App.SelectFileDialog': { value: '' } });
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Settings.update').length === 1);
    await page.evaluate(() => window.__fakeHost.calls.splice(0));
    assert.equal(await page.getAttribute('.settings__java-path', 'placeholder'), 'Используется рекомендуемая Java');
    assert.equal(await page.evaluate(() => document.querySelector('.settings__java-path').readOnly), true);
    assert.equal((await computed(page, '.settings__java-path', ['background-color']))['background-color'], 'rgb(249, 249, 249)');

    await page.click('text=Выбрать');
    await flush(page);
    assert.deepEqual(await argsOf(page, 'main.App.SelectFileDialog'), [['']]);
    assert.deepEqual(await saves(page), [], 'a cancelled dialog saves nothing');

    await page.evaluate(() => window.__fakeHost.setAnswer('main.App.SelectFileDialog', { value: 'C:\\Java\\bin\\javaw.exe' }));
    await page.click('text=Выбрать');
    await settle(async () => (await screen(page)).java, 'C:\\Java\\bin\\javaw.exe');
    assert.deepEqual(await saves(page), [{ ram: 4096, customJavaPath: 'C:\\Java\\bin\\javaw.exe', customLaunchParams: null }]);

    await page.evaluate(() => window.__fakeHost.setAnswer('main.App.SelectFileDialog', { error: 'Папка не существует' }));
    await page.click('text=Выбрать');
    assert.deepEqual(await settle(() => card(page), { title: 'Ошибка выбора папки', message: 'Папка не существует', error: false, buttons: ['ОК'] }), {
      title: 'Ошибка выбора папки', message: 'Папка не существует', error: false, buttons: ['ОК'],
    });
    assert.deepEqual((await argsOf(page, 'main.App.SelectFileDialog')).at(-1), ['C:\\Java\\bin\\javaw.exe']);
    assert.equal((await screen(page)).java, 'C:\\Java\\bin\\javaw.exe');
    assert.equal((await saves(page)).length, 1);
    await presses(page, 'ОК');

    await page.click('text=Сброс');
    await flush(page);
    assert.equal((await screen(page)).java, '');
    assert.deepEqual((await saves(page)).at(-1), { ram: 4096, customJavaPath: null, customLaunchParams: null });
    await page.close();
  });

  test('launch parameters are saved at every edit; an emptied field saves "" (not null)', async () => {
    const page = await open({ ram: 4096 });
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Settings.update').length === 1);
    await page.evaluate(() => window.__fakeHost.calls.splice(0));
    assert.equal(await page.getAttribute('.settings__params', 'placeholder'), 'Параметры запуска по умолчанию');
    await page.click('.settings__params');
    await page.keyboard.type('-X');
    await page.fill('.settings__params', '');
    await flush(page);
    assert.deepEqual((await saves(page)).map((s) => s.customLaunchParams), ['-', '-X', '']);
    await page.close();
  });
});

describe('maintenance', () => {
  test('user mods folder: home with forward slashes joined with the folder names; a failure is shown', async () => {
    const page = await open({ ram: 4096 }, { 'main.App.GetHomePath': { value: 'D:\\Users\\player' } });
    await page.click('text=Открыть папку пользовательских модов');
    await page.waitForFunction(() => window.__fakeHost.callsOf('main.App.OpenFolder').length === 1);
    assert.deepEqual(await argsOf(page, 'main.App.OpenFolder'), [['D:/Users/player/ef-minecraft/usermods']]);
    for (const [op, answer] of [['main.App.OpenFolder', { error: 'Не удалось открыть папку' }], ['main.App.GetHomePath', { error: 'HOME не задан' }]]) {
      await page.evaluate(([o, a]) => window.__fakeHost.setAnswer(o, a), [op, answer]);
      await page.click('text=Открыть папку пользовательских модов');
      assert.deepEqual(await settle(() => card(page), { title: 'Ошибка открытия папки', message: answer.error, error: false, buttons: ['ОК'] }), {
        title: 'Ошибка открытия папки', message: answer.error, error: false, buttons: ['ОК'],
      });
      assert.ok((await argsOf(page, 'runtime.Log')).some(([m]) => m.includes(answer.error)));
      await presses(page, 'ОК');
    }
    await page.close();
  });

  test('reset: "Нет" touches nothing; "Да" removes the four entries, waits for all, then updates', async () => {
    const page = await open({ ram: 4096 }, {
      'main.App.GetHomePath': { value: 'D:\\Users\\player' },
      'main.App.RemoveDir': { hold: true },
      'main.App.Remove': { error: 'Файл не существует' },
      'launcher.Updater.update': { hold: true },
    });
    await page.click('text=Сбросить конфигурации');
    await flush(page);
    assert.deepEqual(await card(page), {
      title: 'Подтвердите действие',
      message: 'Все ваши настройки будут сброшены. Вы уверены что хотите продолжить?',
      error: false,
      buttons: ['Да', 'Нет'],
    });
    await presses(page, 'Нет');
    await flush(page);
    assert.equal(await card(page), null);
    for (const op of ['main.App.GetHomePath', 'main.App.RemoveDir', 'main.App.Remove', 'launcher.Updater.update']) assert.deepEqual(await argsOf(page, op), [], op);

    await page.click('text=Сбросить конфигурации');
    await presses(page, 'Да');
    assert.equal(await card(page), null, 'the card goes at once');
    await page.waitForFunction(() => window.__fakeHost.callsOf('main.App.RemoveDir').length === 2);
    await flush(page);
    // The home folder as given (backslashes kept), then the client folder.
    assert.deepEqual(await argsOf(page, 'main.App.RemoveDir'), [['D:\\Users\\player/ef-minecraft/config'], ['D:\\Users\\player/ef-minecraft/CustomSkinLoader']]);
    assert.deepEqual(await argsOf(page, 'main.App.Remove'), [['D:\\Users\\player/ef-minecraft/options.txt'], ['D:\\Users\\player/ef-minecraft/keybindings.txt']]);
    await page.evaluate(() => window.__fakeHost.release('main.App.RemoveDir', { value: null }));
    await flush(page);
    assert.deepEqual(await argsOf(page, 'launcher.Updater.update'), [], 'the update waits for every removal');
    await page.evaluate(() => window.__fakeHost.release('main.App.RemoveDir', { error: 'Нет доступа' }));
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Updater.update').length === 1);
    assert.equal(await card(page), null, 'failed removals are not shown');
    // While the update runs both maintenance buttons refuse clicks.
    await flush(page);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.settings__button')].map((b) => b.disabled)), [false, false, false, true, true]);
    await page.evaluate(() => window.__fakeHost.release('launcher.Updater.update', { error: 'bad status: 500' }));
    assert.deepEqual(await settle(() => card(page), { title: 'Ошибка обновления клиента', message: 'bad status: 500', error: false, buttons: ['ОК'] }), {
      title: 'Ошибка обновления клиента', message: 'bad status: 500', error: false, buttons: ['ОК'],
    });
    await page.close();
  });

  test('reset without a home folder removes nothing and does not update', async () => {
    const page = await open({ ram: 4096 }, { 'main.App.GetHomePath': { error: 'HOME не задан' } });
    await page.click('text=Сбросить конфигурации');
    await presses(page, 'Да');
    await page.waitForFunction(() => window.__fakeHost.callsOf('main.App.GetHomePath').length === 1);
    await flush(page);
    for (const op of ['main.App.RemoveDir', 'main.App.Remove', 'launcher.Updater.update']) assert.deepEqual(await argsOf(page, op), [], op);
    assert.equal(await card(page), null);
    await page.close();
  });

  test('an update from anywhere: reset and restore refuse clicks, the mods folder does not', async () => {
    const page = await open({ ram: 4096 }, { 'launcher.Updater.update': { value: null } });
    await page.evaluate(() => window.__fakeHost.emit('updaterStateChanged', { updateAvailable: false, updateInProcess: true, updateStatus: 12 }));
    await flush(page);
    const buttons = () =>
      page.evaluate(() => [...document.querySelectorAll('.settings__button')].map((b) => [b.textContent.trim(), b.disabled]));
    assert.deepEqual(await buttons(), [
      ['Выбрать', false], ['Сброс', false], ['Открыть папку пользовательских модов', false],
      ['Сбросить конфигурации', true], ['Восстановить клиент', true],
    ]);
    await page.mouse.move(5, 5);
    await finishTransitions(page, '.settings');
    assert.deepEqual(await computed(page, '.settings__button--secondary', ['background-color', 'cursor']), { 'background-color': 'rgb(71, 94, 100)', cursor: 'default' });
    await page.click('text=Сбросить конфигурации', { force: true });
    await page.click('text=Восстановить клиент', { force: true });
    await page.click('text=Открыть папку пользовательских модов');
    await page.waitForFunction(() => window.__fakeHost.callsOf('main.App.OpenFolder').length === 1);
    assert.equal(await card(page), null);
    assert.deepEqual(await argsOf(page, 'launcher.Updater.update'), []);
    // Done: restore runs the update; a failure is shown.
    await page.evaluate(() => window.__fakeHost.emit('updaterStateChanged', { updateAvailable: false, updateInProcess: false, updateStatus: 100 }));
    await page.evaluate(() => window.__fakeHost.setAnswer('launcher.Updater.update', { error: 'Network Error' }));
    await flush(page);
    await page.click('text=Восстановить клиент');
    assert.deepEqual(await settle(() => card(page), { title: 'Ошибка обновления клиента', message: 'Network Error', error: false, buttons: ['ОК'] }), {
      title: 'Ошибка обновления клиента', message: 'Network Error', error: false, buttons: ['ОК'],
    });
    assert.equal((await argsOf(page, 'launcher.Updater.update')).length, 1);
    await page.close();
  });
});

describe('path helpers', () => {
  test('toForwardSlashes and joinPath work on the text alone, as the launcher core does', async () => {
    const esbuild = createRequire(join(UI_DIR, 'package.json'))('esbuild');
    const { outputFiles } = esbuild.buildSync({ entryPoints: [join(UI_DIR, 'src/services/paths.ts')], bundle: true, format: 'esm', write: false });
    const { toForwardSlashes, joinPath } = await import(`data:text/javascript,${encodeURIComponent(outputFiles[0].text)}`);
    const cases = [
      [joinPath('a/', 'b'), 'a//b'],
      [joinPath('a', ''), 'a/'],
      [joinPath('D:\\Users\\player', 'ef-minecraft'), 'D:\\Users\\player/ef-minecraft'],
      [joinPath('only'), 'only'],
      [joinPath('/home/p', 'ef-minecraft', 'usermods'), '/home/p/ef-minecraft/usermods'],
      [toForwardSlashes('/home/p//x/../y'), '/home/p//x/../y'],
      [toForwardSlashes('D:\\Users/player\\ef-minecraft\\\\mods'), 'D:/Users/player/ef-minecraft//mods'],
    ];
    for (const [got, want] of cases) assert.equal(got, want);
  });
});
