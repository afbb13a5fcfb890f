// The page's own decisions, run on small cases with no browser: what a copy read again gives back of the one on
// screen, what a project's anomaly sheets count, under which key a typed input is kept and when its draft goes, and
// which projects a workstation holds back.
import { test, expect } from '@playwright/test';
import { keep_unchanged } from '../../../web/src/ui/same_objects';
import { counts_of } from '../../../web/src/fa/counts';
import { input_keeper, is_new_key, new_draft_key, offer_of, restorable, type DraftEntry, type DraftSink } from '../../../web/src/session/draft_rules';
import { held_back, reachable, type Project } from '../../../web/src/api/projects';
import type { FaStatus } from '../../../web/src/api/fiches_anomalie';

test('a copy read again keeps the rows and objects on screen that it holds unchanged, and wins wherever it differs', () => {
  const a = { id: 'r1', text: 'Réserve 1' };
  const b = { id: 'r2', text: 'Réserve 2' };
  const c = { id: 'r3', text: 'Réserve 3' };
  const shown = { title: 'Poste 7', reserves: [a, b, c], header: { perimeter: 'Voie 1', line: '272 000' } };
  const cases: { what: string; next: typeof shown | Record<string, unknown>; same: boolean }[] = [
    { what: 'equal in every part', next: structuredClone(shown), same: true },
    // Deleted on another workstation: the list read again is shorter and must win, or the next save writes them back.
    { what: 'the last rows gone', next: { ...structuredClone(shown), reserves: [structuredClone(a)] }, same: false },
    { what: 'every row gone', next: { ...structuredClone(shown), reserves: [] }, same: false },
    { what: 'a row added', next: { ...structuredClone(shown), reserves: [a, b, c, { id: 'r4', text: 'Réserve 4' }].map((r) => structuredClone(r)) }, same: false },
    // A field cleared elsewhere: the object read again lacks the key, and it must not come back.
    { what: 'a key gone', next: { ...structuredClone(shown), header: { perimeter: 'Voie 1' } }, same: false },
    { what: 'a key gone at the top', next: { title: 'Poste 7', reserves: structuredClone([a, b, c]) }, same: false },
    { what: 'a key added', next: { ...structuredClone(shown), header: { ...shown.header, uo: 'UO Nord' } }, same: false },
    { what: 'a value changed', next: { ...structuredClone(shown), title: 'Poste 8' }, same: false },
    // A part emptied elsewhere (an acknowledgement withdrawn), or a list given where a value was.
    { what: 'a part become null', next: { ...structuredClone(shown), header: null }, same: false },
    { what: 'a value become a list', next: { ...structuredClone(shown), title: ['Poste 7'] }, same: false },
    { what: 'a list become an object', next: { ...structuredClone(shown), reserves: { r1: a } }, same: false },
  ];
  for (const k of cases) {
    const out = keep_unchanged<unknown>(shown, k.next);
    // Whatever it keeps, the result holds what was read again.
    expect(out, k.what).toEqual(k.next);
    expect(out === shown, k.what).toBe(k.same);
  }
  // The rows that did not change stay the very objects on screen (their fields keep the focus), matched by id.
  const moved = keep_unchanged(shown.reserves, [structuredClone(c), { ...b, text: 'Réserve 2 levée' }, structuredClone(a)]);
  expect(moved[0]).toBe(c);
  expect(moved[2]).toBe(a);
  expect(moved[1]).not.toBe(b);
  expect(moved[1].text).toBe('Réserve 2 levée');
  const cleared = keep_unchanged(shown, { ...structuredClone(shown), header: { perimeter: 'Voie 1' } }) as typeof shown;
  expect(cleared.reserves).toBe(shown.reserves);
  expect('line' in cleared.header).toBe(false);
});

test('a project’s anomaly sheets count open while to send, sent or acknowledged by the MOE, every status once', () => {
  const statuses: [FaStatus, { toSend: number; open: number; total: number }][] = [
    ['a_envoyer', { toSend: 1, open: 1, total: 1 }],
    ['envoyee', { toSend: 0, open: 1, total: 1 }],
    ['ar_moe', { toSend: 0, open: 1, total: 1 }],
    ['cloturee', { toSend: 0, open: 0, total: 1 }],
    ['annulee', { toSend: 0, open: 0, total: 0 }],
  ];
  for (const [status, counts] of statuses) expect(counts_of([{ status }]), status).toEqual(counts);
  expect(counts_of(statuses.map(([status]) => ({ status })))).toEqual({ toSend: 1, open: 3, total: 4 });
  expect(counts_of([])).toEqual({ toSend: 0, open: 0, total: 0 });
});

/** A draft box that writes down what it is asked: the drafts it holds, and each drop with its `listed`. */
function recording_box() {
  const held = new Map<string, string>();
  const drops: [string, boolean][] = [];
  const sink: DraftSink<string> = {
    keep: (key, value) => void held.set(key, value),
    drop: (key, listed = false) => {
      held.delete(key);
      drops.push([key, listed]);
    },
  };
  return { sink, held, drops };
}

test('each new record’s input is kept under a key of its own: a second new record never writes over the first', () => {
  const keys = [new_draft_key(), new_draft_key()];
  expect(keys[0]).not.toBe(keys[1]);
  expect(keys.every(is_new_key)).toBe(true);
  const box = recording_box();
  const first = input_keeper(box.sink);
  const second = input_keeper(box.sink);
  first.changed(keys[0], 'Briefing · Zoë', true, 0, '');
  second.changed(keys[1], 'Installation en service · Zoë', true, 0, '');
  expect([...box.held]).toEqual([[keys[0], 'Briefing · Zoë'], [keys[1], 'Installation en service · Zoë']]);
  expect(box.drops).toEqual([]);
  // New records' keys, as this build and earlier ones wrote them; a saved record's id is none.
  for (const [key, isNew] of [['new', true], ['new-5b1d', true], ['8f0c2a4e-1d5b-4c1e-9a7f-2b6d3e4f5a6b', false], ['newton', false], ['settings', false]] as const) {
    expect(is_new_key(key), key).toBe(isNew);
  }
});

