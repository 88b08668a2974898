import { html } from 'lit';

import { launcher, runtime } from '../bridge';
import { logFailure } from '../services/log';
import { LightElement } from './light-element';
import './app-header-navigation';

/** The top bar: brand on the left, navigation on the right. */
export class Header extends LightElement {
  /** Opens the project's site in the system browser; no control calls it. */
  async openWebsite(): Promise<void> {
    try {
      const config = await launcher.Config.get();
      await runtime.BrowserOpenURL(config.websiteUrl);
    } catch (err) {
      logFailure('openWebsite', err);
    }
  }

  protected override render() {
    return html`<header class="header">
      <div class="header__brand" title="Сайт проекта">
        <img class="header__logo" src="/assets/resources/logo.png" alt="Emberfold" width="48" height="52" draggable="false" />
        <h1 class="header__title">
          <span class="header__name">Emberfold</span>
          <span class="header__tagline">Сервер minecraft за туманной рекой</span>
        </h1>
      </div>
      <app-header-navigation></app-header-navigation>
    </header>`;
  }
}

customElements.define('app-header', Header);
