import { html } from 'lit';

import { LightElement } from './light-element';

/** The bottom bar: session controls on the left, the launch button on the right (they come with the footer work). */
export class Footer extends LightElement {
  protected override render() {
    return html`<footer class="footer"></footer>`;
  }
}

customElements.define('app-footer', Footer);
