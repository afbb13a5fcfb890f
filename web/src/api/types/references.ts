// The reference library's records as the reference commands answer them.

// ---- Which editions are read ----------------------------------------------------------------------

export interface LibraryFile {
  id: string;
  sha256: string;
  available?: boolean;
  [key: string]: unknown;
}

export interface LibraryEdition {
  id: string;
  label: string;
  versionDate?: string | null;
  editionDate?: string | null;
  metadata?: Record<string, unknown> | null;
  /** The metadata as the library stores it. */
  metadata_json?: Record<string, unknown> | null;
  files?: LibraryFile[];
  [key: string]: unknown;
}

export interface LibraryDocument {
  id: string;
  number: string;
  origin?: string;
  archived?: boolean | number;
  withdrawn?: boolean | number;
  editions?: LibraryEdition[];
  [key: string]: unknown;
}
