// Just enough of the TrueType format to check the icon font: metrics, cmap, advances, outlines.
export function readTtf(buf) {
  const tables = {};
  const count = buf.readUInt16BE(4);
  for (let i = 0; i < count; i++) {
    const rec = 12 + 16 * i;
    tables[buf.toString('latin1', rec, rec + 4)] = { offset: buf.readUInt32BE(rec + 8), length: buf.readUInt32BE(rec + 12) };
  }
  const t = (tag) => {
    if (!tables[tag]) throw new Error(`no ${tag} table`);
    return tables[tag].offset;
  };
  const head = t('head');
  const hhea = t('hhea');
  const unitsPerEm = buf.readUInt16BE(head + 18);
  const longLoca = buf.readInt16BE(head + 50) === 1;
  const ascent = buf.readInt16BE(hhea + 4);
  const descent = buf.readInt16BE(hhea + 6);
  const numberOfHMetrics = buf.readUInt16BE(hhea + 34);
  const numGlyphs = buf.readUInt16BE(t('maxp') + 4);

  const advance = (gid) => buf.readUInt16BE(t('hmtx') + 4 * Math.min(gid, numberOfHMetrics - 1));
  const loca = (gid) => (longLoca ? buf.readUInt32BE(t('loca') + 4 * gid) : 2 * buf.readUInt16BE(t('loca') + 2 * gid));
  const outlineBytes = (gid) => loca(gid + 1) - loca(gid);

  // cmap format 4 (Windows, Unicode BMP)
  const cmap = t('cmap');
  let sub = null;
  for (let i = 0; i < buf.readUInt16BE(cmap + 2); i++) {
    const rec = cmap + 4 + 8 * i;
    const off = cmap + buf.readUInt32BE(rec + 4);
    if (buf.readUInt16BE(rec) === 3 && buf.readUInt16BE(rec + 2) === 1 && buf.readUInt16BE(off) === 4) sub = off;
  }
  if (sub === null) throw new Error('no format 4 cmap');
  const segX2 = buf.readUInt16BE(sub + 6);
  const ends = sub + 14;
  const starts = ends + segX2 + 2;
  const deltas = starts + segX2;
  const rangeOffsets = deltas + segX2;
  const glyphOf = (cp) => {
    for (let i = 0; i < segX2 / 2; i++) {
      const end = buf.readUInt16BE(ends + 2 * i);
      if (cp > end) continue;
      const start = buf.readUInt16BE(starts + 2 * i);
      if (cp < start) return 0;
      const delta = buf.readInt16BE(deltas + 2 * i);
      const ro = buf.readUInt16BE(rangeOffsets + 2 * i);
      if (ro === 0) return (cp + delta) & 0xffff;
      const g = buf.readUInt16BE(rangeOffsets + 2 * i + ro + 2 * (cp - start));
      return g === 0 ? 0 : (g + delta) & 0xffff;
    }
    return 0;
  };
  return { unitsPerEm, ascent, descent, numGlyphs, glyphOf, advance, outlineBytes };
}