test('once saved, a record’s draft goes under its new record’s key and under the id the save gave it', () => {
  // The editor asks once the save answered: some before the record takes its id, some after.
  for (const keyAtSave of ['new-a', 'f9']) {
    const box = recording_box();
    const keeper = input_keeper(box.sink);
    keeper.changed('new-a', 'Objet', true, 0, '');
    keeper.saved(keyAtSave);
    expect(box.held.size, keyAtSave).toBe(0);
    expect(box.drops.map(([k]) => k), keyAtSave).toContain('new-a');
    expect(box.drops.map(([k]) => k), keyAtSave).toContain(keyAtSave);
  }
  // Typed again after the first save: kept under the id, and the new record's key holds nothing.
  const box = recording_box();
  const keeper = input_keeper(box.sink);
  keeper.changed('new-a', 'Objet', true, 0, '');
  keeper.saved('new-a');
  keeper.changed('f9', 'Objet corrigé', true, 1, '');
  expect([...box.held]).toEqual([['f9', 'Objet corrigé']]);
  // A record given its id by a save that did not say so: typed on, nothing is left under its new record's key.
  const unsaid = recording_box();
  const typing = input_keeper(unsaid.sink);
  typing.changed('new-c', 'Objet', true, 0, '');
  typing.changed('f10', 'Objet suite', true, 1, '');
  expect([...unsaid.held]).toEqual([['f10', 'Objet suite']]);
});

test('a draft taken back is the input’s own: saved or typed back to nothing, it goes; a draft found is not put over what is typed', () => {
  // Taken back from the list and saved at once, with nothing more typed.
  const saved = recording_box();
  saved.held.set('new-b', 'Essai de décharge');
  input_keeper(saved.sink, 'new-b').saved('e7');
  expect(saved.held.size).toBe(0);
  expect(saved.drops).toContainEqual(['new-b', true]);
  // Taken back, then typed back to what the record holds: it goes as one this input did not write (listed).
  const back = recording_box();
  back.held.set('f9', 'Objet modifié');
  const keeper = input_keeper(back.sink, 'f9');
  keeper.changed('f9', 'Objet', false, 3, '');
  expect(back.drops).toEqual([['f9', true]]);
  // Offered in its dialog and taken there: the same.
  const offered = recording_box();
  const inDialog = input_keeper(offered.sink);
  inDialog.taken('f9');
  inDialog.changed('f9', 'Objet', false, 3, '');
  expect(offered.drops).toEqual([['f9', true]]);

  const found: DraftEntry<string>[] = [
    { key: 'b1:r1', value: 'Levée sur place', revision: 0, label: '', savedAt: '' },
    { key: 'b1:r2', value: 'Autre réserve', revision: 0, label: '', savedAt: '' },
  ];
  expect(restorable(found, 'b1:r1', '', '')?.value).toBe('Levée sur place');
  expect(restorable(found, 'b1:r1', 'Déjà tapé', '')).toBeNull();
  expect(restorable(found, 'b1:r3', '', '')).toBeNull();
  expect(restorable<{ observation: string } | null>([{ key: 'x', value: { observation: 'o' }, revision: 0, label: '', savedAt: '' }], 'x', { observation: '' }, null)).toBeNull();
});

test('a dialog opened on a record offers that record’s draft, drops one that holds nothing more, and leaves the others', () => {
  const draft = (key: string, value: string): DraftEntry<string> => ({ key, value, revision: 2, label: key, savedAt: '' });
  const found = [draft('b1', 'Base de Laon · Zoë'), draft('b2', 'Base de Reims'), draft('new-1', 'Nouvelle base')];
  const saved = (v: string) => v !== 'Base de Reims';
  const cases: { what: string; key: string; differs?: (v: string) => boolean; offer: string | null; drop: string | null }[] = [
    { what: 'its own draft, more than the record', key: 'b1', differs: saved, offer: 'b1', drop: null },
    { what: 'its own draft, no more than the record', key: 'b2', differs: saved, offer: null, drop: 'b2' },
    { what: 'no rule to compare with: offered', key: 'b2', offer: 'b2', drop: null },
    { what: 'no draft of its own: another record’s is left alone', key: 'b3', differs: () => false, offer: null, drop: null },
  ];
  for (const k of cases) {
    const out = offer_of(found, k.key, k.differs);
    expect([out.offer?.key ?? null, out.drop?.key ?? null], k.what).toEqual([k.offer, k.drop]);
  }
  expect(offer_of([], 'b1', saved)).toEqual({ offer: null, drop: null });
});

test('a project is held back while its refusal stands: never offered nor read, the others in their order', () => {
  const project = (id: string, refusal: string | null): Project => ({
    id, revision: 1, name: id, number: id, companyId: null, status: 'active', role: 'admin', details: {}, sheetCount: 0, cahierCount: 0,
    faOpen: 0, faTotal: 0, reserveOpen: 0, reserveLifted: 0, alertsExpired: 0, alertsSoon: 0, refusal,
  });
  const list = [
    project('p1', null),
    project('p2', 'Autorisation du chantier expirée : synchronisez.'),
    project('p3', null),
    project('p4', ''),
  ];
  expect(list.map(held_back)).toEqual([false, true, false, true]);
  expect(reachable(list).map((p) => p.id)).toEqual(['p1', 'p3']);
  expect(reachable([])).toEqual([]);
});
