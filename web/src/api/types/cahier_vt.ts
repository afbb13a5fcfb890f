// The VT book's records as the core stores them and the book commands answer them.

export type BookKind = 'vt' | 'controles';

export type BookState = 'preparation' | 'execution' | 'closed' | 'archived';
/** A fiche of a template (`unit`), a group fiche bound to a generic one, a material survey, or a generic fiche. */
export type FicheKind = 'unit' | 'group' | 'releve' | 'generic';

export interface Signatory {
  name: string;
  function: string;
  date: string;
  visa: string;
}

export interface Header {
  title: string;
  number: string;
  indice: string;
  editionDate: string;
  establishmentId: string | null;
  establishment: string;
  logoHash: string | null;
  uo: string;
  chantier: string;
  line: string;
  location: string;
  centre: string;
  perimeter: string;
  externalControl: boolean;
  preparation: Signatory;
  responsible: Signatory;
  moe: Signatory | null;
  [key: string]: unknown;
}

export interface Operation {
  id: string;
  label: string;
  value: boolean;
  applicable: boolean;
  tolerance: string;
  added: boolean;
}

export interface Section {
  title: string;
  operations: Operation[];
}

export interface PointRecord {
  value: string;
  name: string;
  date: string;
  visa: string;
  measure?: string;
  signedBy?: string;
  signedName?: string;
  signedAt?: string;
  /** Null once the lift it names is undone: the core then drops it. */
  liftedReserve?: number | null;
}

export interface Fiche {
  id: string;
  kind: FicheKind;
  template: number;
  templateTitle: string;
  identification: string;
  genericId?: string | null;
  sections?: Section[];
  records?: Record<string, PointRecord>;
  installations?: unknown[];
  material?: unknown[];
  createdBy?: string;
  [key: string]: unknown;
}

export interface Lift {
  date: string;
  name: string;
  function: string;
  visa: string;
  observations: string;
  signedBy?: string;
  signedName?: string;
  signedAt?: string;
}

export interface PhotoRef {
  id: string;
  name: string;
}

export interface Reserve {
  id: string;
  number: number;
  identification: string;
  observations: string;
  blocking?: boolean | null;
  lift: Lift | null;
  photos?: PhotoRef[];
}

export interface CahierVt {
  kind?: BookKind;
  template?: string;
  state: BookState;
  trashedAt: string | null;
  creator: string;
  creatorName: string;
  responsible: string | null;
  createdAt: string;
  updatedAt: string;
  previousEdition: string | null;
  header: Header;
  references: { id: string; document: string; editionDate: string; index: string; rectificatif: string }[];
  aideMemoire: { id: string; identifier: string; version: string; versionDate: string; title: string }[];
  generics: Fiche[];
  fiches: Fiche[];
  reserves: Reserve[];
  signatures?: Record<string, string>;
}

export interface VtTarget {
  fiche: string;
  /** Empty (or null) on a unit fiche. */
  installation: string | null;
  operation: string;
}

export interface TargetEntry {
  target: VtTarget;
  sheet: string;
  label: string;
  tolerance: string;
  /** A value is expected. */
  measure: boolean;
  applicable: boolean;
  definition: string | null;
}

export interface PointState {
  target: VtTarget;
  candidates: string[];
  retained: string | null;
  needsReview: boolean;
  reason: string | null;
}

export interface ActEvent {
  event: {
    id: string;
    actor?: string;
    actorName?: string;
    at?: string;
    action?: { type?: string; data?: any };
  };
  receivedAt?: string | null;
  late?: boolean;
  rejectionCode?: string;
}

export interface Collaboration {
  enabled: boolean;
  activated: boolean;
  pending: number;
  targets: TargetEntry[];
  points: PointState[];
  /** The point states without the acts received after closing: what the exports print. */
  exportPoints?: PointState[];
  events: ActEvent[];
  rejectedEvents: ActEvent[];
  reserveConflicts: { id: string; heads: ActEvent[] }[];
  assignments: ActEvent[];
  issues: string[];
  projected?: CahierVt;
}

export interface Action {
  type: string;
  data: Record<string, unknown>;
}
