import { LitElement } from 'lit';

/** Renders into the element itself, so the global stylesheet applies. */
export class LightElement extends LitElement {
  protected override createRenderRoot(): HTMLElement {
    return this;
  }
}
