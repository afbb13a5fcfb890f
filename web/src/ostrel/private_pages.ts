// The private pages of a project's plan sources, prepared on this workstation so that the project's search
// reads them: each PDF page's own text, one block per text run, kept in the project's search cache. Images
// and pages without text are left to the plan reading, which recognises them.
import { geo_api } from '../api/geo';
import { project_knowledge_api, type PrivatePage } from '../api/project_knowledge';
import { open_document } from '../pdf/pdfjs';

const MAX_PAGES = 2000;

/** The text runs of one page as blocks in top-left page units, within the page. */
export function page_blocks(
  items: { str?: string; transform?: number[]; width?: number; height?: number }[],
  width: number,
  height: number,
): PrivatePage['blocks'] {
  const blocks: PrivatePage['blocks'] = [];
  for (const item of items) {
    const text = (item.str ?? '').trim();
    if (!text || !item.transform) continue;
    const clamp = (v: number, max: number) => Math.min(Math.max(v, 0), max);
    const x0 = clamp(item.transform[4], width);
    const x1 = clamp(item.transform[4] + (item.width ?? 0), width);
    const y1 = clamp(height - item.transform[5], height);
    const y0 = clamp(height - item.transform[5] - (item.height ?? 0), height);
    blocks.push({ text: new TextEncoder().encode(text).length > 2000 ? text.slice(0, 600) : text, bounds: [x0, y0, x1, y1], method: 'native', confidence: null });
    if (blocks.length === 5000) break;
  }
  return blocks;
}

/** Prepares the pages not prepared yet; answers the number of pages saved. Stops between pages when asked. */
export async function prepare_private_pages(projectId: string, stopped: () => boolean): Promise<number> {
  const { sources } = await project_knowledge_api.documents_inventory(projectId);
  let saved = 0;
  for (const source of sources) {
    if (stopped()) break;
    if (source.kind !== 'pdf') continue;
    if (source.totalPages && (source.preparedPages ?? 0) >= source.totalPages) continue;
    const bytes = await geo_api.geo_source(projectId, source.id, source.hash);
    const doc = await open_document(new Uint8Array(bytes)).promise;
    try {
      const total = Math.min(doc.numPages, MAX_PAGES);
      for (let n = 1; n <= total && !stopped(); n += 1) {
        const page = await doc.getPage(n);
        const view = page.getViewport({ scale: 1 });
        const content = await page.getTextContent();
        const blocks = page_blocks(content.items as { str?: string; transform?: number[]; width?: number; height?: number }[], view.width, view.height);
        await project_knowledge_api.documents_save(projectId, {
          sourceId: source.id, sourceSha: source.hash, page: n, totalPages: total, width: view.width, height: view.height, blocks, partial: false,
        });
        saved += 1;
      }
    } finally {
      void doc.destroy();
    }
  }
  return saved;
}
