// The maintenance sheet's record as the maintenance commands store it.

export type TextMap = Record<string, string>;

export interface Item {
  id: string;
  label: string;
  fields: TextMap;
}

export interface Releve {
  id: string;
  date: string;
  nature: string;
  agent: string;
  observations: string;
  values: TextMap;
  items: Record<string, TextMap>;
}

export interface Sheet {
  typeId: string;
  posteId: string;
  poste: string;
  repere: string;
  ligne: string;
  voie: string;
  pk: string;
  logoHash: string | null;
  identification: TextMap;
  items: Item[];
  releves: Releve[];
  observations: string;
}
