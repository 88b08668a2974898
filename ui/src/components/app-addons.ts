import { html } from 'lit';

import { LightElement } from './light-element';

/** Placeholder screen; no control leads here. */
export class AddonsScreen extends LightElement {
  protected override render() {
    return html`<p>addons works!</p>`;
  }
}

customElements.define('app-addons', AddonsScreen);
