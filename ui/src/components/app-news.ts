import { LightElement } from './light-element';

/** The news screen (route "news"): built anew at every visit. Its posts come with the news work. */
export class NewsScreen extends LightElement {}

customElements.define('app-news', NewsScreen);
