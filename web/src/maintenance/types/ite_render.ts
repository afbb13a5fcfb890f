// ITE sheets through the native commands: the logo redrawn as a JPEG, the PDF and the workbook rendered by the
// core, the focus boxes it answers.
import { ite_api, type IteLogo } from '../../api/ite';
import type { Sheet } from '../model';
import { ite_focus_path, ite_identification_of, ite_releves_of } from './ite';

/** The logo on a white canvas, its longest side at most 600 px, as a JPEG of quality 0.92; null when unreadable. */
export async function ite_logo(logo: { bytes: Uint8Array; png: boolean } | null): Promise<IteLogo | null> {
  if (!logo) return null;
  try {
    const picture = await createImageBitmap(new Blob([logo.bytes as BlobPart], { type: logo.png ? 'image/png' : 'image/jpeg' }));
    const k = Math.min(1, 600 / Math.max(picture.width, picture.height));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(picture.width * k));
    canvas.height = Math.max(1, Math.round(picture.height * k));
    const g = canvas.getContext('2d')!;
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.drawImage(picture, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.92));
    if (!blob) return null;
    return { jpeg: Array.from(new Uint8Array(await blob.arrayBuffer())), width: canvas.width, height: canvas.height };
  } catch {
    // "Logo illisible": the sheet prints without logo.
    return null;
  }
}

export async function iteRender(sheet: Sheet, format: 'pdf' | 'xlsx', logo: { bytes: Uint8Array; png: boolean } | null): Promise<Uint8Array> {
  const bytes = await ite_api.maintenance_ite_render(ite_identification_of(sheet), ite_releves_of(sheet), format, await ite_logo(logo));
  return Uint8Array.from(bytes);
}

export async function iteFocus(sheet: Sheet, path: string) {
  const focus = ite_focus_path(sheet, path);
  if (!focus) return [];
  const boxes = await ite_api.maintenance_ite_focus(ite_identification_of(sheet), ite_releves_of(sheet), focus);
  return boxes.map(([page, x, y, w, h]) => ({ page, x, y, w, h }));
}

export async function mergePdfs(parts: Uint8Array[]): Promise<Uint8Array> {
  return Uint8Array.from(await ite_api.maintenance_merge_pdfs(parts.map((p) => Array.from(p))));
}
