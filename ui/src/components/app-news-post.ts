import { html } from 'lit';

import type { NewsPost } from '../bridge';
import { runtime } from '../bridge';
import { logFailure } from '../services/log';
import { formatPostDate, sanitizeNewsHtml } from '../services/news-content';
import { LightElement } from './light-element';

/** One post: the date badge above the post's sanitised HTML. Links open in the system browser. */
export class NewsPostView extends LightElement {
  static override properties = { post: { attribute: false } };

  post: NewsPost | null = null;

  get postContent(): HTMLElement | null {
    return this.querySelector('.post__content');
  }

  protected override firstUpdated(): void {
    const content = this.postContent;
    if (!content || !this.post) return;
    try {
      content.append(sanitizeNewsHtml(typeof this.post.content === 'string' ? this.post.content : ''));
    } catch (err) {
      // A post that cannot be made safe shows no content; the rest of the list stays.
      logFailure('news post', err);
      content.replaceChildren();
      return;
    }
    for (const link of content.querySelectorAll<HTMLAnchorElement | HTMLAreaElement>('a, area')) {
      link.addEventListener('click', (event) => this.openLink(event, link));
    }
  }

  private openLink(event: Event, link: HTMLAnchorElement | HTMLAreaElement): void {
    event.preventDefault();
    event.stopImmediatePropagation();
    const href = link.getAttribute('href');
    if (href === null) return;
    let url: string;
    try {
      url = new URL(href, document.baseURI).href;
    } catch (err) {
      logFailure('news link', err);
      return;
    }
    runtime.BrowserOpenURL(url).catch((err: unknown) => logFailure('news link', err));
  }

  protected override render() {
    return html`<article class="post">
      <span class="post__date">${formatPostDate(this.post?.createdAt)}</span>
      <div class="post__content"></div>
    </article>`;
  }
}

customElements.define('app-news-post', NewsPostView);
