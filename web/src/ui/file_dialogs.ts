// The open-file dialogs of the screens, in one table: each names its title (most have none: the system's own
// dialog title stays), whether it takes several files or a folder, and its filter. The window's shell shows
// them; `shell_dialog` asks it and reads its answer as a list of paths. (The reference library's backup folder,
// "Dossier de sauvegarde", is asked by the core itself: the backup goes only where its dialog answered.)
import { shell } from '../bridge';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface FileDialog {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filter?: FileFilter;
}

const PNG: FileFilter = { name: 'Image PNG', extensions: ['png'] };
const PDF_OR_IMAGE: FileFilter = { name: 'PDF ou image', extensions: ['pdf', 'png', 'jpg', 'jpeg'] };

export const FILE_DIALOGS = {
  anomalyRegister: { filter: { name: 'Classeur Excel', extensions: ['xlsx', 'xlsm'] } },
  posteDocument: { filter: PDF_OR_IMAGE },
  documentVersion: { filter: PDF_OR_IMAGE },
  projectLogo: { title: 'Choisir le logo du chantier', filter: PNG },
  companyLogo: { title: 'Choisir le logo de l’entreprise', filter: PNG },
  geoSources: { multiple: true, filter: { name: 'PT, plans de pose et schémas EXE', extensions: ['pdf', 'xlsx', 'png', 'jpg', 'jpeg'] } },
  referencePdf: { filter: { name: 'Document PDF', extensions: ['pdf'] } },
  referenceCatalogue: { filter: { name: 'Catalogue Quentrovia', extensions: ['json'] } },
  kmlMap: { title: 'Carte KML / KMZ', filter: { name: 'Carte KML / KMZ', extensions: ['kml', 'kmz'] } },
} satisfies Record<string, FileDialog>;

/** The shell's arguments for a dialog: a dialog without a title sends none, so the system's default shows. */
export function dialog_arguments(d: FileDialog): Record<string, unknown> {
  return {
    ...(d.title ? { title: d.title } : {}),
    multiple: !!d.multiple,
    directory: !!d.directory,
    ...(d.filter ? { filters: [d.filter] } : {}),
  };
}

/** The shell's open dialog; the chosen paths (one unless the dialog takes several), or null when cancelled. */
export async function shell_dialog(d: FileDialog): Promise<string[] | null> {
  const chosen = await shell<string | string[] | null>('dialog.open', dialog_arguments(d));
  const paths = (Array.isArray(chosen) ? chosen : chosen ? [chosen] : []).filter((p): p is string => typeof p === 'string' && p !== '');
  if (paths.length === 0) return null;
  return d.multiple ? paths : paths.slice(0, 1);
}
