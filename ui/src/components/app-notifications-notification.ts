import { html, nothing } from 'lit';

import { logFailure } from '../services/log';
import {
  ActionType,
  type Notification,
  type NotificationAction,
  type NotificationCardHandle,
  NotificationsService,
  NotificationType,
} from '../services/notifications';
import { LightElement } from './light-element';

/** One notification as a card: title, close button, body, action buttons. */
export class NotificationCard extends LightElement implements NotificationCardHandle {
  static override properties = { notification: { attribute: false } };

  notification: Notification | null = null;
  readonly notificationType = NotificationType;
  readonly actionType = ActionType;

  // The card's remove takes its notification off the queue; it never detaches the element.
  // (Lit only ever detaches the overlay's wrapper around the card.)
  override remove(): void {
    if (this.notification) NotificationsService.getInstance().remove(this.notification);
  }

  private runAction(action: NotificationAction): void {
    // A failing callback leaves the card where it is.
    try {
      const result: unknown = action.callback(this);
      if (result instanceof Promise) result.catch((err: unknown) => logFailure(action.title, err));
    } catch (err) {
      logFailure(action.title, err);
    }
  }

  private renderContent(n: Notification) {
    if (n.type === this.notificationType.error) {
      return html`<div class="notification__content">
        Во время работы лаунчера возникла ошибка. Текст ошибки:
        <pre class="notification__error">${n.message}</pre>
        Скопируйте текст ошибки и направьте его разработчику лаунчера, для решения проблемы.
      </div>`;
    }
    return html`<div class="notification__content"><div class="notification__message">${n.message}</div></div>`;
  }

  protected override render() {
    const n = this.notification;
    if (!n) return nothing;
    return html`<div class="notification" role="dialog" aria-modal="true">
      <div class="notification__header">
        <span class="notification__title">${n.title}</span>
        <button class="notification__close-button" type="button" aria-label="Закрыть" @click=${() => this.remove()}>
          <i class="icon-close" aria-hidden="true"></i>
        </button>
      </div>
      ${this.renderContent(n)}
      <div class="notification__footer">
        ${(n.actions ?? []).map(
          (a) =>
            html`<button
              class="notification__action-button"
              type="button"
              data-type=${a.type}
              @click=${() => this.runAction(a)}
            >
              ${a.title}
            </button>`,
        )}
      </div>
    </div>`;
  }
}

customElements.define('app-notifications-notification', NotificationCard);
