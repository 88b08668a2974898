import { html, nothing } from 'lit';

import { NotificationsService } from '../services/notifications';
import { LightElement } from './light-element';
import './app-notifications-notification';

/** The modal layer over the whole window; shows the newest notification while the queue is not empty. */
export class NotificationsOverlay extends LightElement {
  readonly notificationsService = NotificationsService.getInstance();
  private unsubscribe: (() => void) | null = null;

  override connectedCallback(): void {
    super.connectedCallback();
    this.unsubscribe = this.notificationsService.subscribe(() => this.requestUpdate());
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  protected override render() {
    if (!this.notificationsService.hasNotifications()) return nothing;
    return html`<div class="notifications">
      <div class="notifications__wrapper">
        <app-notifications-notification .notification=${this.notificationsService.getLast()}></app-notifications-notification>
      </div>
    </div>`;
  }
}

customElements.define('app-notifications', NotificationsOverlay);
