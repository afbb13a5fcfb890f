// The documentary server's reading of VT-book images ("POST /v1/cahier-vt/ocr") for the browser tests, answered
// on the central fake's server to the sessions it holds (the protocol of tests/fakes/book_ocr_server.hpp): 400 for
// a body that is not one image of a known kind whose bytes are the JPEG or PNG its mime names; 403 for an
// organisation the account does not work in, or a project the platform does not hold for it (its author, or a
// member added to its team); 413 above the image limit; 503 while no reader is set (the provider key is not
// installed). What the service reads is what the test's reader says the picture shows, told its pixel size.
//
// The reply: {"results": [{"annotation": <the kind's annotation>, "pages": [{"index": 0, "markdown": ""}]}]}, the
// annotation of `bordereau` being {"lignes": [{"numero", "designation", "indice"}]} and that of `footers`
// {"pieds": [{"dossier", "folio", "indice", "date"}]}; a picture the reader knows nothing of reads as these with
// empty lists.

const KINDS = ['label', 'facade', 'footers', 'bordereau'];

export interface Picture {
  kind: string;
  name: string;
  mime: string;
  width: number;
  height: number;
  bytes: Buffer;
}

/** What the service reads on a picture; undefined: nothing. */
export type PictureReader = (picture: Picture) => unknown;

export interface Caller {
  account: string;
  device: string;
  organizations: string[];
  /** The account that put a project on the platform, when the platform holds it. */
  authorOf: (projectId: string) => string | undefined;
}

/** The pixel size of a JPEG (its frame header) or a PNG (its IHDR chunk); null when the bytes are neither. */
export function picture_size(bytes: Buffer, mime: string): { width: number; height: number } | null {
  if (mime === 'image/png') {
    if (bytes.length < 24 || bytes.subarray(0, 8).toString('latin1') !== '\x89PNG\r\n\x1a\n') return null;
    return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  }
  if (mime !== 'image/jpeg' || bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let at = 2;
  while (at + 9 < bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame) return { width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  return null;
}

export class BookOcr {
  /** null: the provider key is not installed (503). */
  reader: PictureReader | null = null;
  imageLimit = 10_485_760;
  /** Members of a project's team besides its author, by project. */
  readonly teams = new Map<string, Set<string>>();
  /** The pictures read, in order, with who asked; and the refusals, in order. */
  readonly reads: (Omit<Picture, 'bytes'> & { account: string; device: string; projectId: string; size: number })[] = [];
  readonly refusals: { status: number; code: string }[] = [];

  answer(text: string, caller: Caller): { status: number; body: unknown } {
    const refuse = (status: number, code: string) => {
      this.refusals.push({ status, code });
      return { status, body: { code } };
    };
    let asked: Record<string, any>;
    try {
      asked = JSON.parse(text);
    } catch {
      return refuse(400, 'invalid_request');
    }
    if (!asked || typeof asked !== 'object' || !Array.isArray(asked.images) || asked.images.length !== 1) return refuse(400, 'invalid_request');
    const { kind, organizationId, projectId } = asked;
    if (typeof kind !== 'string' || !KINDS.includes(kind) || typeof organizationId !== 'string' || typeof projectId !== 'string') {
      return refuse(400, 'invalid_request');
    }
    const { name, mime, data } = asked.images[0] ?? {};
    if (typeof name !== 'string' || typeof mime !== 'string' || typeof data !== 'string' || !/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(data)) {
      return refuse(400, 'invalid_image');
    }
    const bytes = Buffer.from(data, 'base64');
    const size = picture_size(bytes, mime);
    if (!size) return refuse(400, 'invalid_image');
    const author = caller.authorOf(projectId);
    const member = author === caller.account || !!this.teams.get(projectId)?.has(caller.account);
    if (!caller.organizations.includes(organizationId) || author === undefined || !member) return refuse(403, 'forbidden');
    if (bytes.length > this.imageLimit) return refuse(413, 'image_too_large');
    if (!this.reader) return refuse(503, 'ocr_not_configured');
    const picture: Picture = { kind, name, mime, ...size, bytes };
    this.reads.push({ kind, name, mime, ...size, account: caller.account, device: caller.device, projectId, size: bytes.length });
    const empty = kind === 'bordereau' ? { lignes: [] } : kind === 'footers' ? { pieds: [] } : {};
    const annotation = this.reader(picture) ?? empty;
    return { status: 200, body: { results: [{ annotation, pages: [{ index: 0, markdown: '' }] }] } };
  }
}
