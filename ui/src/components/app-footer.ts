import { html } from 'lit';

import { AuthorizationStateStore } from '../services/authorization-state';
import { LightElement } from './light-element';
import './app-footer-authorization-form';
import './app-footer-launch-button';
import './app-footer-profile';

/** The bottom bar: the session (profile or sign-in form) on the left, the launch button on the right. */
export class Footer extends LightElement {
  static override properties = { isAuthorized: { state: true }, sessionKnown: { state: true } };

  readonly authorization = AuthorizationStateStore.getInstance();
  isAuthorized = false;
  private sessionKnown = false;
  private unsubscribe: (() => void) | null = null;

  override connectedCallback(): void {
    super.connectedCallback();
    this.isAuthorized = this.authorization.authorized;
    this.unsubscribe = this.authorization.subscribe(() => {
      this.isAuthorized = this.authorization.authorized;
    });
    // Nothing is shown until the host's session is known, so the form starts with the stored nickname.
    void this.authorization.ready.then(() => {
      this.isAuthorized = this.authorization.authorized;
      this.sessionKnown = true;
    });
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  private renderSession() {
    // Different templates: each switch drops one component and builds the other afresh.
    return this.isAuthorized
      ? html`<div class="footer__session"><app-footer-profile-component></app-footer-profile-component></div>`
      : html`<div class="footer__session"><app-footer-authorization-form></app-footer-authorization-form></div>`;
  }

  protected override render() {
    // The session is read first, then the launch button is built (and starts the update check).
    if (!this.sessionKnown) return html`<footer class="footer"></footer>`;
    return html`<footer class="footer">
      ${this.renderSession()}
      <app-footer-launch-button></app-footer-launch-button>
    </footer>`;
  }
}

customElements.define('app-footer', Footer);
