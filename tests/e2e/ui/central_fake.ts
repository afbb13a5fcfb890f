// The central account's peers for the browser tests, on one loopback HTTP server (the same protocol as
// tests/fakes/identity_server.hpp), for several workstations at once: OpenID discovery, key set, authorisation
// with PKCE S256 (302 back to the program's loopback listener), token grants with EdDSA identity tokens (each
// sign-in a session of its own; a refresh grant rotates its tokens, a used refresh token is refused and recorded,
// and may end its session), and the platform's account routes (devices, session, offline permit, sessions, photo)
// and the replication routes of central_sync.ts, each answered to a live access token with the proof of the
// device its session is bound to (the one registered with it, or the first whose proof it carried). The same
// server is the documentary side's OCR of Management documents ("/v1/management/ocr"), kept for the VT manager
// of a project already on the platform, in an organisation of the account, and its reading of VT-book images
// ("/v1/cahier-vt/ocr", book_ocr_fake.ts). A test can make the identity server unavailable for a while (503
// with "Retry-After"), as when it is restarted or overloaded.
import { createHash, generateKeyPairSync, sign, type KeyObject } from 'node:crypto';
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { SyncStore } from './central_sync';
import { BookOcr } from './book_ocr_fake';

const CLIENT_ID = 'xnkkxlsgzg-cmndebx';

function b64url(data: Buffer | string): string {
  return Buffer.from(data).toString('base64url');
}

function raw_public(key: KeyObject): Buffer {
  // The last 32 bytes of the SPKI form are the Ed25519 public key.
  const der = key.export({ type: 'spki', format: 'der' }) as Buffer;
  return der.subarray(der.length - 32);
}

function body_of(req: IncomingMessage): Promise<string> {
  return new Promise((resolve) => {
    let text = '';
    req.on('data', (c) => (text += c));
    req.on('end', () => resolve(text));
  });
}

/** What the platform's OCR answers for one request: its profile ("pages", "garde"…) and its PDF; undefined
 *  when the profile is not one it reads. */
export type OcrReader = (kind: string, pdf: Buffer) => Promise<unknown>;

export interface OcrRequest {
  kind: string;
  name: string;
  projectId: string;
  device: string;
}

export interface CentralFake {
  url: string;
  issuer: string;
  /** The signed-in account's id and the organisation it works in. */
  account: string;
  organization: string;
  /** The account's profile as the platform answers it (its `revision` is the authorisation revision). */
  principal: Record<string, any>;
  /** The replication side of the platform. */
  sync: SyncStore;
  /** The lifetime given to the next access tokens, in seconds. */
  tokenLifetime: number;
  /** While set, the identity server refuses to renew the tokens (the session must be opened again). */
  refuseRefresh: boolean;
  /** While set, every connection drops unanswered, as when the network is lost. */
  unreachable: boolean;
  /** How many refresh grants the identity server gave, and how many browser sign-ins it completed. */
  refreshGrants: number;
  codeGrants: number;
  /** The refresh tokens presented again once spent, in order. */
  refreshReuses: string[];
  /** While set, a reused refresh token ends every token of its session, as a strict identity server does. */
  endSessionOnReuse: boolean;
  /** The next refresh grants are given (the tokens rotated), then their answers are lost: the connection drops. */
  loseRefreshAnswers: number;
  /** The devices registered so far, in order. */
  devices: string[];
  /** The account photos sent, and the push registrations, in order (their JSON bodies). */
  photos: Record<string, unknown>[];
  pushes: Record<string, unknown>[];
  /** The platform's OCR; null: its provider key is not installed (503 "ocr_not_configured"). */
  ocrReader: OcrReader | null;
  /** The OCR requests read, in order, and how many were refused (any status outside 2xx). */
  ocrRequests: OcrRequest[];
  ocrRefusals: number;
  /** The documentary side's reading of VT-book images. */
  bookOcr: BookOcr;
  /** The platform's clock runs ahead of ours: every access token issued so far has ended for it (401). */
  expireAccessTokens(): void;
  /**
   * The identity server cannot serve for `ms` milliseconds: its discovery, keys and tokens answer 503, each
   * answer asking to come back when the blip is over ("Retry-After"); the platform answers as before.
   */
  identityUnavailableFor(ms: number): void;
  /** Resolves once the identity server serves again. */
  identityBack(): Promise<void>;
  settings(): Record<string, unknown>;
  close(): Promise<void>;
}

