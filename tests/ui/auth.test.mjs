// The footer's session slot: the sign-in form and the profile, and the switch between them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { computed, launchBrowser, openPage, parseShadows, screenshot, settle, shadow, startServer } from './support/harness.mjs';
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

// A 2 x 2 orange picture, so the frame shows something when the address is used.
const PICTURE = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4N5OBgYGBiYGBgYGBAQAb5AI/Ps0dFAAAAABJRU5ErkJggg==';

const NICK = 'input[name=nickname]';
const PASS = 'input[name=password]';
const SUBMIT = '.authorization-form__button--submit';

const open = (authorized, nickname, extra = {}) =>
  openPage(browser, server, {
    answers: {
      'launcher.Authorization.getState': { value: { authorized, nickname } },
      'launcher.Updater.checkUpdateAvailable': { value: false },
      ...extra,
    },
  });

const slot = (page) =>
  page.evaluate(() => {
    const form = document.querySelector('app-footer app-footer-authorization-form');
    const profile = document.querySelector('app-footer app-footer-profile-component');
    if (form) {
      return {
        shows: 'form',
        nickname: form.querySelector('input[name=nickname]').value,
        password: form.querySelector('input[name=password]').value,
        submit: !form.querySelector('.authorization-form__button--submit').disabled,
      };
    }
    if (profile) return { shows: 'profile', nickname: profile.querySelector('.profile__nickname').textContent };
    return { shows: null };
  });

const ringOf = async (page, selector) => {
  await finishTransitions(page, 'app-footer');
  return parseShadows((await computed(page, selector, ['box-shadow']))['box-shadow']).find((s) => s.blur === 0 && s.spread === 1);
};
const RED_RING = shadow('#cc3300', 128, 0, 0, 0, 1);

