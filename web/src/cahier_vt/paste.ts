// Rows pasted from a spreadsheet into pieces 1 and 2: one per line, cells split on tabs, dates read as the book stores them.

export type Column<R> = [keyof R & string, string, 'date'?];

/** A date as the book stores it (YYYY-MM-DD) from what a spreadsheet gives; null when it cannot be read. */
export function paste_date(text: string): string | null {
  const t = text.trim();
  if (!t) return '';
  if (/^\d{4}-\d{2}-\d{2}$/.test(t)) return t;
  const m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(t);
  if (m) return `${m[3]}-${m[2].padStart(2, '0')}-${m[1].padStart(2, '0')}`;
  if (/^\d{5}$/.test(t)) {
    const d = new Date(Date.UTC(1899, 11, 30) + Number(t) * 86_400_000);
    return d.toISOString().slice(0, 10);
  }
  return null;
}

/** The rows a pasted block makes, one per line, cells split on tabs in the columns' order. */
export function pasted_rows<R extends { id: string }>(text: string, columns: Column<R>[], blank: () => R): { rows: R[]; unreadable: string[] } {
  const rows: R[] = [];
  const unreadable: string[] = [];
  for (const line of text.replace(/\r/g, '').split('\n')) {
    if (!line.trim()) continue;
    const cells = line.split('\t');
    const row = blank() as Record<string, unknown>;
    columns.forEach(([key, , type], i) => {
      const cell = (cells[i] ?? '').trim().slice(0, 300);
      if (type !== 'date') return void (row[key] = cell);
      const date = paste_date(cell);
      if (date === null) unreadable.push(cell);
      row[key] = date ?? '';
    });
    rows.push(row as R);
  }
  return { rows, unreadable };
}
