import { html, nothing } from 'lit';

import { AuthorizationStateStore } from '../services/authorization-state';
import { ActionType, NotificationsService } from '../services/notifications';
import { sanitizeUrl } from '../services/url-check';
import { LightElement } from './light-element';

/** The signed-in player: avatar (click to fetch it again), nickname, sign-out. */
export class FooterProfile extends LightElement {
  static override properties = {
    avatar: { state: true },
    isAvatarRefreshing: { state: true },
    avatarFailed: { state: true },
  };

  readonly authorization = AuthorizationStateStore.getInstance();
  readonly notifications = NotificationsService.getInstance();

  nickname: string | null = null;
  avatar: string | null = null;
  isAvatarRefreshing = false;
  // An address that does not load leaves the frame empty rather than a broken-image mark.
  private avatarFailed = false;

  override connectedCallback(): void {
    super.connectedCallback();
    this.nickname = this.authorization.nickname;
    void this.loadAvatar();
  }

  private async loadAvatar(): Promise<void> {
    let avatar: string | null = null;
    try {
      const answer = await this.authorization.getUserAvatar();
      avatar = typeof answer === 'string' && answer !== '' ? answer : null;
    } catch {
      // The host logs the failure; the frame stays empty.
    }
    // The same address is not fetched again by the page, so its last outcome stands.
    if (avatar !== this.avatar) this.avatarFailed = false;
    this.avatar = avatar;
  }

  async refreshAvatarClick(): Promise<void> {
    this.isAvatarRefreshing = true;
    try {
      await this.loadAvatar();
    } finally {
      this.isAvatarRefreshing = false;
    }
  }

  logoutClick(): void {
    this.notifications.notify('Вы действительно хотите выйти?', 'Подтвердите действие', [
      {
        title: 'Да',
        type: ActionType.primary,
        callback: async (card) => {
          try {
            await this.authorization.logout();
          } finally {
            card.remove();
          }
        },
      },
      { title: 'Нет', type: ActionType.secondary, callback: (card) => card.remove() },
    ]);
  }

  private renderImage() {
    if (this.avatar === null) return nothing;
    return html`<img
      class="profile__avatar-image${this.avatarFailed ? ' profile__avatar-image--failed' : ''}"
      src=${sanitizeUrl(this.avatar)}
      alt=${this.nickname ?? ''}
      draggable="false"
      @error=${() => (this.avatarFailed = true)}
      @load=${() => (this.avatarFailed = false)}
    />`;
  }

  protected override render() {
    return html`<div class="profile">
      <div class="profile__avatar" @click=${() => this.refreshAvatarClick()}>
        ${this.renderImage()}
        <div class="profile__avatar-refresh${this.isAvatarRefreshing ? ' profile__avatar-refresh--active' : ''}" tabindex="0" title="Обновить аватар">
          <i class="profile__avatar-refresh-icon icon-refresh${this.isAvatarRefreshing ? ' animate-spin' : ''}"></i>
        </div>
      </div>
      <span class="profile__nickname">${this.nickname}</span>
      <span class="profile__logout" title="Выход">
        <button class="profile__logout-button" type="button" aria-label="Выход" @click=${() => this.logoutClick()}>
          <i class="icon-close"></i>
        </button>
      </span>
    </div>`;
  }
}

customElements.define('app-footer-profile-component', FooterProfile);
