// Rules of the "Mon travail" tab that need no browser: which acts it builds from the collaboration view
// (what a statement supersedes, what a transmission and a decision carry), a work package's status, the
// operations shown and the lines read; the presence told to the platform, one request at a time.
import { test, expect } from '@playwright/test';
import { BUS } from '../../../web/src/events';
import { open_presence } from '../../../web/src/cahier_vt/presence';
import {
  assign_action, colleagues_of, decide_action, lot_line, lot_status, people_of, presence_line, presence_place, rejected_line, retainable,
  retained_text, shown_targets, statement_action, transmit_action, type ActEvent, type Collaboration, type TargetEntry,
} from '../../../web/src/cahier_vt/collaboration';

const ME = '11111111-1111-4111-8111-111111111111';
const OTHER = '22222222-2222-4222-8222-222222222222';
const DEF = 'a'.repeat(64);

const entry = (fiche: string, operation: string, label: string, installation = ''): TargetEntry => ({
  target: { fiche, installation, operation },
  sheet: installation ? `F2 · Groupe · ${installation}` : 'F1 · Torche T12',
  label,
  tolerance: '',
  measure: false,
  applicable: true,
  definition: DEF,
});

const act = (id: string, actor: string, type: string, data: Record<string, unknown>, extra: Partial<ActEvent> = {}): ActEvent => ({
  event: { id, actor, actorName: actor === ME ? 'Yanis Benali' : 'Hélène Fabre', at: '2026-03-02T08:00:00Z', action: { type, data } },
  receivedAt: null,
  late: false,
  ...extra,
});

const statement = (id: string, actor: string, t: TargetEntry, value = 'C', extra: Partial<ActEvent> = {}) =>
  act(id, actor, 'statement', {
    target: t.target,
    definition: DEF,
    reserveId: null,
    supersedes: [],
    record: { value, name: 'BENALI', date: '2026-03-02', visa: 'YBE', signedBy: actor, signedName: 'Yanis Benali' },
  }, extra);

const T1 = entry('f1', 'op1', 'Tension et polarités d’alimentation');
const T2 = entry('f1', 'op2', 'Type de torche');
const T3 = entry('f2', 'op1', 'Repérage', 'Aiguille 12');
const LOT = act('a1', OTHER, 'assign', { lot: { fiche: 'f1', installation: null, assignee: ME, assigneeName: 'Yanis Benali' }, replaces: [] });

function view(events: ActEvent[], points: Collaboration['points'] = []): Collaboration {
  return {
    enabled: true, activated: true, pending: 0, targets: [T1, T2, T3], points, events, rejectedEvents: [],
    reserveConflicts: [], assignments: [LOT], issues: [],
  };
}

test('a statement supersedes only the signer’s own candidates, and names its reserve only for R', () => {
  const mine = statement('s1', ME, T1);
  const theirs = statement('s2', OTHER, T1, 'NC');
  const v = view([LOT, mine, theirs], [{ target: T1.target, candidates: ['s1', 's2'], retained: null, needsReview: true, reason: 'x' }]);
  const signer = { me: ME, fullName: 'Yanis Benali', name: 'BENALI', visa: 'YBE' };
  const c = statement_action(v, T1, 'C', signer, { date: '2026-03-03', at: '2026-03-03T09:00:00Z', reserveId: 'r1' });
  expect(c.data).toMatchObject({ target: T1.target, definition: DEF, reserveId: null, supersedes: ['s1'] });
  expect(c.data.record).toEqual({
    value: 'C', name: 'BENALI', date: '2026-03-03', visa: 'YBE', signedBy: ME, signedName: 'Yanis Benali', signedAt: '2026-03-03T09:00:00Z',
  });
  const r = statement_action(v, T2, 'R', signer, { date: '2026-03-03', at: '2026-03-03T09:00:00Z', reserveId: 'r1', measure: '12 V' });
  expect(r.data).toMatchObject({ reserveId: 'r1', supersedes: [] });
  expect((r.data.record as { measure: string }).measure).toBe('12 V');
});

test('a work package is to transmit, pending, received, and to transmit again once new statements follow', () => {
  const s1 = statement('s1', ME, T1);
  const outside = statement('s9', ME, T3);
  const before = view([LOT, s1, outside]);
  expect(transmit_action(before, LOT).data).toEqual({ assignment: 'a1', statements: ['s1'] });
  expect(lot_status(before, LOT)).toBe('À transmettre');
  const sent = act('t1', ME, 'transmit', { assignment: 'a1', statements: ['s1'] });
  expect(lot_status(view([LOT, s1, sent]), LOT)).toBe('Transmission enregistrée · envoi au retour du réseau');
  expect(lot_status(view([LOT, s1, { ...sent, receivedAt: '2026-03-02T09:00:00Z' }]), LOT)).toBe('Transmis et reçu');
  expect(lot_status(view([LOT, s1, sent, statement('s3', ME, T2)]), LOT)).toBe('À transmettre');
  // A late transmission counts for nothing.
  expect(lot_status(view([LOT, s1, { ...sent, late: true }]), LOT)).toBe('À transmettre');
  const v = view([LOT, s1], [{ target: T1.target, candidates: ['s1'], retained: 's1', needsReview: false, reason: null }]);
  expect(lot_line(v, LOT)).toBe('F1 · Torche T12 · 1/2 · À transmettre');
});

