// The central platform's replication side for the browser tests, answered by the loopback fake of
// central_fake.ts: accepted states per entity in one log that the pull pages through by sequence, receipts kept
// per operation id (an operation pushed again gets the same receipt), revision conflicts, blocked dependants,
// forced rejections, a server restore that starts a new epoch, the project access and the deletion notices.
// The same protocol as the C++ tests' tests/fakes/sync_platform.hpp.

type Json = Record<string, any>;

export interface SyncAccount {
  accountId: string;
  name: string;
  deviceId: string;
}

export interface SyncReply {
  status: number;
  body?: unknown;
}

function accepted_at(): string {
  return new Date().toISOString().replace(/\.\d{3}Z$/, '+00:00');
}

export class SyncStore {
  private log: Json[] = [];
  private entities = new Map<string, Json>();
  private receipts = new Map<string, Json>();
  private forced = new Map<string, string>();
  private epoch = 1;
  private held: Promise<void> | null = null;
  /** The operations the platform accepted, by id, with how many times. */
  readonly applied = new Map<string, number>();
  /** While set, every replication request is answered with this status (the platform is down). */
  down: number | null = null;
  /** The devices whose replication requests are answered 503 (that workstation has lost the network). */
  readonly unreachable = new Set<string>();
  authorizationRevision = 1;
  /** The paths of the replication requests received, in order. */
  readonly seen: string[] = [];

  constructor(private organization: string) {}

  static key(state: Json): string {
    return `${state.payload.kind}/${state.entityId}`;
  }

  private revision_of(key: string): number {
    return this.entities.get(key)?.revision ?? 0;
  }

  private epoch_text(): string {
    return `eeeeeeee-0000-4000-8000-${String(this.epoch).padStart(12, '0')}`;
  }

  /** The current state of an entity of a kind (undefined when none). */
  state(kind: string, entityId: string): Json | undefined {
    return this.entities.get(`${kind}/${entityId}`);
  }

  /** The current states of a kind. */
  states(kind: string): Json[] {
    return [...this.entities.values()].filter((s) => s.payload.kind === kind);
  }

  /** An accepted state as if another workstation had pushed it (its revision follows the entity's). */
  add_state(state: Json) {
    const next = { ...state, revision: this.revision_of(SyncStore.key(state)) + 1 };
    this.entities.set(SyncStore.key(next), next);
    this.log.push(next);
    return next;
  }

  /** The next push of an operation on this entity is refused with `code`. */
  reject_next(entityId: string, code: string) {
    this.forced.set(entityId, code);
  }

  /** A restore: a new epoch, the states after the first `keep` of the log and their receipts are lost. */
  restore_server(keep: number) {
    this.log = this.log.slice(0, keep);
    this.entities.clear();
    const kept = new Set<string>();
    for (const s of this.log) {
      this.entities.set(SyncStore.key(s), s);
      kept.add(s.operationId);
    }
    for (const id of [...this.receipts.keys()]) if (!kept.has(id)) this.receipts.delete(id);
    this.epoch += 1;
  }

  get size(): number {
    return this.log.length;
  }

  /** Pushes wait until the returned release is called (a run stays "en cours" meanwhile). */
  hold_pushes(): () => void {
    let release = () => undefined as void;
    this.held = new Promise<void>((resolve) => (release = resolve));
    return () => {
      this.held = null;
      release();
    };
  }

  async answer(path: string, body: Json, account: SyncAccount): Promise<SyncReply> {
    this.seen.push(path);
    if (this.down !== null) return { status: this.down };
    if (this.unreachable.has(account.deviceId)) return { status: 503 };
    if (typeof body !== 'object' || body === null || Array.isArray(body)) return { status: 422 };
    if ('organizationId' in body && body.organizationId !== this.organization) return { status: 422 };
    switch (path) {
      case '/v1/sync/pull':
        return { status: 200, body: this.pull(body, account) };
      case '/v1/sync/push':
        if (this.held) await this.held;
        return { status: 200, body: this.push(body, account) };
      case '/v1/sync/project-access': {
        const now = Math.floor(Date.now() / 1000);
        return {
          status: 200,
          body: {
            organizationId: this.organization,
            accountId: account.accountId,
            authorizationRevision: this.authorizationRevision,
            issuedAt: now,
            expiresAt: now + 86_400,
            canCreateProjects: true,
            decisions: (body.projects ?? []).map((p: string) => ({ projectId: p, allowed: true, role: 'responsable' })),
          },
        };
      }
      // Nothing was deleted or purged on this platform.
      case '/v1/projects/deleted':
        return { status: 200, body: [] };
      case '/v1/cahier-vt/purged':
        return { status: 200, body: { cahiers: [], fiches: [] } };
      case '/v1/missions/purged':
        return { status: 200, body: { missions: [] } };
      default:
        return { status: 404 };
    }
  }

  private pull(body: Json, account: SyncAccount): Json {
    let start = 0;
    let reset = false;
    const cursor = body.cursor;
    if (cursor && typeof cursor === 'object') {
      if (cursor.epoch === this.epoch_text()) start = Math.min(Number(cursor.sequence ?? 0), this.log.length);
      else reset = true;
    }
    const limit = Number(body.limit ?? 32);
    const end = Math.min(this.log.length, start + limit);
    const page: Json = {
      cursor: {
        prefixDigest: '',
        epoch: this.epoch_text(),
        sequence: end,
        authorizationRevision: this.authorizationRevision,
        organizationId: this.organization,
        accountId: account.accountId,
      },
      events: this.log.slice(start, end),
      more: end < this.log.length,
    };
    if (reset) page.resetReason = 'server_restored';
    return page;
  }

  private push(body: Json, account: SyncAccount): Json[] {
    const out: Json[] = [];
    for (const op of body.operations ?? []) {
      const id: string = op.operationId;
      const again = this.receipts.get(id);
      if (again) {
        out.push(again);
        continue;
      }
      const receipt: Json = { operationId: id, status: 'accepted', code: null, state: null };
      const entity: string = op.entityId;
      const key = `${op.payload.kind}/${entity}`;
      // A change built on an earlier change of the same entity counts from the revision that one made.
      let base: number = op.baseRevision;
      if (typeof op.dependency === 'string') {
        const dep = this.receipts.get(op.dependency);
        if (!dep || dep.status !== 'accepted') {
          out.push({ ...receipt, status: 'blocked', code: 'dependency_pending' });
          continue;
        }
        const made = dep.state;
        if (made && SyncStore.key(made) === key) base = Math.max(base, made.revision);
      }
      const forced = this.forced.get(entity);
      if (forced) {
        receipt.status = 'rejected';
        receipt.code = forced;
        this.forced.delete(entity);
      } else if (base !== this.revision_of(key)) {
        receipt.status = 'conflict';
        receipt.code = 'revision_conflict';
        receipt.state = this.entities.get(key) ?? null;
      } else {
        const state = {
          entityId: entity,
          projectId: op.projectId,
          revision: this.revision_of(key) + 1,
          payload: op.payload,
          authorId: account.accountId,
          authorName: account.name,
          deviceId: account.deviceId,
          operationId: id,
          acceptedAt: accepted_at(),
        };
        this.entities.set(key, state);
        this.log.push(state);
        this.applied.set(id, (this.applied.get(id) ?? 0) + 1);
        receipt.state = state;
      }
      this.receipts.set(id, receipt);
      out.push(receipt);
    }
    return out;
  }
}
