// The text of generated PDF documents, written with the writer's standard fonts: what those fonts
// cannot show becomes "?", a few look-alikes their plain form.
const KEPT = new Set(['Œ', 'œ', '–', '—', '‘', '’', '‚', '“', '”', '„', '•', '…', '€']);

export function sanitise_pdf_text(text: string): string {
  let out = '';
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if (c >= 0x2010 && c <= 0x2012) out += '-';
    else if (c === 0xa0 || c === 0x202f) out += ' ';
    else if (ch === '\n' || ch === '\t' || (c >= 0x20 && c <= 0xff) || KEPT.has(ch)) out += ch;
    else out += '?';
  }
  return out;
}
