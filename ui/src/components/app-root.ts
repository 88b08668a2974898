import { html } from 'lit';

import { App, launcher, runtime } from '../bridge';
import { ActionType, NotificationsService } from '../services/notifications';
import { getOsType } from '../services/platform';
import { appRouter } from '../services/routes';
import { LightElement } from './light-element';
import './app-addons';
import './app-footer';
import './app-header';
import './app-news';
import './app-notifications';
import './app-settings';

/** Opens the new launcher's download for this platform in the browser, then quits. */
export async function downloadLauncherUpdate(): Promise<void> {
  const platform = await getOsType();
  const links = (await launcher.Config.get()).getLauncherDownloadLink;
  await runtime.BrowserOpenURL(platform === 'linux' ? links.linux : links.windows);
  await App.Exit();
}

export function raiseLauncherUpdateOffer(): void {
  NotificationsService.getInstance().notify('Вы можете загрузить свежую версию лаунчера', 'Доступно обновление лаунчера', [
    { title: 'Скачать обновление', type: ActionType.primary, callback: () => downloadLauncherUpdate() },
    { title: 'Напомнить позже', type: ActionType.secondary, callback: (card) => card.remove() },
  ]);
}

let launcherVersionChecked = false;

/** The shell: header, the current route's screen, footer, and the notification overlay over all of them. */
export class AppRoot extends LightElement {
  private unsubscribe: (() => void) | null = null;

  override connectedCallback(): void {
    super.connectedCallback();
    this.unsubscribe = appRouter.subscribe(() => this.requestUpdate());
    appRouter.start();
    if (!launcherVersionChecked) {
      launcherVersionChecked = true;
      launcher.LauncherUpdater.checkLauncherVersion().then(
        (newer) => {
          if (newer === true) raiseLauncherUpdateOffer();
        },
        () => {},
      );
    }
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.unsubscribe?.();
    this.unsubscribe = null;
    appRouter.stop();
  }

  private renderScreen() {
    switch (appRouter.currentPath) {
      case 'news':
        return html`<app-news></app-news>`;
      case 'settings':
        return html`<app-settings></app-settings>`;
      case 'addons':
        return html`<app-addons></app-addons>`;
      default:
        return null;
    }
  }

  protected override render() {
    return html`<app-header></app-header>
      <main class="app__content">${this.renderScreen()}</main>
      <app-footer></app-footer>
      <app-notifications></app-notifications>`;
  }
}

customElements.define('app-root', AppRoot);
