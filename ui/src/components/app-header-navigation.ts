import { html } from 'lit';

import { appRouter } from '../services/routes';
import { LightElement } from './light-element';

export interface NavigationLink {
  route: string;
  label: string;
}

export const navigationLinks: readonly NavigationLink[] = [
  { route: 'news', label: 'Новости' },
  { route: 'settings', label: 'Настройки' },
];

/** The links between the screens, with "/" between neighbours. */
export class HeaderNavigation extends LightElement {
  private unsubscribe: (() => void) | null = null;

  override connectedCallback(): void {
    super.connectedCallback();
    this.unsubscribe = appRouter.subscribe(() => this.requestUpdate());
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  private follow(event: MouseEvent, link: NavigationLink): void {
    event.preventDefault();
    appRouter.navigate(link.route);
  }

  protected override render() {
    return html`<nav class="navigation">
      ${navigationLinks.map(
        (link, i) =>
          html`${i > 0 ? html`<span class="navigation__separator">/</span>` : null}<a
              class="navigation__link ${appRouter.isActive(link.route) ? 'navigation__link--active' : ''}"
              href="#/${link.route}"
              @click=${(e: MouseEvent) => this.follow(e, link)}
              >${` ${link.label} `}</a
            >`,
      )}
    </nav>`;
  }
}

customElements.define('app-header-navigation', HeaderNavigation);
