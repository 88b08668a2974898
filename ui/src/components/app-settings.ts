import { LightElement } from './light-element';

/** The settings screen (route "settings"): built anew at every visit. Its form comes with the settings work. */
export class SettingsScreen extends LightElement {}

customElements.define('app-settings', SettingsScreen);
