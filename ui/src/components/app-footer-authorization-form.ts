import { html } from 'lit';
import { live } from 'lit/directives/live.js';

import { launcher, runtime } from '../bridge';
import { AuthorizationStateStore } from '../services/authorization-state';
import { failureText, logFailure } from '../services/log';
import { NotificationsService } from '../services/notifications';
import { LightElement } from './light-element';

// These two keep the letter й decomposed (и + U+0306), as the launcher has always shown them.
const SIGN_IN = 'Вои\u0306ти';
const NICKNAME = 'Никнеи\u0306м';

/** Nickname and password, "Войти" and "Регистрация". The nickname also names the player offline. */
export class FooterAuthorizationForm extends LightElement {
  static override properties = {
    nickname: { state: true },
    password: { state: true },
    isLoading: { state: true },
  };

  readonly authorization = AuthorizationStateStore.getInstance();
  readonly notifications = NotificationsService.getInstance();

  nickname = '';
  password = '';
  isLoading = false;

  override connectedCallback(): void {
    super.connectedCallback();
    this.nickname = this.authorization.nickname ?? '';
  }

  /** Required means a non-empty text; spaces count as filled. */
  get isValid(): boolean {
    return this.nickname !== '' && this.password !== '';
  }

  private nicknameInput(event: Event): void {
    this.nickname = (event.target as HTMLInputElement).value;
    this.authorization.setNickname(this.nickname).catch((err: unknown) => logFailure('nickname', err));
  }

  private passwordInput(event: Event): void {
    this.password = (event.target as HTMLInputElement).value;
  }

  async authorizationFormSubmit(event?: Event): Promise<void> {
    event?.preventDefault();
    if (!this.isValid || this.isLoading) return;
    this.isLoading = true;
    try {
      // The host keeps the token; tokenChanged then swaps this form for the profile.
      await this.authorization.signIn(this.nickname, this.password);
    } catch (err) {
      logFailure('sign-in', err);
      this.notifications.notify(failureText(err), 'Ошибка авторизации');
    } finally {
      this.isLoading = false;
    }
  }

  async registrationClick(): Promise<void> {
    try {
      const config = await launcher.Config.get();
      await runtime.BrowserOpenURL(config.registerUrl);
    } catch (err) {
      logFailure('registration page', err);
    }
  }

  protected override render() {
    return html`<form class="authorization-form" novalidate @submit=${(e: Event) => this.authorizationFormSubmit(e)}>
      <div class="authorization-form__fields">
        <input
          class="authorization-form__input"
          type="text"
          name="nickname"
          placeholder=${NICKNAME}
          autocomplete="username"
          required
          .value=${live(this.nickname)}
          @input=${(e: Event) => this.nicknameInput(e)}
        />
        <input
          class="authorization-form__input"
          type="password"
          name="password"
          placeholder="Пароль"
          autocomplete="current-password"
          required
          .value=${live(this.password)}
          @input=${(e: Event) => this.passwordInput(e)}
        />
      </div>
      <div class="authorization-form__buttons">
        <button class="authorization-form__button authorization-form__button--submit" type="submit" ?disabled=${!this.isValid}>
          ${SIGN_IN}
        </button>
        <button class="authorization-form__button authorization-form__button--register" type="button" @click=${() => this.registrationClick()}>
          Регистрация
        </button>
      </div>
      <div class="authorization-form__loading${this.isLoading ? ' authorization-form__loading--active' : ''}"></div>
    </form>`;
  }
}

customElements.define('app-footer-authorization-form', FooterAuthorizationForm);
