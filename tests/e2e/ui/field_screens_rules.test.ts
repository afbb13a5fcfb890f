// Rules of the field screens that need no browser: French dates and apostrophes, the cable list's line and a type's
// counts, the number a VT book's trash and purge send, the sentences of what was done, the local mode's words for
// the NS1 catalogue, the assistant and the palette, the library's unindexed PDFs, and the drafts the dashboard
// finds in the web view's storage.
import { test, expect } from '@playwright/test';
import { calendar_date, typographic } from '../../../web/src/ui/format';
import { kind_count, line_ends, line_text, type_summary } from '../../../web/src/cables/rules';
import { confirmation_of, purged_text, trashed_text } from '../../../web/src/cahier_vt/trash_rules';
import { install_failure_text } from '../../../web/src/ns1/model';
import { local_search_summary } from '../../../web/src/ostrel/context';
import { business_search_hint } from '../../../web/src/nav/areas';
import { local_pdf_count, unindexed_text } from '../../../web/src/references/model';
import { waiting_in_entries, waiting_in_storage } from '../../../web/src/session/draft_rules';
import { VAULT_HINT, VAULT_UNAVAILABLE } from '../../../web/src/api/references';
import type { Area } from '../../../web/src/nav/areas';

test('dates read day first, and the core’s straight apostrophes turn typographic between letters only', () => {
  const dates: [string, string][] = [
    ['2026-12-27', '27/12/2026'], ['2026-03-02T08:15:00+01:00', '02/03/2026'], ['', ''], ['27/12/2026', '27/12/2026'], ['demain', 'demain'],
  ];
  for (const [iso, fr] of dates) expect(calendar_date(iso), iso).toBe(fr);
  const texts: [string, string][] = [
    ["raccordement d'origine", 'raccordement d’origine'],
    ["Les PK des boîtes de jonction ne se suivent pas depuis l'origine.", 'Les PK des boîtes de jonction ne se suivent pas depuis l’origine.'],
    ["'R1'", "'R1'"], ["l'", "l'"], ['déjà typographique : l’origine', 'déjà typographique : l’origine'],
  ];
  for (const [core, page] of texts) expect(typographic(core), core).toBe(page);
});

test('the cable list names the line from its settings, else from the project’s line; a type counts its units in French', () => {
  const lines: [string | undefined, string | undefined, string | undefined, string][] = [
    ['Lille', 'Douai', 'Paris à Soissons', 'Ligne de Lille à Douai'],
    ['Lille', '', undefined, 'Ligne de Lille à …'],
    ['', '', 'Lille à Douai', 'Ligne de Lille à Douai'],
    [undefined, undefined, 'Ligne de Lille - Douai', 'Ligne de Lille à Douai'],
    ['', ' ', 'Lille – Douai', 'Ligne de Lille à Douai'],
    ['', '', '272 000', 'Ligne 272 000'],
    ['', '', '', ''],
    [undefined, undefined, undefined, ''],
  ];
  for (const [from, to, project, text] of lines) expect(line_text(from, to, project), `${from}|${to}|${project}`).toBe(text);
  expect(line_ends('Saint-Denis à Creil')).toEqual(['Saint-Denis', 'Creil']);
  expect(line_ends('Ligne nouvelle')).toBeNull();

  expect([kind_count('paire', 1), kind_count('paire', 2), kind_count('quarte', 1), kind_count('conducteur', 7), kind_count('autre', 2)]).toEqual([
    '1 paire', '2 paires', '1 quarte', '7 conducteurs', '2 autre',
  ]);
  const types: [Parameters<typeof type_summary>[0], string][] = [
    [{ name: 'a', symbol: 'P1', kind: 'paire', count: 1, sectionMm2: 0.9 }, 'P1 · 1 paire (2 conducteurs) · 0,9 mm²'],
    [{ name: 'b', symbol: '', kind: 'quarte', count: 4, sectionMm2: null }, '4 quartes (16 conducteurs)'],
    [{ name: 'c', symbol: 'C1', kind: 'conducteur', count: 1, sectionMm2: 1.5 }, 'C1 · 1 conducteur · 1,5 mm²'],
  ];
  for (const [type, text] of types) expect(type_summary(type)).toBe(text);
});

