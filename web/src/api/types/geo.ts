// The geographic plans' records as the core stores them.

export type ObjectKind = 'track' | 'zone' | 'joint' | 'bsp' | 'signal' | 'dcv' | 'centre' | 'connection' | 'annotation';

export type Decision = 'accepted' | 'rejected' | 'deferred' | 'pending';

export interface Evidence {
  sourceId: string;
  page: number;
  sheet?: string;
  cell?: string;
  image?: string;
  box: [number, number, number, number];
  raw: string;
  method: 'native' | 'ocr' | 'cell' | 'geometry';
  confidence: number | null;
  pipeline: string;
}

export interface PlanSymbol {
  type: 'signal' | 'datzd' | 'dcv';
  side: -1 | 1;
  offsetX?: number;
  icon?: string;
}

export interface PlanObject {
  id: string;
  kind: ObjectKind;
  label: string;
  trackId: string | null;
  axis: string;
  pk: string;
  pkMetres: number | null;
  x: number;
  y: number;
  x2: number;
  y2: number;
  dx: number;
  dy: number;
  hidden: boolean;
  decision: Decision;
  evidence: Evidence[];
  warnings: string[];
  from: string | null;
  to: string | null;
  installationId: string | null;
  symbol?: PlanSymbol;
  breaks?: number[];
  shape?: string;
  route?: number[];
  pinned?: boolean;
  keepVisible?: boolean;
  color?: string;
  textScale?: number;
  boxSize?: [number, number];
  mirror?: boolean;
  direction?: 'right' | 'left' | 'banalisee';
  directionText?: string;
  jointStyle?: 'cut' | 'cross';
  emission?: 'impair' | 'pair';
  emissionSwap?: boolean;
  emissionGrey?: [boolean, boolean];
}

export interface PlanSource {
  id: string;
  name: string;
  kind: string;
  size: number;
  hash: string;
  document?: Record<string, unknown>;
}

export interface CoverageEntry {
  sourceId: string;
  page: number;
  sheet?: string;
  region: [number, number, number, number];
  method: string;
  count: number;
  milliseconds: number;
}

export interface GeoPlan {
  schema: 1;
  id: string;
  projectId: string;
  siteId: string | null;
  centre: string;
  name: string;
  revision: number;
  archived: boolean;
  shared?: boolean;
  deleted?: boolean;
  objects: PlanObject[];
  sources: PlanSource[];
  coverage: CoverageEntry[];
  warnings: string[];
  layers: ObjectKind[];
  locked: ObjectKind[];
  author: string;
  updatedAt: string;
}
