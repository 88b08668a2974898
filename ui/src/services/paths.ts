// Path helpers that behave exactly as the launcher core's: plain text work, nothing resolved.

/** Every backslash becomes a forward slash; nothing else changes. */
export function toForwardSlashes(path: string): string {
  return path.replaceAll('\\', '/');
}

/** The segments as they are, one forward slash between neighbours; nothing trimmed or collapsed. */
export function joinPath(...segments: string[]): string {
  return segments.join('/');
}
