// The documentary server for the browser tests, on one loopback HTTP server (the protocol of
// tests/fakes/documentary_server.hpp and of the core's library tests): the signed reference catalogue
// ("/references/library.json", "/library.json" for a session that holds only the NS1 right), the search index
// documents ("/indexes/<sha>") and the official PDFs ("/objects/<sha>.pdf", byte ranges served), each answered
// only to a live token of one of its accounts, from any number of workstations. An object or an index that no
// published catalogue names is not served.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Socket } from 'node:net';

const sha256 = (data: Uint8Array | string) => createHash('sha256').update(data).digest('hex');

/** A passage of an official PDF as the server's extraction found it: bounds [x0, y0, x1, y1], origin top left. */
export interface IndexedPassage {
  page: number;
  text: string;
  bounds: [number, number, number, number];
  width: number;
  height: number;
}

/** One official document of the catalogue: its single edition and its PDF, with the passages indexed. */
export interface OfficialDocument {
  id: string;
  number: string;
  title: string;
  pdf: Uint8Array;
  pages: number;
  passages: IndexedPassage[];
}

export interface DocumentaryFake {
  url: string;
  /** A new token of `account` for `right` ("read" or "publish"), 64 lower-case hexadecimal digits. */
  issue_token(account: string, right: 'read' | 'publish'): string;
  /** The token no longer opens anything (401). */
  revoke(token: string): void;
  /** Signs and serves the next catalogue version listing these documents. */
  publish(documents: OfficialDocument[]): void;
  /** While set, every connection drops unanswered, as when the network is lost. */
  unreachable: boolean;
  /** The requests answered so far: path and the account whose token came with it (null when refused). */
  requests: { path: string; account: string | null; status: number }[];
  /** The file id of a document's PDF in the catalogue (the library names it "official-<id>"). */
  file_id(document: OfficialDocument): string;
  /** The data folder's "peer-settings.json" that sends the program here. */
  settings(): Record<string, unknown>;
  close(): Promise<void>;
}

function rfc3339(ms: number): string {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z');
}

export async function documentary_fake(): Promise<DocumentaryFake> {
  const keys = generateKeyPairSync('ed25519');
  const tokens = new Map<string, { account: string; right: string }>();
  const revoked = new Set<string>();
  // What the published catalogues name: objects and indexes by digest.
  const objects = new Map<string, Buffer>();
  const indexes = new Map<string, Buffer>();
  let envelope: string | null = null;
  let version = 0;
  const sockets = new Set<Socket>();

  const build = (documents: OfficialDocument[]) => {
    const now = Date.now();
    const who = { id: 'u-doc-1', displayName: 'Service documentaire' };
    const at = rfc3339(now - 3_600_000);
    const catalogue = {
      schemaVersion: 5,
      libraryId: 'com.quentrovia.studio.references',
      libraryVersion: version,
      publishedAt: at,
      expiresAt: rfc3339(now + 10 * 86_400_000),
      documents: documents.map((d) => {
        const file = { id: `file-${d.id}`, sha256: sha256(d.pdf), size: d.pdf.byteLength, pages: d.pages, originalName: `${d.number}.pdf`, kind: 'document' };
        objects.set(file.sha256, Buffer.from(d.pdf));
        const metadata: Record<string, unknown> = {};
        if (d.passages.length) {
          const index = JSON.stringify({
            schema: 2, fileId: file.id, sourceSha: file.sha256, pipeline: 'search-2',
            pages: [...new Set(d.passages.map((p) => p.page))].sort((a, b) => a - b), totalPages: d.pages,
            blocks: d.passages.map((p) => [p.page, p.text, p.bounds, p.width, p.height, 'native', null]),
            structures: [],
          });
          const digest = sha256(index);
          indexes.set(digest, Buffer.from(index));
          const pages = [...new Set(d.passages.map((p) => p.page))].sort((a, b) => a - b);
          metadata.searchIndexes = JSON.stringify([[file.id, file.sha256, digest, Buffer.byteLength(index), 'search-2', pages, d.pages]]);
        }
        const edition = {
          id: `ed-${d.id}`, label: 'Version 1', revision: 1, metadata, author: who, updatedAt: at, files: [file],
          validations: [{ id: `val-${d.id}`, editionRevision: 1, documentRevision: 1, decision: 'approved', scope: 'Tout le document', actor: who, createdAt: at }],
        };
        return { id: d.id, number: d.number, title: d.title, aliases: [], revision: 1, author: who, updatedAt: at, categoryIds: ['cat-signalisation'], editions: [edition] };
      }),
      categories: [{ id: 'cat-signalisation', parentId: null, name: 'Signalisation', kind: 'domain' }],
      relations: [],
      withdrawals: [],
      restoresVersion: null,
    };
    const payload = Buffer.from(JSON.stringify(catalogue));
    envelope = JSON.stringify({ payloadBase64: payload.toString('base64'), signatureBase64: sign(null, payload, keys.privateKey).toString('base64') });
  };

  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    if (self.unreachable) {
      req.socket.destroy();
      return;
    }
    const path = new URL(req.url ?? '/', 'http://127.0.0.1').pathname;
    const answer = (status: number, body: Buffer | string, type = 'application/json', headers: Record<string, string> = {}) => {
      self.requests.push({ path, account: status === 401 ? null : (holder?.account ?? null), status });
      res.writeHead(status, { 'Content-Type': type, 'Content-Length': String(Buffer.byteLength(body)), ...headers });
      res.end(body);
    };
    const bearer = /^Bearer ([0-9a-f]{64})$/.exec(req.headers.authorization ?? '')?.[1];
    const holder = bearer && !revoked.has(bearer) ? tokens.get(bearer) : undefined;
    if (req.method !== 'GET') return answer(405, '{"error":"method"}');
    if (!holder) return answer(401, '{"error":"unauthorized"}');
    if (path === '/references/library.json' || path === '/library.json') {
      return envelope ? answer(200, envelope) : answer(404, '{"error":"absent"}');
    }
    const index = /^\/indexes\/([0-9a-f]{64})$/.exec(path);
    if (index) {
      const body = indexes.get(index[1]);
      return body ? answer(200, body) : answer(404, '{"error":"absent"}');
    }
    const object = /^\/objects\/([0-9a-f]{64})\.pdf$/.exec(path);
    if (object) {
      const body = objects.get(object[1]);
      if (!body) return answer(404, '{"error":"absent"}');
      const range = req.headers.range;
      if (!range) return answer(200, body, 'application/pdf');
      const from = /^bytes=(\d+)-$/.exec(range);
      if (!from || Number(from[1]) >= body.length) return answer(416, '', 'application/pdf', { 'Content-Range': `bytes */${body.length}` });
      const start = Number(from[1]);
      return answer(206, body.subarray(start), 'application/pdf', { 'Content-Range': `bytes ${start}-${body.length - 1}/${body.length}` });
    }
    return answer(404, '{"error":"absent"}');
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const self: DocumentaryFake = {
    url,
    unreachable: false,
    requests: [],
    issue_token(account, right) {
      const token = randomBytes(32).toString('hex');
      tokens.set(token, { account, right });
      return token;
    },
    revoke(token) {
      revoked.add(token);
    },
    publish(documents) {
      version += 1;
      build(documents);
    },
    file_id: (d) => `file-${d.id}`,
    settings: () => ({
      documentaryBase: url,
      allowLoopbackHttp: true,
      catalogKey: keys.publicKey.export({ type: 'spki', format: 'pem' }).toString(),
    }),
    close: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
  return self;
}
