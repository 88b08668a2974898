import { html } from 'lit';

import { LightElement } from './light-element';

/** The loading bar: an orange segment running across, without end. */
export class Preloader extends LightElement {
  protected override render() {
    return html`<div class="preloader"><div class="preloader__bar"></div></div>`;
  }
}

customElements.define('app-preloader', Preloader);