test('a VT book’s trash and purge send its number as shown, also when the bare number was typed; each says what it did', () => {
  const header = { number: '77', indice: '0' };
  const cases: [string, { number: string; indice: string }, string][] = [
    ['77', header, '77-0'],
    [' 77 ', header, '77-0'],
    ['77-0', header, '77-0'],
    ['78', header, '78'],
    ['', header, ''],
    ['77', { number: '77', indice: '' }, '77'],
    ['VT-9', { number: 'VT-9', indice: ' ' }, 'VT-9'],
  ];
  for (const [typed, h, sent] of cases) expect(confirmation_of(typed, h), `${typed} on ${h.number}/${h.indice}`).toBe(sent);
  const vt = { kind: 'vt' as const, header: { ...header } } as Parameters<typeof trashed_text>[0];
  const controls = { kind: 'controles' as const, header: { number: '76', indice: '' } } as Parameters<typeof trashed_text>[0];
  expect(trashed_text(vt)).toBe('Cahier VT 77-0 mis à la corbeille : vous pouvez le restaurer pendant 30 jours.');
  expect(purged_text(controls)).toBe('Cahier de contrôles 76 supprimé définitivement.');
});

test('in local mode the NS1 catalogue, the assistant and the palette say what they do instead', () => {
  expect(install_failure_text(VAULT_UNAVAILABLE, false, true)).toBe(
    `Vérification ou téléchargement impossible : ${VAULT_UNAVAILABLE} ${VAULT_HINT} En mode local, le catalogue se télécharge avec votre jeton individuel de la bibliothèque officielle (Référentiels › Bibliothèque officielle › Autorisation distante). Vos demandes de matériel restent enregistrées sur ce poste.`,
  );
  expect(install_failure_text('Délai dépassé.', true, true)).toBe(
    'Vérification ou téléchargement impossible : Délai dépassé. Votre copie locale est conservée. En mode local, le catalogue se télécharge avec votre jeton individuel de la bibliothèque officielle (Référentiels › Bibliothèque officielle › Autorisation distante). Le catalogue installé et vos demandes de matériel restent utilisables sur ce poste.',
  );
  expect(install_failure_text('Délai dépassé.', true, false)).toBe('Vérification ou téléchargement impossible : Délai dépassé. Votre copie locale est conservée.');

  expect(local_search_summary(0, false)).toBe(
    'Mode local : la rédaction d’une réponse demande un compte central. O.S.T.R.E.L a cherché dans le glossaire, les mémos, le catalogue NS1, les modes opératoires, puis dans les pages indexées des référentiels de ce poste. Aucun passage trouvé. Précisez votre recherche ou actualisez les référentiels.',
  );
  expect(local_search_summary(3, true)).toBe(
    'Recherche centrale indisponible. Repli sur les seuls index locaux autorisés. Recherche locale : couverture limitée aux index installés. Passages à vérifier dans leur contexte.',
  );

  const all = () => true;
  const only = (...areas: Area[]) => (a: Area) => areas.includes(a);
  expect(business_search_hint(false, all)).toBe(
    'Seules les pages sont proposées ici : cherchez un chantier ou une fiche dans « Chantiers », un document dans « Référentiels » et une règle ou un sigle avec « O.S.T.R.E.L ».',
  );
  expect(business_search_hint(false, only('Chantiers'))).toBe('Seules les pages sont proposées ici : cherchez un chantier ou une fiche dans « Chantiers ».');
  expect(business_search_hint(true, all)).toBe('Seules les pages sont proposées ici : cherchez vos fiches dans « Mon travail ».');
  expect(business_search_hint(false, only())).toBe('Seules les pages sont proposées ici.');
});

