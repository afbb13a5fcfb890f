// The rules of the missions screen, free of any screen: the displayed state, the planning slot of a
// mission, the withdrawal of a fiche, and the merge of an agent's entry into the book when the manager
// validates it or keeps it on withdrawing the fiche.
import type { Mission, SaisieItem, Target } from '../api/missions';
import type { CahierVt, Fiche, PointRecord, Reserve } from '../cahier_vt/model';

/** The state a mission is shown in, computed from its kept state, its targets and its entries. */
export type MissionDisplayState =
  | 'attribuee' | 'en_cours' | 'a_reprendre' | 'transmise' | 'recue' | 'validee' | 'annulee' | 'a_reattribuer';

export const MISSION_STATE_LABELS: Record<MissionDisplayState, string> = {
  attribuee: 'Attribuée',
  en_cours: 'En cours',
  a_reprendre: 'À reprendre',
  transmise: 'Transmise · envoi en attente',
  recue: 'Reçue · à valider',
  validee: 'Validée',
  annulee: 'Annulée',
  a_reattribuer: 'À réattribuer',
};

export const UNBOUND_MESSAGE = 'Les missions demandent un poste relié au serveur et une équipe de chantier.';
export const MANAGER_TEXT =
  'Confiez des fiches à un agent. Tant qu’une fiche lui est confiée, lui seul la remplit ; son travail entre dans le cahier quand vous la validez.';
export const AGENT_TEXT =
  'Les fiches qui vous sont confiées. Remplissez-les, puis transmettez : le responsable valide ou vous les renvoie.';
export const OTHER_DEVICE_TEXT =
  'Elle est ouverte sur un autre de vos appareils. Les saisies non envoyées de l’autre appareil seront refusées.';

export function target_open(t: Target): boolean {
  return !t.withdrawn && t.review?.decision !== 'validee';
}

/**
 * The state shown: cancelled; validated when no target is open; transmitted (waiting to be sent while
 * unsent, else received); to redo when a target was sent back; in progress with an entry; else assigned.
 */
export function display_state(mission: Mission, hasEntry: boolean, unsent: boolean): MissionDisplayState {
  if (mission.state === 'annulee') return 'annulee';
  if (!mission.targets.some(target_open)) return 'validee';
  if (mission.state === 'transmise') return unsent ? 'transmise' : 'recue';
  if (mission.targets.some((t) => t.review?.decision === 'a_reprendre')) return 'a_reprendre';
  if (hasEntry) return 'en_cours';
  return 'attribuee';
}

/** The planning event of a mission: the mission's identifier with its 15th character replaced by "8". */
export function slot_event_id(missionId: string): string {
  if (missionId.length < 15) return missionId;
  return missionId.slice(0, 14) + '8' + missionId.slice(15);
}

export const SLOT_DAY_MESSAGE = 'Choisissez un jour.';
export const SLOT_ORDER_MESSAGE = 'L’heure de fin doit suivre l’heure de début.';

export function slot_check(day: string, from: string, to: string): string | null {
  if (!day) return SLOT_DAY_MESSAGE;
  if (!(to > from)) return SLOT_ORDER_MESSAGE;
  return null;
}

export function entry_for(saisies: SaisieItem[], missionId: string, target: Target): SaisieItem | undefined {
  return saisies.find(
    (s) => s.saisie.missionId === missionId && s.saisie.cahierId === target.cahierId && s.saisie.fiche.id === target.fiche &&
      (s.saisie.installation ?? null) === (target.installation ?? null),
  );
}

/** The withdrawal's reason, as the mission record holds it: at most 2,000 bytes. */
export const WITHDRAWAL_REASON_MAX_BYTES = 2000;
export const WITHDRAWAL_REASON_TOO_LONG = 'Motif trop long : 2 000 octets au plus.';

/**
 * The mission with one more of its fiches withdrawn, signed by the manager. The agent's entry is kept for the
 * book only when there is one to keep; a withdrawal is final, so a target already withdrawn stays as it was.
 */
export function withdraw_target(
  mission: Mission, target: Target, by: { by: string; byName: string }, at: string, reason: string, keep: boolean, hasEntry: boolean,
): Mission {
  const text = reason.trim();
  const targets = mission.targets.map((t) =>
    t === target && !t.withdrawn
      ? { ...t, withdrawn: { by: by.by, byName: by.byName, at, ...(text ? { reason: text } : {}), kept: keep && hasEntry } }
      : t,
  );
  return { ...mission, targets, updatedAt: at };
}

