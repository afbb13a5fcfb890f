// The maker every PDF this page writes names: the product, as its Creator and as its Producer. pdf-lib names
// itself in both when it creates a document, and again as Producer when it loads one.
import { PDFDocument } from 'pdf-lib';

export const PDF_PRODUCT = 'Quentrovia Studio';

export function name_product(doc: PDFDocument): void {
  doc.setCreator(PDF_PRODUCT);
  doc.setProducer(PDF_PRODUCT);
}

/** A new document that names the product. */
export async function new_pdf(): Promise<PDFDocument> {
  const doc = await PDFDocument.create();
  name_product(doc);
  return doc;
}

/** The first document, its own title and information kept, followed by the pages of the others. */
export async function append_pdfs(first: Uint8Array, rest: Uint8Array[]): Promise<Uint8Array> {
  const out = await PDFDocument.load(first);
  name_product(out);
  for (const bytes of rest) {
    const part = await PDFDocument.load(bytes);
    for (const p of await out.copyPages(part, part.getPageIndices())) out.addPage(p);
  }
  return out.save({ useObjectStreams: true });
}
