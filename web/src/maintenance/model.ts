// The maintenance record as stored, and the shape of the sheet types that drive its form: shared by the
// catalogue, the rules of each type and the page builders.
export type { TextMap, Item, Releve, Sheet } from '../api/types/maintenance';
import type { Centre } from '../ui/record_rules';

export type FieldKind = 'text' | 'number' | 'check' | 'select' | 'date';

export interface Field {
  key: string;
  label: string;
  unit?: string;
  kind?: FieldKind;
  options?: string[];
  placeholder?: string;
  group?: string;
  min?: number;
  max?: number;
  minFromItem?: string;
  dyn?: string;
  optional?: boolean;
  suggest?: string[];
}

export interface SheetType {
  id: string;
  famille: 'campagne' | 'poste';
  label: string;
  titre: string;
  symbole?: string;
  referentiel?: string;
  repere?: { label: string; placeholder: string };
  sansEntete?: ('ligne' | 'voie' | 'pk')[];
  ordreEntete?: string[];
  identification: Field[];
  items?: { label: string; plural: string; placeholder: string; fields: Field[]; defaults: string[] };
  releve: { general: Field[]; item?: Field[]; natures: string[]; observations?: string; form?: boolean };
  notes?: string[];
  legacy?: boolean;
  /** False while the type's form is not built in this version: it is listed but not offered. */
  ready: boolean;
}

export interface Installation {
  id: string;
  name: string;
  track: string;
  pk: string;
  line: string;
  lineName: string;
  /** The centres the poste manages (with their PK and action zone), in their order. */
  centres: Centre[];
}