describe('sign-in form', () => {
  test('texts, hints and the decomposed й of "Войти" and "Никнейм"', async () => {
    const page = await open(false, null);
    await page.waitForSelector(NICK);
    const t = await page.evaluate(() => {
      const f = document.querySelector('.authorization-form');
      const [n, p] = f.querySelectorAll('input');
      return {
        nick: [n.type, n.placeholder, n.autocomplete],
        pass: [p.type, p.placeholder, p.autocomplete],
        buttons: [...f.querySelectorAll('button')].map((b) => [b.textContent.trim(), b.type]),
      };
    });
    assert.deepEqual(t, {
      nick: ['text', 'Никнеи\u0306м', 'username'],
      pass: ['password', 'Пароль', 'current-password'],
      buttons: [['Вои\u0306ти', 'submit'], ['Регистрация', 'button']],
    });
    await screenshot(page, 'footer-form', { clip: { x: 0, y: 440, width: 960, height: 100 } });
    await page.close();
  });

  test('validity: both fields required (spaces count), invalid ring from the start, "Войти" and Enter follow it', async () => {
    const page = await open(false, null, { 'launcher.Authorization.signIn': { hold: true } });
    await page.waitForSelector(NICK);
    assert.deepEqual(await ringOf(page, NICK), RED_RING, 'empty nickname shows the red ring at once');
    assert.deepEqual(await ringOf(page, PASS), RED_RING);
    const cases = [
      // [nickname, password, valid]
      ['', '', false],
      ['Steve', '', false],
      ['', 'secret', false],
      ['   ', 'x', true],
      ['Steve', 'secret', true],
    ];
    for (const [nickname, password, valid] of cases) {
      await page.fill(NICK, nickname);
      await page.fill(PASS, password);
      await flush(page);
      assert.equal((await slot(page)).submit, valid, `${JSON.stringify([nickname, password])}`);
      assert.equal((await ringOf(page, NICK))?.r === 204, nickname === '', 'nickname ring');
      await page.press(PASS, 'Enter');
      await page.press(NICK, 'Enter');
      await flush(page);
      const calls = await argsOf(page, 'launcher.Authorization.signIn');
      assert.equal(calls.length, valid ? 1 : 0, `Enter with ${JSON.stringify([nickname, password])}`);
      if (valid) {
        assert.deepEqual(calls[0], [nickname, password]);
        await page.evaluate(() => window.__fakeHost.release('launcher.Authorization.signIn', { value: { authorized: false } }));
        await flush(page);
        await page.evaluate(() => window.__fakeHost.calls.splice(0));
      }
    }
    await page.close();
  });

  test('every edit of the nickname is stored; an emptied field deletes it', async () => {
    const page = await open(false, 'Alex');
    await page.waitForSelector(NICK);
    assert.equal((await slot(page)).nickname, 'Alex');
    await page.click(NICK);
    await page.press(NICK, 'End');
    await page.keyboard.type('ey');
    await page.fill(NICK, '');
    await flush(page);
    assert.deepEqual(await argsOf(page, 'launcher.Authorization.setNickname'), [['Alexe'], ['Alexey'], [null]]);
    assert.deepEqual(await argsOf(page, 'launcher.Authorization.signIn'), []);
    await page.close();
  });

  test('"Регистрация" opens the registration page and submits nothing', async () => {
    const page = await open(false, 'Steve');
    await page.fill(PASS, 'secret');
    await page.click('text=Регистрация');
    await page.waitForFunction(() => window.__fakeHost.callsOf('runtime.BrowserOpenURL').length === 1);
    await flush(page);
    assert.deepEqual(await argsOf(page, 'runtime.BrowserOpenURL'), [['https://site.test/register']]);
    assert.deepEqual(await argsOf(page, 'launcher.Authorization.signIn'), []);
    assert.deepEqual(await slot(page), { shows: 'form', nickname: 'Steve', password: 'secret', submit: true });
    await page.mouse.move(5, 5);
    await finishTransitions(page, 'app-footer');
    assert.equal((await computed(page, SUBMIT, ['background-color']))['background-color'], 'rgb(28, 118, 143)');
    await screenshot(page, 'footer-form-filled', { clip: { x: 0, y: 440, width: 960, height: 100 } });
    await page.close();
  });

  test('a refused sign-in: loading layer while waiting, then "Ошибка авторизации" and the form as it was', async () => {
    const page = await open(false, 'Steve', { 'launcher.Authorization.signIn': { hold: true } });
    await page.fill(PASS, 'wrong');
    await page.click(SUBMIT);
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Authorization.signIn').length === 1);
    await flush(page);
    await finishTransitions(page, 'app-footer');
    assert.deepEqual(await computed(page, '.authorization-form__loading', ['opacity', 'pointer-events', 'cursor']), {
      opacity: '1', 'pointer-events': 'auto', cursor: 'progress',
    });
    assert.deepEqual(await computed(page, '.authorization-form__loading', ['animation-duration', 'animation-timing-function'], '::after'), {
      'animation-duration': '1.5s', 'animation-timing-function': 'ease',
    });
    await screenshot(page, 'footer-form-loading', { clip: { x: 0, y: 440, width: 960, height: 100 } });
    // The layer catches clicks: "Регистрация" under it does nothing.
    await page.mouse.click(...(await page.evaluate(() => {
      const r = document.querySelector('.authorization-form__button--register').getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2];
    })));
    assert.deepEqual(await argsOf(page, 'runtime.BrowserOpenURL'), []);
    await page.evaluate(() => window.__fakeHost.release('launcher.Authorization.signIn', { error: 'Неверный логин или пароль' }));
    assert.deepEqual(await settle(() => card(page), { title: 'Ошибка авторизации', message: 'Неверный логин или пароль', error: false, buttons: ['ОК'] }), {
      title: 'Ошибка авторизации', message: 'Неверный логин или пароль', error: false, buttons: ['ОК'],
    });
    await finishTransitions(page, 'app-footer');
    assert.deepEqual(await computed(page, '.authorization-form__loading', ['opacity', 'pointer-events']), { opacity: '0', 'pointer-events': 'none' });
    assert.deepEqual(await slot(page), { shows: 'form', nickname: 'Steve', password: 'wrong', submit: true });
    const log = (await argsOf(page, 'runtime.Log')).map(([m]) => m);
    assert.ok(log.some((m) => m.includes('Неверный логин или пароль')));
    assert.ok(!log.some((m) => m.includes('wrong')), 'the password is never logged');
    await page.close();
  });

  test('a sign-in that yields no token leaves the form', async () => {
    const page = await open(false, 'Steve', { 'launcher.Authorization.signIn': { value: { authorized: false } } });
    await page.fill(PASS, 'secret');
    await page.click(SUBMIT);
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Authorization.signIn').length === 1);
    await flush(page);
    assert.deepEqual(await slot(page), { shows: 'form', nickname: 'Steve', password: 'secret', submit: true });
    assert.equal(await card(page), null);
    await page.close();
  });
});

