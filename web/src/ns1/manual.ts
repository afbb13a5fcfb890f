// The manual re-entry of a scanned catalogue edition: the qualifier declares the boards and their structure,
// transcribes the missing lines from the original PDF, and the result becomes a new draft extraction, every
// line to be checked again. Pure: the form edits a draft, `repaired_extraction` builds what is sent.
import { family_of, typed_state, type BoardReport, type Extraction, type Kind, type Ns1Line } from './model';

export const UNCHECKED = 'Structure non contrôlée';
export const TO_CHECK = 'Transcription manuelle à contrôler';
export const MIN_BOARDS = 2;
export const MAX_BOARDS = 500;
export const MANUAL_KINDS: Kind[] = ['material', 'empty', 'reserved', 'incomplete'];

export interface ManualBoard {
  board: number;
  page: number;
  /** "13 colonnes / limites vérifiées". */
  checked: boolean;
}
export interface ManualDraft {
  reason: string;
  expected: string;
  notes: string;
  boards: ManualBoard[];
  lines: Ns1Line[];
  /** Keys of the lines whose cells were typed here. */
  typed: string[];
}

export function manual_draft(x: Extraction): ManualDraft {
  return {
    reason: '',
    expected: String(x.expected || ''),
    notes: x.notes,
    // Board 1 is the legend: its notes are typed below, it has no table.
    boards: x.boards.filter((b) => b.board >= 2).map((b) => ({ board: b.board, page: b.page, checked: b.columns === 13 && b.anomalies.length === 0 })),
    lines: x.rows.map((r) => ({ ...r, cells: [...r.cells] })),
    typed: [],
  };
}

/** "Déclarer une planche": the next number, page 1, structure not checked. */
export function declare_board(d: ManualDraft): ManualDraft {
  const next = Math.max(1, ...d.boards.map((b) => b.board)) + 1;
  return { ...d, boards: [...d.boards, { board: next, page: 1, checked: false }] };
}

/** "Ajouter une ligne à transcrire": board 2, page 1, empty cells, incomplete, to be checked. */
export function add_line(d: ManualDraft, key = `manual-${crypto.randomUUID()}`): ManualDraft {
  const line: Ns1Line = {
    key, page: 1, board: 2, box: null, cells: Array(13).fill(''), states: Array(13).fill('empty'), raw: Array(13).fill(''),
    marks: [], anomalies: [TO_CHECK], kind: 'incomplete', qualified: false, review_note: '', family: 'À classer', identity: null,
  };
  return { ...d, lines: [...d.lines, line], typed: [...d.typed, key] };
}

/** A typed change to one line: its cells, board, page or kind. */
export function edit_line(d: ManualDraft, key: string, change: Partial<Pick<Ns1Line, 'cells' | 'board' | 'page' | 'kind'>>): ManualDraft {
  return {
    ...d,
    lines: d.lines.map((l) => (l.key === key ? { ...l, ...change } : l)),
    typed: d.typed.includes(key) ? d.typed : [...d.typed, key],
  };
}

/** What stops the saving, or null. */
export function manual_problem(d: ManualDraft): string | null {
  if (!d.reason.trim()) return 'Renseignez la justification et la méthode de contrôle.';
  const n = Number(d.expected.trim());
  if (!Number.isInteger(n) || n < MIN_BOARDS || n > MAX_BOARDS) return 'Nombre de planches attendu : de 2 à 500.';
  return null;
}

/** The new extraction: boards recounted, every line unqualified with the justification, typed lines read again. */
export function repaired_extraction(x: Extraction, d: ManualDraft): Extraction {
  const reason = d.reason.trim();
  const rows = d.lines.map((l): Ns1Line => {
    const typed = d.typed.includes(l.key);
    const cells = l.cells.map((c) => c.trim());
    return {
      ...l,
      cells: typed ? cells : l.cells,
      raw: typed ? [...cells] : l.raw,
      states: typed ? cells.map(typed_state) : l.states,
      family: typed ? family_of(cells) : l.family,
      anomalies: l.anomalies.filter((a) => a !== TO_CHECK),
      qualified: false,
      review_note: reason,
    };
  });
  const numbers = [...new Set([...d.boards.map((b) => b.board), ...rows.map((r) => r.board)])].filter((n) => n >= 2).sort((a, b) => a - b);
  const legend = x.boards.find((b) => b.board === 1) ?? { board: 1, page: 1, columns: 0, rows: 0, materials: 0, excluded: 0, anomalies: [] };
  const tables = numbers.map((n): BoardReport => {
    const declared = d.boards.find((b) => b.board === n);
    const on = rows.filter((r) => r.board === n);
    const checked = declared?.checked ?? false;
    return {
      board: n,
      page: declared?.page ?? on[0]?.page ?? 1,
      columns: checked ? 13 : 0,
      rows: on.length,
      materials: on.filter((r) => r.kind === 'material').length,
      excluded: on.filter((r) => r.kind === 'empty' || r.kind === 'reserved').length,
      anomalies: checked ? [] : [UNCHECKED],
    };
  });
  const boards = d.notes.trim() ? [{ ...legend, anomalies: [] }, ...tables] : tables;
  return { ...x, rows, boards, expected: Number(d.expected.trim()), notes: d.notes, errors: [] };
}
