// French renderings shared by the screens: sizes, dates, plurals.

/** Ko below 1 Mio (at least 1), Mo below 1 Gio, else Go with one decimal and a decimal comma. */
export function format_size(bytes: number): string {
  if (bytes < 1_048_576) return `${Math.max(1, Math.round(bytes / 1024))}\u00a0Ko`;
  if (bytes < 1_073_741_824) return `${Math.round(bytes / 1_048_576)}\u00a0Mo`;
  return `${(bytes / 1_073_741_824).toFixed(1).replace('.', ',')}\u00a0Go`;
}

/**
 * A value laid out by its own direction (a first-strong isolate), whatever the text beside it: the PK "213+935"
 * after a label ending in an Arabic word stays "213+935", on screen, in an SVG and in the PDFs, where the
 * bidirectional algorithm would otherwise take it into the Arabic run and show "935+213".
 */
export function isolated(text: string): string {
  return text ? `\u2068${text}\u2069` : text;
}

/** The parts that hold something, one after the other, each laid out by its own direction (`isolated`). */
export function isolated_join(parts: (string | null | undefined)[], separator = ' · '): string {
  return parts.filter((p): p is string => !!p).map(isolated).join(separator);
}

/** "N word": the plural only when N is greater than 1 ("0 fiche", "1 fiche", "2 fiches"). */
export function plural(n: number, one: string, many: string): string {
  return `${n} ${n > 1 ? many : one}`;
}

/** French date and time of a stored timestamp; the text itself when it cannot be read. */
export function format_date_time(text: string): string {
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return text;
  return d.toLocaleString('fr-FR', { dateStyle: 'short', timeStyle: 'short' });
}

/** "dd/mm/yyyy" of a calendar date "YYYY-MM-DD" (a date-time keeps only its day); any other text as it is. */
export function calendar_date(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : text;
}

/** A sentence of the core written with straight apostrophes ("raccordement d'origine"), as the page writes it (’). */
export function typographic(text: string): string {
  return text.replace(/(\p{L})'(?=\p{L})/gu, '$1\u2019');
}

/** French comparison: case and accents aside, numbers in their order. */
export const collator = new Intl.Collator('fr', { numeric: true, sensitivity: 'base' });

/** A number with `digits` decimals, written with a decimal comma ("26,83"). */
export function decimal(n: number, digits: number): string {
  return n.toFixed(digits).replace('.', ',');
}

/** A spreadsheet's column letters of a 1-based column number: 1 → A, 26 → Z, 27 → AA. */
export function col_letters(n: number): string {
  let s = '';
  while (n > 0) {
    const r = (n - 1) % 26;
    s = String.fromCharCode(65 + r) + s;
    n = Math.floor((n - 1) / 26);
  }
  return s;
}

/** A field's text while it is typed: as it stands (a blank inside "2 000" or at its end stays), nothing when only blanks. */
export function as_typed(text: string): string {
  return text.trim() ? text : '';
}

/** "de" before a name, elided before a vowel or a mute h as French writes it: "de Camille", "d’Anouk", "d’Élodie",
 * "d’Hélène", "d’Yves" (a y before a consonant sounds as a vowel: "de Yanis"). */
export function of_name(name: string): string {
  const plain = name.trim().normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  const vowel = /^h?[aeiou]/.test(plain) || /^y[^aeiouy]/.test(plain);
  return vowel ? `d’${name.trim()}` : `de ${name.trim()}`;
}