test('the library counts its local PDFs, which its content search does not look into', () => {
  const file = (id: string) => ({ id, sha256: id.repeat(64).slice(0, 64) });
  const docs = [
    { id: 'a', number: 'IN 1', origin: 'local', editions: [{ id: 'e1', label: '1', files: [file('1'), file('2')] }, { id: 'e2', label: '2', files: [] }] },
    { id: 'b', number: 'IN 2', editions: [{ id: 'e3', label: '1', files: [file('3')] }] },
    { id: 'c', number: 'IN 3', origin: 'official', editions: [{ id: 'e4', label: '1', files: [file('4')] }] },
    { id: 'd', number: 'IN 4', origin: 'local', withdrawn: true, editions: [{ id: 'e5', label: '1', files: [file('5')] }] },
  ];
  expect(local_pdf_count(docs)).toBe(3);
  expect(unindexed_text(0)).toBe('');
  expect(unindexed_text(1)).toMatch(/^Le PDF importé sur ce poste n’est pas indexé : /);
  expect(unindexed_text(3)).toMatch(/^Les 3 PDF importés sur ce poste ne sont pas indexés : /);
});

test('the dashboard finds every draft of the account, of every form and project, newest first; unreadable ones aside', () => {
  const prefix = 'quentrovia.draft:u1:';
  const stored = (label: string, savedAt: string) => JSON.stringify({ value: { x: 1 }, revision: 2, label, savedAt });
  const storage: Record<string, string> = {
    [`${prefix}maintenance:p1:s1`]: stored('Zone Z12 · SEI 13', '2026-03-02T10:00:00Z'),
    [`${prefix}cable:p2:new-1`]: stored('CAB-7', '2026-03-02T11:00:00Z'),
    [`${prefix}work-sheet:p1:w1`]: stored('Relevé CDV voie', '2026-03-01T09:00:00Z'),
    [`${prefix}work-sheet:p1:w2`]: 'pas du JSON',
    // Another account's draft, and another key of the page.
    ['quentrovia.draft:u2:cable:p1:c9']: stored('Pas à moi', '2026-03-03T00:00:00Z'),
    ['quentrovia.dashboard.weather']: '{"mode":"me"}',
  };
  const found = waiting_in_storage(Object.keys(storage), (name) => storage[name] ?? null, prefix);
  expect(found.map((d) => [d.form, d.projectId, d.label])).toEqual([
    ['cable', 'p2', 'CAB-7'],
    ['maintenance', 'p1', 'Zone Z12 · SEI 13'],
    ['work-sheet', 'p1', 'Relevé CDV voie'],
  ]);
  // Whatever order the storage lists them in; two saved at the same moment keep the storage's order.
  const tied: Record<string, string> = { ...storage, [`${prefix}cable:p3:new-2`]: stored('CAB-8', '2026-03-02T11:00:00Z') };
  const labels = (names: string[]) => waiting_in_storage(names, (name) => tied[name] ?? null, prefix).map((d) => d.label);
  expect(labels(Object.keys(tied))).toEqual(['CAB-7', 'CAB-8', 'Zone Z12 · SEI 13', 'Relevé CDV voie']);
  expect(labels(Object.keys(tied).reverse())).toEqual(['CAB-8', 'CAB-7', 'Zone Z12 · SEI 13', 'Relevé CDV voie']);
  // Central mode: the newest copy of each record is its draft, an empty copy says it was saved.
  const entry = (form: string, key: string, label: string, payload: string, recordedAt: string) => ({ revision: 1, inputs: { form, key, label, payload }, recordedAt });
  const entries = [
    entry('cable', 'c1', 'CAB-7', '', '2026-03-02T12:00:00Z'),
    entry('cable', 'c1', 'CAB-7', '{"a":1}', '2026-03-02T11:00:00Z'),
    entry('maintenance', 's1', 'Zone Z12', '{"b":2}', '2026-03-02T10:00:00Z'),
  ];
  expect(waiting_in_entries(entries, 'p1').map((d) => [d.form, d.projectId, d.label])).toEqual([['maintenance', 'p1', 'Zone Z12']]);
});