test('decisions replace the earlier ones on their point; late or outdated candidates cannot be retained', () => {
  const point = { target: T1.target, candidates: ['s1', 's2', 's3'], retained: null, needsReview: true, reason: 'x' };
  const earlier = act('d1', OTHER, 'decide', { target: T1.target, candidates: ['s1'], retained: 's1', definition: DEF, replaces: [], reason: 'r' });
  const elsewhere = act('d2', OTHER, 'decide', { target: T2.target, candidates: ['s5'], retained: null, definition: DEF, replaces: [], reason: 'r' });
  const outdated = statement('s3', OTHER, T1);
  (outdated.event.action!.data as { definition: string }).definition = 'b'.repeat(64);
  const v = view([statement('s1', ME, T1), statement('s2', OTHER, T1, 'NC', { late: true }), outdated, earlier, elsewhere], [point]);
  expect(decide_action(v, point, 's1', 'Mesure refaite').data).toEqual({
    target: T1.target, candidates: ['s1', 's2', 's3'], retained: 's1', definition: DEF, replaces: ['d1'], reason: 'Mesure refaite',
  });
  expect([retainable(v, point, 's1'), retainable(v, point, 's2'), retainable(v, point, 's3')]).toEqual([true, false, false]);
  expect(retained_text(v, T1.target)).toBe('À vérifier');
  expect(retained_text(v, T2.target)).toBe('—');
});

test('an assignment replaces only the same member’s earlier assignment of the same package', () => {
  const v = view([LOT]);
  v.assignments = [
    LOT,
    act('a2', OTHER, 'assign', { lot: { fiche: 'f1', installation: 'i1', assignee: ME, assigneeName: 'Yanis Benali' }, replaces: [] }),
    act('a3', OTHER, 'assign', { lot: { fiche: 'f1', installation: null, assignee: OTHER, assigneeName: 'Hélène Fabre' }, replaces: [] }),
  ];
  expect(assign_action(v, { fiche: 'f1', installation: null, assignee: ME, assigneeName: 'Yanis Benali' }).data.replaces).toEqual(['a1']);
});

test('the operations table shows the user’s packages unless asked, one fiche, and searches without letter case', () => {
  const v = view([LOT]);
  const ids = (f: Parameters<typeof shown_targets>[2]) => shown_targets(v, ME, f).map((t) => t.label);
  expect(ids({ showOthers: false, fiche: '', query: '' })).toEqual([T1.label, T2.label]);
  expect(ids({ showOthers: true, fiche: '', query: '' })).toEqual([T1.label, T2.label, T3.label]);
  expect(ids({ showOthers: true, fiche: 'f2', query: '' })).toEqual([T3.label]);
  expect(ids({ showOthers: true, fiche: '', query: 'TENSION' })).toEqual([T1.label]);
  expect(ids({ showOthers: true, fiche: '', query: 'aiguille' })).toEqual([T3.label]);
  expect(shown_targets(v, OTHER, { showOthers: false, fiche: '', query: '' })).toEqual([]);
});

test('presence tells the platform the point being signed or the reserves, and reads its reply', () => {
  // [on the reserves tab, point being signed] -> what the platform is told
  const cases: [boolean, typeof T1.target | null, { target: typeof T1.target | null; reserve: boolean }][] = [
    [false, null, { target: null, reserve: false }],
    [false, T1.target, { target: T1.target, reserve: false }],
    [true, null, { target: null, reserve: true }],
    [true, T1.target, { target: null, reserve: true }],
  ];
  for (const [onReserves, signing, told] of cases) expect(presence_place(onReserves, signing)).toEqual(told);
  expect(
    people_of({
      people: [
        { name: 'Paul', accountId: 'p', target: null, reserve: true },
        { name: 'Marie', accountId: 'm', target: T1.target, reserve: false },
        { name: 'Luc', accountId: 'l', target: T1.target, signing: false },
        { name: 'Anne', accountId: 'a' },
      ],
    }),
  ).toEqual([
    { name: 'Paul', account: 'p', target: null, signing: false },
    { name: 'Marie', account: 'm', target: T1.target, signing: true },
    { name: 'Luc', account: 'l', target: T1.target, signing: false },
    { name: 'Anne', account: 'a', target: null, signing: false },
  ]);
  // The user's own entry is no colleague.
  expect(colleagues_of({ people: [{ name: 'Moi', accountId: ME }, { name: 'Paul', accountId: 'p' }] }, ME)).toEqual([
    { name: 'Paul', account: 'p', target: null, signing: false },
  ]);
  // Whatever else the platform answers reads as nobody, or as a colleague on no point.
  expect(people_of(null)).toEqual([]);
  expect(people_of({ people: [null, 'Paul', { name: 'Eve', accountId: 'e', target: 'f1' }] })).toEqual([
    { name: 'Eve', account: 'e', target: null, signing: false },
  ]);
});