export async function central_fake(): Promise<CentralFake> {
  const idKeys = generateKeyPairSync('ed25519');
  const permitKeys = generateKeyPairSync('ed25519');
  const organization = '66666666-6666-4666-8666-666666666666';
  const account = '55555555-5555-4555-8555-555555555555';
  const subject = 'sujet-lea-petit';
  const principal: Record<string, any> = {
    id: account,
    revision: 1,
    displayName: 'Léa Petit',
    firstName: 'Léa',
    lastName: 'Petit',
    email: 'lea.petit@exemple.fr',
    role: 'TECHNICIAN',
    permissions: [],
    organizations: [{ id: organization, name: 'Maintenance Est' }],
  };
  const sync = new SyncStore(organization);
  const codes = new Map<string, { challenge: string; redirect: string; nonce: string }>();
  let serial = 0;
  // Access and refresh tokens of every session (a sign-in and its renewals), with their session; the devices of
  // the account with their proofs.
  const sessions: { device?: string; ended: boolean }[] = [];
  const access = new Map<string, number>();
  const refresh = new Map<string, number>();
  const spent = new Map<string, number>();
  const presented = new Map<string, number>();
  const expired = new Set<string>();
  const devices = new Map<string, { proof: string; label: string }>();
  let url = '';
  let identityDownUntil = 0;

  const json = (res: ServerResponse, status: number, value: unknown) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(value));
  };
  const bearer = (req: IncomingMessage) => {
    const auth = req.headers.authorization ?? '';
    return auth.startsWith('Bearer ') ? auth.slice(7) : '';
  };
  /** The session of the request's token, when it is live. */
  const sessionOf = (req: IncomingMessage) => {
    const token = bearer(req);
    const session = access.get(token);
    return session === undefined || expired.has(token) || sessions[session].ended ? undefined : sessions[session];
  };
  const signedIn = (req: IncomingMessage) => sessionOf(req) !== undefined;
  /** The device whose proof the request carries, when its token is live and its session is that device's. */
  const deviceOf = (req: IncomingMessage) => {
    const session = sessionOf(req);
    if (!session) return undefined;
    const proof = req.headers['x-quentrovia-device-proof'];
    for (const [id, d] of devices) {
      if (!proof || d.proof !== proof) continue;
      session.device ??= id;
      return session.device === id ? id : undefined;
    }
    return undefined;
  };
  const issue = (session: number) => {
    serial += 1;
    const token = `acces-${serial}`;
    const renewal = `renouvellement-${serial}`;
    access.set(token, session);
    refresh.set(renewal, session);
    return { access_token: token, refresh_token: renewal, token_type: 'Bearer', expires_in: self.tokenLifetime };
  };

  const server = createServer(async (req, res) => {
    // The network is lost: the connection drops before any answer.
    if (self.unreachable) return void req.socket.destroy();
    const u = new URL(req.url ?? '/', url);
    const issuer = `${url}/auth`;
    const text = await body_of(req);
    const blip = identityDownUntil - Date.now();
    if (u.pathname.startsWith('/auth/') && blip > 0) {
      res.writeHead(503, { 'Content-Type': 'application/json', 'Retry-After': String(Math.ceil(blip / 1000)) });
      return res.end(JSON.stringify({ error: 'temporarily_unavailable' }));
    }
    if (u.pathname === '/auth/.well-known/openid-configuration') {
      return json(res, 200, {
        issuer,
        authorization_endpoint: `${issuer}/authorize`,
        token_endpoint: `${issuer}/token`,
        jwks_uri: `${issuer}/jwks`,
      });
    }
    if (u.pathname === '/auth/jwks') {
      return json(res, 200, { keys: [{ kty: 'OKP', crv: 'Ed25519', kid: 'k1', use: 'sig', x: b64url(raw_public(idKeys.publicKey)) }] });
    }
    if (u.pathname === '/auth/authorize') {
      const q = u.searchParams;
      const redirect = q.get('redirect_uri') ?? '';
      if (q.get('client_id') !== CLIENT_ID || q.get('code_challenge_method') !== 'S256' || !redirect.startsWith('http://127.0.0.1:')) {
        return json(res, 400, { error: 'invalid_request' });
      }
      serial += 1;
      const code = `code-${serial}`;
      codes.set(code, { challenge: q.get('code_challenge') ?? '', redirect, nonce: q.get('nonce') ?? '' });
      res.writeHead(302, { Location: `${redirect}?code=${code}&state=${encodeURIComponent(q.get('state') ?? '')}` });
      return res.end();
    }
    if (u.pathname === '/auth/token') {
      const form = new URLSearchParams(text);
      if (form.get('client_id') !== CLIENT_ID) return json(res, 401, { error: 'invalid_client' });
      if (form.get('grant_type') === 'authorization_code') {
        const pending = codes.get(form.get('code') ?? '');
        const challenge = b64url(createHash('sha256').update(form.get('code_verifier') ?? '').digest());
        if (!pending || pending.redirect !== form.get('redirect_uri') || pending.challenge !== challenge) {
          return json(res, 400, { error: 'invalid_grant' });
        }
        codes.delete(form.get('code') ?? '');
        self.codeGrants += 1;
        const now = Math.floor(Date.now() / 1000);
        const head = b64url(JSON.stringify({ alg: 'EdDSA', kid: 'k1' }));
        const claims = b64url(JSON.stringify({ iss: issuer, aud: CLIENT_ID, sub: subject, exp: now + 600, iat: now, nonce: pending.nonce }));
        const signature = b64url(sign(null, Buffer.from(`${head}.${claims}`), idKeys.privateKey));
        sessions.push({ ended: false });
        return json(res, 200, { ...issue(sessions.length - 1), id_token: `${head}.${claims}.${signature}` });
      }
      const used = form.get('refresh_token') ?? '';
      if (form.get('grant_type') !== 'refresh_token') return json(res, 400, { error: 'unsupported_grant_type' });
      const replayed = spent.get(used);
      // A replay is a spent token shown again (not one shown again after an answer that granted nothing).
      if (replayed !== undefined) {
        presented.set(used, (presented.get(used) ?? 0) + 1);
        if (presented.get(used) === 1) self.refreshReuses.push(used);
      }
      if (replayed !== undefined && self.endSessionOnReuse) sessions[replayed].ended = true;
      const session = refresh.get(used);
      if (session !== undefined && !sessions[session].ended && !self.refuseRefresh) {
        // A refresh token serves once.
        refresh.delete(used);
        spent.set(used, session);
        self.refreshGrants += 1;
        const renewed = issue(session);
        if (self.loseRefreshAnswers > 0) {
          self.loseRefreshAnswers -= 1;
          return void req.socket.destroy();
        }
        return json(res, 200, renewed);
      }
      return json(res, 400, { error: 'invalid_grant' });
    }
    if (u.pathname === '/v1/devices' && signedIn(req) && !sessionOf(req)!.device) {
      const id = `44444444-4444-4444-8444-${String(devices.size + 1).padStart(12, '0')}`;
      const proof = `preuve-${devices.size + 1}`;
      let label = '';
      try {
        label = JSON.parse(text || '{}').label ?? '';
      } catch {
        // no label
      }
      devices.set(id, { proof, label });
      sessionOf(req)!.device = id;
      self.devices.push(id);
      return json(res, 200, { deviceId: id, proof });
    }
    const device = deviceOf(req);
    if (!device) return json(res, 401, { error: 'refused' });
    if (u.pathname === '/v1/session') return json(res, 200, principal);
    if (u.pathname === '/v1/offline-permit') {
      let asked: Record<string, unknown> = {};
      try {
        asked = JSON.parse(text || '{}');
      } catch {
        return json(res, 422, { error: 'unreadable' });
      }
      // Only for an organisation of the account, and for the device that asks.
      const member = (principal.organizations as { id: string }[]).some((o) => o.id === asked.organizationId);
      if (!member || asked.deviceId !== device) return json(res, 403, { error: 'refused' });
      const now = Math.floor(Date.now() / 1000);
      const content = JSON.stringify({
        accountId: account,
        organizationId: asked.organizationId,
        deviceId: device,
        revision: principal.revision,
        issuedAt: now,
        expiresAt: now + 7 * 86_400,
        libraryRights: { procedures: true, ns1: true, references: false, knowledge: false },
      });
      return json(res, 200, {
        payload: Buffer.from(content).toString('base64'),
        signature: sign(null, Buffer.from(content), permitKeys.privateKey).toString('base64'),
      });
    }
    if (u.pathname === '/v1/sessions') {
      const ids = [...devices.keys()];
      return json(res, 200, {
        current: `session-${ids.indexOf(device) + 1}`,
        sessions: ids.map((id, i) => ({ id: `session-${i + 1}`, device: id, createdAt: '2026-01-01T00:00:00+00:00', revokedAt: null })),
        devices: ids.map((id) => ({ id, label: devices.get(id)!.label || 'PC Windows' })),
      });
    }
    const record = (into: Record<string, unknown>[]) => {
      try {
        into.push(JSON.parse(text || '{}'));
      } catch {
        return json(res, 422, { error: 'unreadable' });
      }
      return json(res, 200, {});
    };
    if (u.pathname === '/v1/account/photo') return record(self.photos);
    if (u.pathname === '/v1/push/register') return record(self.pushes);
    if (u.pathname === '/v1/management/ocr') return ocr(req, res, text, device);
    if (u.pathname === '/v1/cahier-vt/ocr' && req.method === 'POST') {
      const reply = self.bookOcr.answer(text, {
        account,
        device,
        organizations: (principal.organizations as { id: string }[]).map((o) => o.id),
        authorOf: (projectId) => sync.state('project', projectId)?.authorId,
      });
      return json(res, reply.status, reply.body);
    }
    if (/^\/v1\/(sync\/|projects\/deleted$|cahier-vt\/purged$|missions\/purged$)/.test(u.pathname)) {
      let body: unknown;
      try {
        body = JSON.parse(text);
      } catch {
        return json(res, 422, { error: 'unreadable' });
      }
      sync.authorizationRevision = principal.revision;
      const reply = await sync.answer(u.pathname, body as Record<string, unknown>, {
        accountId: account,
        name: principal.firstName,
        deviceId: device,
      });
      if (reply.body === undefined) {
        res.writeHead(reply.status);
        return res.end();
      }
      return json(res, reply.status, reply.body);
    }
    return json(res, 404, { error: 'not_found' });
  });
  const ocr = async (req: IncomingMessage, res: ServerResponse, text: string, device: string) => {
    const refuse = (status: number, code: string) => {
      self.ocrRefusals += 1;
      return json(res, status, { code });
    };
    if (req.method !== 'POST') return refuse(405, 'method_not_allowed');
    let asked: Record<string, unknown>;
    try {
      asked = JSON.parse(text);
    } catch {
      return refuse(400, 'invalid_request');
    }
    // Kept for the VT manager (the account that put the project on the platform) in one of its organisations.
    const member = (principal.organizations as { id: string }[]).some((o) => o.id === asked.organizationId);
    const project = typeof asked.projectId === 'string' ? sync.state('project', asked.projectId) : undefined;
    if (!member || !project || project.authorId !== account) return refuse(403, 'forbidden');
    const { kind, name, mime, data } = asked;
    if (typeof kind !== 'string' || typeof name !== 'string' || mime !== 'application/pdf' || typeof data !== 'string') {
      return refuse(400, 'invalid_request');
    }
    const pdf = Buffer.from(data, 'base64');
    if (pdf.subarray(0, 5).toString('latin1') !== '%PDF-') return refuse(400, 'invalid_request');
    if (!self.ocrReader) return refuse(503, 'ocr_not_configured');
    const answer = await self.ocrReader(kind, pdf).catch(() => undefined);
    if (answer === undefined) return refuse(400, 'invalid_request');
    self.ocrRequests.push({ kind, name, projectId: asked.projectId as string, device });
    return json(res, 200, answer);
  };
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const self: CentralFake = {
    url,
    tokenLifetime: 3600,
    refuseRefresh: false,
    unreachable: false,
    refreshGrants: 0,
    codeGrants: 0,
    refreshReuses: [],
    endSessionOnReuse: false,
    loseRefreshAnswers: 0,
    devices: [],
    photos: [],
    pushes: [],
    ocrReader: null,
    ocrRequests: [],
    ocrRefusals: 0,
    bookOcr: new BookOcr(),
    issuer: `${url}/auth`,
    account,
    organization,
    principal,
    sync,
    expireAccessTokens: () => {
      for (const token of access.keys()) expired.add(token);
    },
    identityUnavailableFor: (ms) => {
      identityDownUntil = Date.now() + ms;
    },
    identityBack: () => new Promise((resolve) => setTimeout(resolve, Math.max(0, identityDownUntil - Date.now()))),
    settings: () => ({
      apiBase: url,
      issuer: `${url}/auth`,
      permitKey: raw_public(permitKeys.publicKey).toString('base64'),
      allowLoopbackHttp: true,
    }),
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
  return self;
}
