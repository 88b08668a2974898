import { html } from 'lit';
import { styleMap } from 'lit/directives/style-map.js';

import { App, launcher } from '../bridge';
import { AuthorizationStateStore } from '../services/authorization-state';
import { failureText, logFailure } from '../services/log';
import { NotificationsService } from '../services/notifications';
import { UpdaterStateStore } from '../services/updater-state';
import { LightElement } from './light-element';

export const EXIT_DELAY_MS = 1000;

const LABEL_UPDATING = ' Обновление ';
const LABEL_UPDATE_AND_PLAY = ' Обновить и играть ';
const LABEL_PLAY = ' Играть ';
const OFFLINE = 'оффлайн';

/** Brings the client up to date and starts the game; quits the launcher once the game runs. */
export class FooterLaunchButton extends LightElement {
  static override properties = {
    disabled: { state: true },
    updateStatus: { state: true },
    token: { state: true },
  };

  readonly updater = UpdaterStateStore.getInstance();
  readonly authorization = AuthorizationStateStore.getInstance();
  readonly notifications = NotificationsService.getInstance();

  disabled = true;
  updateStatus = 0;
  /** Whether a session token is held; only its presence matters here. */
  token = false;
  // A launch is being prepared: further clicks are ignored without changing the look.
  private launching = false;
  private readonly unsubscribers: (() => void)[] = [];

  override connectedCallback(): void {
    super.connectedCallback();
    this.token = this.authorization.authorized;
    this.unsubscribers.push(
      this.updater.onStatus((percent) => {
        this.updateStatus = percent;
      }),
      this.authorization.subscribe(() => {
        this.token = this.authorization.authorized;
      }),
      this.updater.subscribe(() => this.requestUpdate()),
    );
    this.updater.checkUpdateAvailable().then(
      () => (this.disabled = false),
      () => (this.disabled = false),
    );
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    for (const off of this.unsubscribers.splice(0)) off();
  }

  get isUpdateMode(): boolean {
    return this.updater.updateAvailable || this.updater.updateInProcess;
  }

  get refusesClicks(): boolean {
    return this.disabled || (this.isUpdateMode && this.updater.updateInProcess);
  }

  private onClick(): void {
    if (this.refusesClicks || this.launching) return;
    if (this.isUpdateMode) void this.updateAndPlay();
    else void this.play();
  }

  async play(): Promise<void> {
    this.launching = true;
    try {
      await launcher.Launch.launch();
    } catch (err) {
      logFailure('launch', err);
      this.notifications.notify(failureText(err), 'Ошибка запуска игры');
      this.launching = false;
      return;
    }
    this.disabled = true;
    setTimeout(() => {
      App.Exit().catch((err: unknown) => logFailure('exit', err));
    }, EXIT_DELAY_MS);
  }

  async updateAndPlay(): Promise<void> {
    this.launching = true;
    try {
      await this.updater.update();
    } catch (err) {
      logFailure('update', err);
      this.notifications.error(failureText(err), 'В процессе обновления клиента произошла ошибка');
    }
    await this.play();
  }

  private renderUpdateMode() {
    const updating = this.updater.updateInProcess;
    const label = updating ? LABEL_UPDATING : LABEL_UPDATE_AND_PLAY;
    const offline = !updating && !this.token;
    return html`<div class="launch-button__status" style=${styleMap({ width: `${this.updateStatus}%` })}></div>
      <div class="launch-button__content"
        ><i class="launch-button__icon icon-refresh${updating ? ' animate-spin' : ''}"></i><span class="launch-button__label"
          >${label}${offline ? OFFLINE : ''}</span
        ></div
      >`;
  }

  private renderPlayMode() {
    return html`<i class="launch-button__icon icon-play"></i><span class="launch-button__label"
        >${LABEL_PLAY}${this.token ? '' : OFFLINE}</span
      >`;
  }

  protected override render() {
    const update = this.isUpdateMode;
    return html`<button
      class="launch-button ${update ? 'launch-button--update' : 'launch-button--play'}"
      type="button"
      ?disabled=${this.refusesClicks}
      @click=${() => this.onClick()}
    >
      ${update ? this.renderUpdateMode() : this.renderPlayMode()}
    </button>`;
  }
}

customElements.define('app-footer-launch-button', FooterLaunchButton);