describe('profile and the switch', () => {
  test('tokenChanged switches form and profile, each built afresh', async () => {
    const page = await open(false, 'Steve', { 'launcher.Authorization.getUserAvatar': { value: PICTURE } });
    await page.fill(PASS, 'secret');
    const form = await page.evaluateHandle(() => document.querySelector('app-footer-authorization-form'));
    // Signing in: the host keeps the token and raises tokenChanged.
    await page.evaluate(() => window.__fakeHost.emit('tokenChanged', { authorized: true }));
    await flush(page);
    assert.deepEqual(await slot(page), { shows: 'profile', nickname: 'Steve' });
    assert.equal(await form.evaluate((el) => el.isConnected), false);
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Authorization.getUserAvatar').length === 1);
    await page.waitForFunction(() => document.querySelector('.profile__avatar-image')?.complete);
    const img = await page.evaluate(() => {
      const i = document.querySelector('.profile__avatar-image');
      return { src: i.getAttribute('src'), alt: i.alt, draggable: i.draggable, fit: getComputedStyle(i).objectFit, w: i.naturalWidth };
    });
    assert.deepEqual(img, { src: PICTURE, alt: 'Steve', draggable: false, fit: 'cover', w: 2 });
    await screenshot(page, 'footer-profile', { clip: { x: 0, y: 440, width: 960, height: 100 } });
    // A second tokenChanged with a token changes nothing.
    const profile = await page.evaluateHandle(() => document.querySelector('app-footer-profile-component'));
    await page.evaluate(() => window.__fakeHost.emit('tokenChanged', { authorized: true }));
    await flush(page);
    assert.equal(await profile.evaluate((el) => el.isConnected), true);
    // Dropped (for example the start-up check failed): a new form with the nickname and no password.
    await page.evaluate(() => window.__fakeHost.emit('tokenChanged', { authorized: false }));
    await flush(page);
    assert.deepEqual(await slot(page), { shows: 'form', nickname: 'Steve', password: '', submit: false });
    await page.close();
  });

  test('avatar addresses: kept, or made inert with "unsafe:"', async () => {
    const page = await open(true, 'Steve', { 'launcher.Authorization.getUserAvatar': { value: null } });
    await page.waitForSelector('.profile__avatar');
    const cases = [
      ['https://site.test/avatars/steve.png', 'https://site.test/avatars/steve.png'],
      ['/avatars/steve.png', '/avatars/steve.png'],
      ['steve.png?size=48#top', 'steve.png?size=48#top'],
      [PICTURE, PICTURE],
      ['javascript:alert(1)', 'unsafe:javascript:alert(1)'],
      ['JaVaScRiPt:alert(1)', 'unsafe:JaVaScRiPt:alert(1)'],
      [' javascript:alert(1)', 'unsafe: javascript:alert(1)'],
      ['a&b:c', 'unsafe:a&b:c'],
      ['java\tscript:alert(1)', 'unsafe:java\tscript:alert(1)'],
    ];
    for (const [answer, src] of cases) {
      await page.evaluate((a) => window.__fakeHost.setAnswer('launcher.Authorization.getUserAvatar', { value: a }), answer);
      await page.click('.profile__avatar');
      await flush(page);
      const seen = await settle(() => page.evaluate(() => document.querySelector('.profile__avatar-image')?.getAttribute('src') ?? null), src);
      assert.equal(seen, src, JSON.stringify(answer));
      if (src.startsWith('unsafe:') || src === PICTURE) {
        const visibility = src === PICTURE ? 'visible' : 'hidden';
        const shown = await settle(async () => (await computed(page, '.profile__avatar-image', ['visibility'])).visibility, visibility);
        assert.equal(shown, visibility, `an inert address leaves the frame empty: ${JSON.stringify(answer)}`);
      }
    }
    await page.close();
  });

  test('refresh layer: hidden until hovered, tooltip, focusable; spins while refreshing; a failed refresh empties the frame', async () => {
    const page = await open(true, 'Steve', { 'launcher.Authorization.getUserAvatar': { value: PICTURE } });
    await page.waitForSelector('.profile__avatar-image');
    await page.mouse.move(900, 10);
    await finishTransitions(page, 'app-footer');
    const layer = () => computed(page, '.profile__avatar-refresh', ['opacity', 'cursor']);
    assert.deepEqual(await layer(), { opacity: '0', cursor: 'pointer' });
    assert.deepEqual(
      await page.evaluate(() => {
        const l = document.querySelector('.profile__avatar-refresh');
        return [l.title, l.tabIndex, [...l.querySelector('i').classList]];
      }),
      ['Обновить аватар', 0, ['profile__avatar-refresh-icon', 'icon-refresh']],
    );
    await page.hover('.profile__avatar');
    await finishTransitions(page, 'app-footer');
    assert.equal((await layer()).opacity, '1');
    await page.evaluate(() => window.__fakeHost.setAnswer('launcher.Authorization.getUserAvatar', { hold: true }));
    await page.click('.profile__avatar');
    await page.click('.profile__avatar');
    await page.mouse.move(900, 10);
    await flush(page);
    await finishTransitions(page, 'app-footer');
    assert.equal((await layer()).opacity, '1', 'visible while refreshing, even without the pointer');
    assert.ok(await page.evaluate(() => document.querySelector('.profile__avatar-refresh i').classList.contains('animate-spin')));
    // The first answer stops the glyph; the last one decides the picture.
    await page.evaluate((p) => window.__fakeHost.release('launcher.Authorization.getUserAvatar', { value: p }), PICTURE);
    await flush(page);
    assert.equal(await page.evaluate(() => document.querySelector('.profile__avatar-refresh i').classList.contains('animate-spin')), false);
    await page.evaluate(() => window.__fakeHost.release('launcher.Authorization.getUserAvatar', { value: null }));
    await flush(page);
    assert.equal(await page.evaluate(() => document.querySelector('.profile__avatar-image')), null);
    await page.close();
  });

  test('sign-out asks first: "Нет" keeps the profile, "Да" signs out and the form comes back', async () => {
    const page = await open(true, 'Steve', { 'launcher.Authorization.logout': { hold: true } });
    await page.waitForSelector('.profile__logout-button');
    assert.equal(await page.evaluate(() => document.querySelector('.profile__logout').title), 'Выход');
    await page.click('.profile__logout-button');
    await flush(page);
    assert.deepEqual(await card(page), { title: 'Подтвердите действие', message: 'Вы действительно хотите выйти?', error: false, buttons: ['Да', 'Нет'] });
    await presses(page, 'Нет');
    await flush(page);
    assert.equal(await card(page), null);
    assert.deepEqual(await argsOf(page, 'launcher.Authorization.logout'), []);
    assert.deepEqual(await slot(page), { shows: 'profile', nickname: 'Steve' });
    await page.click('.profile__logout-button');
    await presses(page, 'Да');
    await page.waitForFunction(() => window.__fakeHost.callsOf('launcher.Authorization.logout').length === 1);
    await page.evaluate(() => window.__fakeHost.emit('tokenChanged', { authorized: false }));
    await page.evaluate(() => window.__fakeHost.release('launcher.Authorization.logout', { value: null }));
    await flush(page);
    assert.equal(await card(page), null);
    assert.deepEqual(await slot(page), { shows: 'form', nickname: 'Steve', password: '', submit: false });
    await page.close();
  });
});