/**
 * The mission with more of the book's fiches entrusted, whole: appended after its targets, open, each fiche
 * once. A fiche the mission already names as a whole (in any state), or entrusts open for one of its
 * installations, is left out: the mission record holds no such pair.
 */
export function add_targets(mission: Mission, cahierId: string, fiches: string[], at: string): Mission {
  const held = new Set(
    mission.targets.filter((t) => t.cahierId === cahierId && (!t.installation || target_open(t))).map((t) => t.fiche),
  );
  const added = [...new Set(fiches)].filter((f) => !held.has(f)).map((fiche) => ({ cahierId, fiche }));
  return { ...mission, targets: [...mission.targets, ...added], updatedAt: at };
}

/**
 * The mission moved to another state by the manager. Only a transmitted mission carries its transmission: sent
 * back to the agent or cancelled, it goes without it.
 */
export function with_state(mission: Mission, state: Mission['state'], at: string): Mission {
  const { transmission, ...rest } = mission;
  return state === 'transmise' && transmission ? { ...rest, transmission, state, updatedAt: at } : { ...rest, state, updatedAt: at };
}

export const SEND_BACK_REASON_MISSING = 'Indiquez le motif du renvoi.';

/** What stops a fiche being sent back to the agent: its reason, which the agent reads, is required. */
export function send_back_problem(reason: string): string | null {
  if (!reason.trim()) return SEND_BACK_REASON_MISSING;
  return withdrawal_reason_problem(reason);
}

export function withdrawal_reason_problem(reason: string): string | null {
  return new TextEncoder().encode(reason.trim()).length > WITHDRAWAL_REASON_MAX_BYTES ? WITHDRAWAL_REASON_TOO_LONG : null;
}

const R_REF = /^R(\d+)$/;

function renumber(value: string, map: Map<number, number>): string {
  const m = R_REF.exec(value);
  if (!m) return value;
  const to = map.get(Number(m[1]));
  return to === undefined ? value : `R${to}`;
}

/**
 * The book with an agent's entry merged: records and installation lines the book has none of are copied
 * (with the agent's signature), lines already holding another value are left and counted; the agent's
 * reserves are appended with the book's next numbers and their references "R<n>" renumbered.
 */
export function merge_entry(book: CahierVt, entry: { fiche: Fiche; reserves?: Reserve[] }): { book: CahierVt; skipped: number } {
  const reserves = entry.reserves ?? [];
  let next = book.reserves.reduce((m, r) => Math.max(m, r.number), 0) + 1;
  const map = new Map<number, number>();
  const added: Reserve[] = [];
  for (const r of reserves) {
    map.set(r.number, next);
    added.push({ ...r, number: next });
    next++;
  }
  let skipped = 0;
  const fiches = book.fiches.map((f) => {
    if (f.id !== entry.fiche.id) return f;
    const records: Record<string, PointRecord> = { ...(f.records ?? {}) };
    for (const [op, r] of Object.entries(entry.fiche.records ?? {})) {
      if (!r || !r.value) continue;
      const value = renumber(r.value, map);
      const have = records[op];
      if (!have || !have.value) records[op] = { ...r, value };
      else if (have.value !== value) skipped++;
    }
    const lines = (f.installations ?? []) as { id: string; cells?: Record<string, string> }[];
    const theirs = (entry.fiche.installations ?? []) as { id: string; cells?: Record<string, string> }[];
    const installations = [...lines];
    for (const line of theirs) {
      const at = installations.findIndex((l) => l.id === line.id);
      const cells = Object.fromEntries(Object.entries(line.cells ?? {}).map(([k, v]) => [k, renumber(String(v), map)]));
      if (at < 0) {
        installations.push({ ...line, cells });
        continue;
      }
      const own = { ...(installations[at].cells ?? {}) };
      for (const [k, v] of Object.entries(cells)) {
        if (!v) continue;
        if (!own[k]) own[k] = v;
        else if (own[k] !== v) skipped++;
      }
      installations[at] = { ...installations[at], cells: own };
    }
    return { ...f, records, installations };
  });
  return { book: { ...book, fiches, reserves: [...book.reserves, ...added] }, skipped };
}

export function merge_message(skipped: number): string | null {
  if (skipped === 0) return null;
  return `${skipped} pointage${skipped > 1 ? 's' : ''} de l’agent n’ont pas été reportés : la fiche contenait déjà une autre valeur sur ces lignes. Rien n’a été remplacé.`;
}
