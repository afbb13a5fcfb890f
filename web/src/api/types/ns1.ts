// The NS1 catalogue's records as the NS1 commands take and answer them.

export type CellState = 'value' | 'zero' | 'empty' | 'uncertain' | 'not_applicable';

export type Mark = 'hors_vuvu' | 'absent_bornage' | 'plus_utilise' | 'annule' | 'npa';

export type Kind = 'material' | 'empty' | 'reserved' | 'incomplete' | 'excluded_incomplete';

/** One extracted line of a board. */
export interface Ns1Line {
  key: string;
  page: number;
  board: number;
  box: [number, number, number, number] | null;
  cells: string[];
  states: CellState[];
  raw: string[];
  marks: Mark[];
  anomalies: string[];
  kind: Kind;
  qualified: boolean;
  review_note: string;
  family: string;
  identity: string | null;
}

export interface BoardReport {
  board: number;
  page: number;
  columns: number;
  rows: number;
  materials: number;
  excluded: number;
  anomalies: string[];
}

export interface Extraction {
  rows: Ns1Line[];
  boards: BoardReport[];
  expected: number;
  notes: string;
  errors: string[];
  extractor: string;
}

/** A catalogue row (search results, `rows`). */
export interface CatalogueRow {
  id: string;
  version: string;
  material: string;
  row: Ns1Line;
}

export interface ManualSymbol {
  version: string;
  rowId: string;
  symbol: string;
  createdAt: string;
  updatedAt: string;
}

export interface ManualSymbols {
  revision: string;
  entries: ManualSymbol[];
}

export interface RequestLine {
  row_id: string;
  installation_id: string | null;
  quantity: number;
  destination: string;
  note: string;
  supply_reference: string;
  supply_source: string;
}

export type UsageContext = 'unknown' | 'vuvu' | 'ratp_rer';

export interface MaterialRequest {
  id: string;
  revision: number;
  reference: string;
  project_id: string | null;
  company_id: string | null;
  project: string;
  company: string;
  author: string;
  post: string;
  recipient: string;
  delivery: string;
  comment: string;
  organization: string;
  usage_context: UsageContext;
  lines: RequestLine[];
  columns: number[];
  landscape: boolean;
}

// ---- The documentary policy read from the legend --------------------------------------------------

export interface Policy {
  organization: string;
  expires: string;
  external_forbidden: boolean;
  provenance: string;
}
