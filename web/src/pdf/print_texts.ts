// What a print says when its dialog cannot open, beside the same PDF offered for download.

/** Said once, beside the download, when no print dialog can open here (as under `serve`). */
export const PRINT_UNAVAILABLE = 'Impression impossible ici : aucune boîte d’impression ne peut s’ouvrir sur ce poste.';
export const PRINT_BY_DOWNLOAD = 'Téléchargez le PDF pour l’imprimer depuis votre lecteur PDF.';

/**
 * What a failed print says: the core's own sentence when it refused (its errors are French), else that printing is
 * not available here — the window shell's refusal is a bare English text, and the renderer's errors are English too.
 */
export function print_failure_text(failure: unknown): string {
  const f = failure as { code?: unknown; message?: unknown } | null;
  const core = f && typeof f === 'object' && typeof f.code === 'string' && typeof f.message === 'string' ? f.message.trim() : '';
  return `${core || PRINT_UNAVAILABLE} ${PRINT_BY_DOWNLOAD}`;
}
