// What a news post may carry: an allow-list of elements and attributes. Everything else is
// dropped (script, style and template with their content), addresses that fail the address
// check are kept but made inert with "unsafe:".
import DOMPurify, { type Config } from 'dompurify';

import { isSafeUrl } from './url-check';

export const ALLOWED_TAGS = [
  'a', 'abbr', 'acronym', 'address', 'area', 'article', 'aside', 'audio', 'b', 'bdi', 'bdo', 'big', 'blockquote', 'br',
  'caption', 'center', 'cite', 'code', 'col', 'colgroup', 'dd', 'del', 'details', 'dfn', 'dialog', 'dir', 'div', 'dl',
  'dt', 'em', 'figcaption', 'figure', 'font', 'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr',
  'i', 'img', 'ins', 'kbd', 'label', 'li', 'main', 'map', 'mark', 'menu', 'nav', 'ol', 'p', 'picture', 'pre', 'q', 'rp',
  'rt', 'ruby', 's', 'samp', 'section', 'small', 'source', 'span', 'strike', 'strong', 'sub', 'summary', 'sup', 'table',
  'tbody', 'td', 'tfoot', 'th', 'thead', 'time', 'tr', 'track', 'tt', 'u', 'ul', 'var', 'video', 'wbr',
];

const PLAIN_ATTR = [
  'abbr', 'accesskey', 'align', 'alt', 'autoplay', 'axis', 'bgcolor', 'border', 'cellpadding', 'cellspacing', 'class',
  'clear', 'color', 'cols', 'colspan', 'compact', 'controls', 'coords', 'datetime', 'default', 'dir', 'download', 'face',
  'headers', 'height', 'hidden', 'hreflang', 'hspace', 'ismap', 'itemscope', 'itemprop', 'kind', 'label', 'lang',
  'language', 'loop', 'media', 'muted', 'nohref', 'nowrap', 'open', 'preload', 'rel', 'rev', 'role', 'rows', 'rowspan',
  'rules', 'scope', 'scrolling', 'shape', 'size', 'sizes', 'span', 'srclang', 'srcset', 'start', 'summary', 'tabindex',
  'target', 'title', 'translate', 'type', 'usemap', 'valign', 'value', 'vspace', 'width',
];

/** The states and properties of WAI-ARIA 1.1. */
export const ARIA_ATTR = [
  'aria-activedescendant', 'aria-atomic', 'aria-autocomplete', 'aria-busy', 'aria-checked', 'aria-colcount',
  'aria-colindex', 'aria-colspan', 'aria-controls', 'aria-current', 'aria-describedby', 'aria-details', 'aria-disabled',
  'aria-dropeffect', 'aria-errormessage', 'aria-expanded', 'aria-flowto', 'aria-grabbed', 'aria-haspopup',
  'aria-hidden', 'aria-invalid', 'aria-keyshortcuts', 'aria-label', 'aria-labelledby', 'aria-level', 'aria-live',
  'aria-modal', 'aria-multiline', 'aria-multiselectable', 'aria-orientation', 'aria-owns', 'aria-placeholder',
  'aria-posinset', 'aria-pressed', 'aria-readonly', 'aria-relevant', 'aria-required', 'aria-roledescription',
  'aria-rowcount', 'aria-rowindex', 'aria-rowspan', 'aria-selected', 'aria-setsize', 'aria-sort', 'aria-valuemax',
  'aria-valuemin', 'aria-valuenow', 'aria-valuetext',
];

/** Attributes that hold an address and so pass the address check. */
export const URL_ATTR = ['background', 'cite', 'href', 'itemtype', 'longdesc', 'poster', 'src', 'xlink:href'];

export const ALLOWED_ATTR = [...PLAIN_ATTR, ...ARIA_ATTR, ...URL_ATTR];

const URL_ATTR_SET = new Set(URL_ATTR);

const CONFIG: Config & { RETURN_DOM_FRAGMENT: true } = {
  ALLOWED_TAGS,
  ALLOWED_ATTR,
  // Only the listed aria attributes, and no data-*.
  ALLOW_ARIA_ATTR: false,
  ALLOW_DATA_ATTR: false,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  // Everything but the address attributes is kept as it is.
  ADD_URI_SAFE_ATTR: [...PLAIN_ATTR, ...ARIA_ATTR],
  // Failing addresses already carry "unsafe:" (see the hook), which this accepts as a scheme.
  ALLOWED_URI_REGEXP: /^(?!javascript:)(?:[a-z0-9+.-]+:|[^&:/?#]*(?:[/?#]|$))/i,
  FORBID_CONTENTS: ['script', 'style', 'template'],
  KEEP_CONTENT: true,
  RETURN_DOM_FRAGMENT: true,
};

export const UNSTABLE_HTML = 'Failed to sanitize html because the input is unstable';

const purifier = DOMPurify(window);
purifier.addHook('uponSanitizeAttribute', (node, data) => {
  if (!URL_ATTR_SET.has(data.attrName)) return;
  // The check works on the value as written, before any trimming.
  const raw = (node as Element).getAttribute(data.attrName) ?? data.attrValue;
  if (!isSafeUrl(raw)) data.attrValue = `unsafe:${raw}`;
});

// Markup that changes each time it is parsed and written again is refused outright.
function stableMarkup(html: string): string {
  const doc = document.implementation.createHTMLDocument('');
  let current = html;
  for (let round = 0; round < 5; round++) {
    doc.body.innerHTML = current;
    const next = doc.body.innerHTML;
    if (next === current) return current;
    current = next;
  }
  throw new Error(UNSTABLE_HTML);
}

/** The post's content as inert nodes; throws when it cannot be made safe. */
export function sanitizeNewsHtml(html: string): DocumentFragment {
  const fragment: DocumentFragment | null = purifier.sanitize(stableMarkup(html), CONFIG);
  if (!fragment) throw new Error('the post could not be sanitised');
  return fragment;
}

/** dd.mm.yyyy in local time; empty when the post has no readable date. */
export function formatPostDate(createdAt: unknown): string {
  if (typeof createdAt !== 'number' || !Number.isFinite(createdAt)) return '';
  const d = new Date(createdAt);
  const year = d.getFullYear();
  if (Number.isNaN(year)) return '';
  const two = (n: number) => String(n).padStart(2, '0');
  const yyyy = year < 0 ? `-${String(-year).padStart(4, '0')}` : String(year).padStart(4, '0');
  return `${two(d.getDate())}.${two(d.getMonth() + 1)}.${yyyy}`;
}