test('presence is asked once at a time, only for a shared book, and a failed request frees the next', async () => {
  // The window's shell as transport: each request waits for the envelope the test hands it.
  const g = globalThis as unknown as { window?: unknown };
  const sent: { command: string; args: unknown }[] = [];
  const replies: ((envelope: unknown) => void)[] = [];
  const raised: string[] = [];
  g.window = {
    __QUENTROVIA_SHELL__: 'window',
    webkit: {
      messageHandlers: {
        quentrovia: {
          postMessage: (r: { command: string; args: unknown }) => (sent.push(r), new Promise((answer) => replies.push(answer))),
        },
      },
    },
    dispatchEvent: (e: Event) => (raised.push(e.type), true),
  };
  const answer = async (envelope: unknown) => {
    replies.shift()!(envelope);
    await new Promise((settled) => setTimeout(settled, 0));
  };
  const told = (target: typeof T1.target | null, reserve: boolean) => ({ command: 'cahier_vt_presence', args: { id: 'b1', target, reserve } });
  const paul = { name: 'Paul', account: 'p', target: T1.target, signing: true };
  let shared = false;
  let onReserves = false;
  let refreshes = true;
  try {
    const p = open_presence({ bookId: 'b1', me: ME, shared: () => shared, onReserves: () => onReserves, refreshes: () => refreshes });
    // A book that is not shared tells nothing, however often asked.
    p.tell();
    p.setSigning(T1.target);
    expect(sent).toEqual([]);
    shared = true;
    p.setSigning(null);
    expect(sent).toEqual([told(null, false)]);
    // While that request is outstanding, neither a tick nor a new point sends another.
    p.tell();
    p.setSigning(T1.target);
    expect(sent).toHaveLength(1);
    await answer({ ok: { people: [{ name: 'Moi', accountId: ME }, { name: 'Paul', accountId: 'p', target: T1.target }] } });
    expect(p.people()).toEqual([paul]);
    expect(p.failed()).toBe(false);
    expect(raised).toEqual([BUS.collaborationRefresh]);
    // After the reply the next tick sends again, with the point now being signed.
    p.tell();
    expect(sent).toEqual([told(null, false), told(T1.target, false)]);
    await answer({ error: { code: 'Network', message: 'Présence indisponible' } });
    expect(p.failed()).toBe(true);
    expect(p.people()).toEqual([paul]);
    expect(raised).toHaveLength(1);
    // The failure freed the guard; a reply outside "Mon travail" asks the sync for nothing.
    refreshes = false;
    onReserves = true;
    p.tell();
    expect(sent[2]).toEqual(told(null, true));
    await answer({ ok: { people: [] } });
    expect(p.failed()).toBe(false);
    expect(p.people()).toEqual([]);
    expect(raised).toHaveLength(1);
    // A book no longer shared stops telling.
    shared = false;
    p.tell();
    expect(sent).toHaveLength(3);
  } finally {
    delete g.window;
  }
});

test('presence and refused acts read as the screen shows them', () => {
  const v = view([]);
  const paul = { name: 'Paul Durand', account: 'x', target: null, signing: false };
  expect(presence_line(v, paul)).toBe('Paul Durand · consulte le cahier');
  expect(presence_line(v, { ...paul, target: T1.target, signing: true })).toBe('Paul Durand · F1 · Torche T12 · saisit un pointage');
  expect(presence_line(v, { ...paul, target: T3.target })).toBe('Paul Durand · F2 · Groupe · Aiguille 12');
  expect(rejected_line({ ...statement('s1', ME, T1, 'NC'), rejectionCode: 'vt_snapshot_changed' })).toBe(
    'Yanis Benali · 2026-03-02T08:00:00Z · NC · Le contenu ou la date technique ne correspondait pas à la copie serveur. Synchronisez puis réessayez avec la nouvelle version.',
  );
  expect(rejected_line(act('x', OTHER, 'start', {}))).toBe('Hélène Fabre · 2026-03-02T08:00:00Z · Tentative d’activation du travail partagé');
  expect(rejected_line(act('y', OTHER, 'reserve_change', {}))).toBe('Hélène Fabre · 2026-03-02T08:00:00Z · Modification du cahier');
});
