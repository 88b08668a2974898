import { html } from 'lit';

import { launcher, type NewsPost } from '../bridge';
import { failureText } from '../services/log';
import { LightElement } from './light-element';
import './app-news-post';
import './app-preloader';

/** The news screen (route "news"): built anew, and the news fetched anew, at every visit. */
export class NewsScreen extends LightElement {
  static override properties = { posts: { state: true }, error: { state: true } };

  posts: NewsPost[] = [];
  error: { message: string } | null = null;

  override connectedCallback(): void {
    super.connectedCallback();
    launcher.News.getAll().then(
      (posts) => {
        this.posts = Array.isArray(posts) ? posts.filter((p) => !!p && typeof p === 'object') : [];
      },
      (err: unknown) => {
        this.error = { message: failureText(err) };
      },
    );
  }

  protected override render() {
    if (this.posts.length > 0) {
      return html`<div class="news news__posts">
        ${this.posts.map((post) => html`<app-news-post .post=${post}></app-news-post>`)}
      </div>`;
    }
    if (this.error) {
      return html`<div class="news news__error">Невозможно получить новости<br /><code>${this.error.message}</code></div>`;
    }
    return html`<div class="news"><app-preloader></app-preloader></div>`;
  }
}

customElements.define('app-news', NewsScreen);
