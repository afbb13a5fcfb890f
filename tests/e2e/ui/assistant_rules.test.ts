// Rules that need no browser: relay-label texts (codes, series, box dates, the platform OCR), merging and
// accepting readings, the codes followed on the camera preview; the assistant's own answers (length, greetings,
// name, glossary) and the cable memo's answers; the glossary's validity and its built-in entries.
import { test, expect } from '@playwright/test';
import {
  accept_reading, code_state, empty_reading, merge_readings, parse_box_date, parse_relay_code, read_label_text,
  reading_from_ocr, read_texts, track_codes, code_label, type SeenCode,
} from '../../../web/src/scan/labels';
import {
  GREETING, NAME_EXPANSION, PRESENTATION, TRANSLATION_QUESTION, glossary_answer, greeting_answer, is_railway_query,
  normalise_question, question_too_long, symbol_in_question,
} from '../../../web/src/ostrel/builtin';
import { cut_utf8, discussion_context, discussion_file_id, local_passages_of, search_summary } from '../../../web/src/ostrel/context';
import {
  OCR_LIMIT, OPEN_LABEL, heading, kind_line, limitations_of, pages_line, results_of, review_label, saved_line, summary_of, type ResultKind,
} from '../../../web/src/ostrel/project_search';
import type { KnowledgeHit } from '../../../web/src/api/project_knowledge';
import { answer_cable_question, conductors, pair_counts } from '../../../web/src/memos/cables';
import { built_in_glossary } from '../../../web/src/glossary/data';
import { group_terms, initial_of, is_valid_glossary, search_glossary, stored_glossary, GLOSSARY_KEY } from '../../../web/src/glossary/rules';

test('relay codes: symbol, maker and series, tight or spaced; anything else is no code', () => {
  const cases: [string, ReturnType<typeof parse_relay_code>][] = [
    ['79540230ACMEB12345', { symbol: '79540230', maker: 'ACME', seriesLetter: 'B', seriesNumber: '12345' }],
    ['79540230 acme ab 1234', { symbol: '79540230', maker: 'ACME', seriesLetter: 'AB', seriesNumber: '1234' }],
    ['79540230 SNC F 012345', { symbol: '79540230', maker: 'SNC', seriesLetter: 'F', seriesNumber: '12345' }],
    ['79540230 SNC F 912345', { symbol: '79540230', maker: 'SNC', seriesLetter: 'F', seriesNumber: '912345' }],
    ['79540230SNCF123', null],
    ['7954023 ACME B12345', null],
    ['79540230 A B12345', null],
  ];
  for (const [text, want] of cases) expect(parse_relay_code(text), text).toEqual(want);
});

test('box dates: DDMMYY that exists in the calendar', () => {
  expect(parse_box_date('150324')).toBe('2024-03-15');
  expect(parse_box_date('310224')).toBeNull();
  expect(parse_box_date('290224')).toBe('2024-02-29');
  expect(parse_box_date('290223')).toBeNull();
  expect(read_label_text('150324')).toMatchObject({ manufactured: '2024-03-15', source: 'carton', raw: ['150324'] });
  expect(read_label_text('hello')).toBeNull();
});

test('readings merge field by field; a hand scanner typing the same code twice is a duplicate', () => {
  const relay = read_label_text('79540230 ACME B 12345')!;
  const box = read_label_text('150324')!;
  const both = merge_readings(relay, box);
  expect(both).toMatchObject({ symbol: '79540230', maker: 'ACME', manufactured: '2024-03-15', source: 'carton', raw: ['79540230 ACME B 12345', '150324'] });
  expect(read_texts(['79540230 ACME B 12345', 'QR-XYZ', '150324']).raw).toEqual(['79540230 ACME B 12345', 'QR-XYZ', '150324']);
  const first = accept_reading(empty_reading(), relay);
  expect(first.kind).toBe('merged');
  const current = first.kind === 'merged' ? first.reading : empty_reading();
  expect(accept_reading(current, relay)).toEqual({ kind: 'duplicate', message: 'Code déjà lu — doublon ignoré.' });
  expect(accept_reading(current, read_label_text('11112222 ACME B 12345')!).kind).toBe('conflict');
  expect(accept_reading(current, box).kind).toBe('merged');
});

test('the platform OCR fills what the codes left empty and notes what it read', () => {
  const current = read_label_text('79540230 ACME B 12345')!;
  const r = reading_from_ocr(current, { symbole: '1.111.2222', constructeur: 'ABCD', numeroSerie: 'C 54321', dateFabrication: '03/2024', designation: 'RELAIS NS1-BM 24' });
  expect(r).toMatchObject({ symbol: '79540230', maker: 'ACME', seriesNumber: '12345', manufactured: '2024-03-01', designation: 'NS1-BM 24' });
  expect(r.raw).toEqual(['79540230 ACME B 12345', 'OCR : 1.111.2222 · C 54321 · 03/2024']);
  const fresh = reading_from_ocr(empty_reading(), { codeBarres: '79540230 ACME B 12345', dateFabrication: '5.6.24' });
  expect(fresh).toMatchObject({ symbol: '79540230', seriesLetter: 'B', manufactured: '2024-06-05' });
  expect(reading_from_ocr(empty_reading(), { dateFabrication: '31/02/2024' }).manufactured).toBe('');
});

test('codes on the preview: ok from two frames in a row, gone after 1,200 ms unseen', () => {
  const code = { text: '79540230 ACME B 12345', points: [] };
  let seen = track_codes(new Map(), [code], 1, 0);
  expect(code_state(seen.get(code.text)!, 1)).toBe('seen');
  seen = track_codes(seen, [code], 2, 450);
  expect(code_state(seen.get(code.text)!, 2)).toBe('ok');
  seen = track_codes(seen, [], 3, 900);
  expect(code_state(seen.get(code.text)!, 3)).toBe('lost');
  seen = track_codes(seen, [], 4, 1651);
  expect(seen.has(code.text)).toBe(false);
  const other: SeenCode = { text: 'https://example.test/long-address', streak: 3, lastSeen: 0, frame: 1, points: [] };
  expect(code_state(other, 1)).toBe('other');
  expect(code_label('79540230 ACME B 12345')).toBe('Symbole 79540230 · ACME · B12345');
  expect(code_label('150324')).toBe('Date 15/03/2024');
  expect(code_label('x'.repeat(40))).toHaveLength(24);
});

test('a question is refused past 200 characters or 200 UTF-8 bytes', () => {
  expect(question_too_long('a'.repeat(200))).toBe(false);
  expect(question_too_long('a'.repeat(201))).toBe(true);
  const accented = `${'é'.repeat(2)}${'a'.repeat(197)}`;
  expect([...accented].length).toBe(199);
  expect(question_too_long(accented)).toBe(true);
  expect(question_too_long('é'.repeat(100))).toBe(false);
});

test('built-in answers: greetings, the name, French, and nothing for other questions', () => {
  expect(normalise_question('Et en français, ça ?')).toEqual({ text: 'ca', french: true });
  expect(normalise_question("Qu'est-ce que O.S.T.R.E.L. en français")).toEqual({ text: 'qu est ce que ostrel', french: true });
  const cases: [string, string | null][] = [
    ['Bonjour !', GREETING],
    ['  SALUT ', GREETING],
    ['bonjour, que signifie KVB ?', null],
    ['En français ça ?', TRANSLATION_QUESTION],
    ['Que signifie O.S.T.R.E.L ?', `${NAME_EXPANSION} ${PRESENTATION}`],
    ['Que veut dire ton nom en français ?', NAME_EXPANSION],
    ['Qui es-tu ?', `${NAME_EXPANSION} ${PRESENTATION}`],
    ['Présente-toi', `${NAME_EXPANSION} ${PRESENTATION}`],
    ['Quelle est la tension du relais BM ?', null],
  ];
  for (const [q, want] of cases) expect(greeting_answer(q)?.text ?? null, q).toBe(want);
  // The name's expansion spells it, letter after letter.
  const words = NAME_EXPANSION.replace(/^O\.S\.T\.R\.E\.L : /, '').match(/\p{Lu}\p{Ll}*/gu) ?? [];
  expect(words.map((w) => w[0]).join('')).toBe('OSTREL');
  expect(NAME_EXPANSION).not.toContain('à compléter');
  expect(symbol_in_question('Quel relais porte le symbole 7.954.0230 ?')).toBe('79540230');
  expect(is_railway_query('Tension du relais BM 24')).toBe(true);
  expect(is_railway_query('recette de la tarte aux pommes')).toBe(false);
});

test('the cable memo answers colour questions and asks for what is missing', () => {
  const cases: [string, string | null, string][] = [
    ['couleur du conducteur 10 en ZUG-S 12 paires', 'ZUG-S 12p — Épanouissement câbles\nPaire 5 · Conducteur 10 : Bleu', 'answered'],
    ['ZUT-S 2p paire 2', 'ZUT-S 2p — Épanouissement câbles\nPaire 2 · Conducteur 3 : Jaune\nPaire 2 · Conducteur 4 : Bleu', 'answered'],
    ['ZPGU 3 paires', 'ZPGU 3p n’est pas présent dans le mémo. Variantes disponibles : 1p, 2p, 4p, 7p, 14p, 21p, 28p, 56p.', 'clarification_required'],
    ['code couleur câble ZUG S', 'ZUG-S : variantes disponibles 1p, 3p, 6p, 12p, 28p. Précisez le nombre de paires pour consulter les couleurs.', 'clarification_required'],
    ['couleurs des câbles', 'Précisez un seul type de câble : ZUG-S, ZUT-S, ZPGU, ZPFU, ZPAU.', 'clarification_required'],
    ['ZUG-S 6p et 12p', 'Précisez une seule variante ZUG-S : 1p, 3p, 6p, 12p, 28p.', 'clarification_required'],
    ['ZUG-S 12p conducteur 1 conducteur 2', 'Précisez un seul conducteur ou une seule paire par question.', 'clarification_required'],
    ['ZUG-S 12p', 'Précisez un conducteur, une paire, une couleur ou demandez l’épanouissement complet du ZUG-S 12p.', 'clarification_required'],
    ['ZUG-S 1p marron', 'Aucune correspondance dans le mémo pour ZUG-S 1p (2 conducteurs).', 'clarification_required'],
    ['Quelle est la tension du relais ?', null, ''],
  ];
  for (const [q, text, status] of cases) {
    const a = answer_cable_question(q);
    expect(a?.text ?? null, q).toBe(text);
    if (a) expect(a.status, q).toBe(status);
  }
  expect(answer_cable_question('ZPAU 56p complet')!.text.split('\n')).toHaveLength(113);
  expect(pair_counts('ZUT-S')).toEqual([2, 6, 12]);
  expect(conductors('ZPFU', 2).map((c) => c.color)).toEqual(['Incolore', 'Noir', 'Jaune', 'Bleu']);
});

test('the glossary: 349 built-in entries g-002 to g-350 in the list’s order, each defined; validity, search and answers', () => {
  const g = built_in_glossary();
  expect(g.revision).toBe('2026-10-01');
  expect(g.entries).toHaveLength(349);
  expect(g.entries.map((e) => e.id)).toEqual(Array.from({ length: 349 }, (_, i) => `g-${String(i + 2).padStart(3, '0')}`));
  expect(g.entries.map((e) => e.term).slice(0, 10)).toEqual(['(A)', '(M)', '(R)', '(RR)', '(S)', '(VL)', 'A', 'A', 'A', 'A ou Auto']);
  expect(g.entries.map((e) => e.term).slice(-3)).toEqual(['Z', 'ZAp', 'ZEP']);
  // The eight definitions the list gives stand as given; every other entry has one of its own, none a placeholder.
  expect(g.entries.slice(0, 8).map((e) => e.definition)).toEqual([
    'Feu jaune clignotant', 'Feu blanc clignotant', 'Ralentissement 60', 'Rappel de ralentissement 60', 'Feu rouge clignotant',
    'Feu vert clignotant', 'Annulation', 'Autorisé',
  ]);
  for (const e of g.entries) {
    expect(e.definition.trim(), e.id).not.toBe('');
    expect(e.definition, e.id).not.toMatch(/à compléter|\.$/);
  }
  // A term of several meanings gives them in order, each different.
  for (const t of group_terms(g.entries)) expect(new Set(t.entries.map((e) => e.definition)).size, t.term).toBe(t.entries.length);
  const a = group_terms(g.entries).find((x) => x.term === 'A')!;
  expect(a.entries.map((e) => e.definition).slice(0, 2)).toEqual(['Annulation', 'Autorisé']);
  expect(a.entries).toHaveLength(3);
  const entry = (i: number) => ({ id: `e-${i}`, term: `T${i}`, definition: 'd' });
  expect(is_valid_glossary({ revision: 'r', entries: Array.from({ length: 10_000 }, (_, i) => entry(i)) })).toBe(true);
  expect(is_valid_glossary({ revision: 'r', entries: Array.from({ length: 10_001 }, (_, i) => entry(i)) })).toBe(false);
  expect(is_valid_glossary({ revision: 1, entries: [] })).toBe(false);
  for (const stored of [null, undefined, 'texte', 42]) expect(is_valid_glossary(stored), String(stored)).toBe(false);
  // A term is filed under its first letter without accent, "#" when it has none.
  expect(['état', '(A)', '25 kV', '—'].map(initial_of)).toEqual(['E', 'A', 'K', '#']);
  expect(is_valid_glossary({ revision: 'r', entries: [{ id: 'x', term: 't' }] })).toBe(false);
  const storage = { getItem: (k: string) => (k === GLOSSARY_KEY ? JSON.stringify({ revision: 'r', entries: 'x' }) : null) };
  expect(stored_glossary(storage).revision).toBe('2026-10-01');
  expect(search_glossary(g.entries, 'feu  JAUNE clignotant').map((e) => e.term)).toEqual(['(A)']);
  expect(glossary_answer('Que signifie (A) ?', g.entries)?.text).toBe('(A) : Feu jaune clignotant.');
  expect(glossary_answer('A', g.entries)?.text).toMatch(/^A a plusieurs sens : « Annulation », « Autorisé », « [^»]+ »\.$/);
  const bal = g.entries.find((e) => e.term === 'BAL')!;
  expect(glossary_answer('c’est quoi le BAL ?', g.entries)?.text).toBe(`BAL : ${bal.definition}.`);
  // A received glossary may hold an entry without definition: it is not given as an answer.
  expect(glossary_answer('BAL', [{ id: 'x', term: 'BAL', definition: ' ' }])).toBeNull();
});

test('the discussion context holds in the core’s limits: six turns, answers cut on 800 UTF-8 bytes at a character', () => {
  const bytes = (t: string) => new TextEncoder().encode(t).length;
  // Each case: the text, the budget, the kept prefix. A character never splits, whatever its width.
  const cases: [string, number, string][] = [
    ['a'.repeat(801), 800, 'a'.repeat(800)],
    ['a'.repeat(800), 800, 'a'.repeat(800)],
    [`${'a'.repeat(799)}é`, 800, 'a'.repeat(799)],
    [`${'a'.repeat(798)}é`, 800, `${'a'.repeat(798)}é`],
    [`${'a'.repeat(798)}€`, 800, 'a'.repeat(798)],
    [`${'a'.repeat(797)}€`, 800, `${'a'.repeat(797)}€`],
    [`${'a'.repeat(797)}🚆`, 800, 'a'.repeat(797)],
    [`${'a'.repeat(796)}🚆`, 800, `${'a'.repeat(796)}🚆`],
    ['', 800, ''],
  ];
  for (const [text, budget, want] of cases) expect(cut_utf8(text, budget), `${bytes(text)} bytes`).toBe(want);

  // Seven answered turns of 400 "é" (800 units, 1,600 bytes): the oldest goes, each answer within 800 bytes.
  const turns = Array.from({ length: 7 }, (_, i) => ({ question: `Question ${i + 1}`, answer: 'é'.repeat(400 + i) }));
  const context = discussion_context(turns, []);
  expect(context.turns.map((t) => t.question)).toEqual(turns.slice(1).map((t) => t.question));
  for (const t of context.turns) {
    expect(bytes(t.answer)).toBeLessThanOrEqual(800);
    expect(bytes(t.answer)).toBeGreaterThan(798);
  }
  // A turn without a question would be refused by the core: it is left out, and an empty answer passes.
  expect(discussion_context([{ question: '  ', answer: 'x' }, { question: 'q', answer: '' }], []).turns).toEqual([{ question: 'q', answer: '' }]);
  // Documents: a malformed digest is left out, one file and edition once, twenty at most.
  const sha = 'a'.repeat(64);
  const docs = [
    { fileId: 'f1', sourceHash: sha, version: '1' },
    { fileId: 'f1', sourceHash: sha, version: '1' },
    { fileId: 'f2', sourceHash: 'abc', version: '1' },
    ...Array.from({ length: 25 }, (_, i) => ({ fileId: `g${i}`, sourceHash: sha.toUpperCase(), version: '2' })),
  ];
  const kept = discussion_context([], docs).documents;
  expect(kept).toHaveLength(20);
  expect(kept.some((d) => d.fileId === 'f2')).toBe(false);
  expect(kept.at(-1)!.fileId).toBe('g24');
});

test('the central search message: corpus, mode, coverage and what follows', () => {
  const reply = { version: 'corpus-7', mode: 'hybrid', passages: [{}], coverage: { indexedPages: 9, totalPages: 10, encodedPassages: 40, totalPassages: 40 } };
  expect(search_summary(reply)).toBe(
    'Corpus central corpus-7 · recherche hybride · 20 passages au maximum. 9 / 10 pages indexées ; 40 / 40 passages encodés. Couverture partielle. Passages à vérifier dans leur contexte.',
  );
  expect(search_summary({ ...reply, mode: 'lexical', passages: [], coverage: null })).toBe(
    'Corpus central corpus-7 · recherche lexicale (encodage indisponible) · 20 passages au maximum. Aucun passage trouvé. Précisez votre recherche ou actualisez les référentiels.',
  );
});

test('a project search result: its kind from its source, its heading, where it is read and its button', () => {
  const hit = (extra: Partial<KnowledgeHit>): KnowledgeHit => ({ id: 'h', text: 'Passage', ...extra });
  // [hit, the kind the source gives by default, online, kind, heading, kind line, button]
  const cases: [KnowledgeHit, ResultKind, boolean, ResultKind, string, string, string][] = [
    [hit({ documentId: 'd', title: 'Schéma de câblage', indice: 'B', page: 4, poste: 'PRS Creil' }), 'document', false, 'document',
      'Schéma de câblage · indice B · page 4', 'Document du chantier · PRS Creil · texte OCR à vérifier · Version conservée localement', 'Ouvrir le document à cette page'],
    [hit({ documentId: 'd', title: 'Note', page: 1 }), 'document', false, 'document', 'Note · page 1', 'Document du chantier · Poste non renseigné · texte OCR à vérifier · Version conservée localement', 'Ouvrir le document à cette page'],
    [hit({ sourceKind: 'privateDocument', privateSourceId: 's', documentNumber: 'plan.pdf', page: 2 }), 'private', false, 'private',
      'plan.pdf · page 2', 'Page privée · extraction à vérifier · Version conservée localement', 'Ouvrir la page et le passage'],
    [hit({ sourceKind: 'geoPlan', geoPlanId: 'p', documentNumber: 'Plan de voies', revision: 3 }), 'version', true, 'marker',
      'Plan de voies · révision 3', 'Repère de plan géographique · Version partagée sur le serveur', 'Consulter le repère et ses preuves'],
    [hit({ sourceKind: 'localVersion', versionId: 'v', documentNumber: 'Version figée ITE', revision: 1 }), 'version', false, 'version',
      'Version figée ITE · révision 1', 'Données de fiche · PDF non fourni par cette source · Version conservée localement', 'Consulter la version et ses liaisons'],
    [hit({ artifactId: 'a', documentNumber: 'ITE-12', revision: 2 }), 'archive', false, 'archive', 'ITE-12 · révision 2', 'Archive PDF locale · Version conservée localement', 'Ouvrir la fiche archivée'],
  ];
  for (const [h, fallback, online, kind, head, line, button] of cases) {
    const [r] = results_of({ items: [h] }, fallback, online);
    expect([r.kind, heading(r), kind_line(r), OPEN_LABEL[r.kind]], head).toEqual([kind, head, line, button]);
  }
  const [privatePage] = results_of({ items: [hit({ privateSourceId: 's', page: 1 })] }, 'private');
  expect(saved_line(privatePage)).toBe('Disponible sur ce poste');
  expect([undefined, 'pending', 'accepted', 'rejected', 'deferred', 'autre'].map((d) => review_label(d))).toEqual([
    'État inconnu', 'À revoir', 'Accepté dans le plan', 'Rejeté', 'Différé', 'État inconnu',
  ]);
  // The summary reads the source's main reply; any partial reply marks it partial.
  expect(summary_of('archives', [{ indexedArchives: 2, totalArchives: 3, partial: false }])).toBe('2 / 3 dernières archives indexées · Index disponible pour ce périmètre');
  expect(summary_of('workstation', [{ indexedArchives: 1, totalArchives: 1 }, { partial: true }])).toBe('1 / 1 dernières fiches indexées · Résultats ou index partiels');
  expect(pages_line({ examined: 3, knownPages: 5, unpreparedSources: 1 })).toBe('Pages privées examinées : 3 / 5 pages connues · 1 document dont le nombre de pages reste à préparer.');
  expect(pages_line({ examined: 0, knownPages: 0, unpreparedSources: 2 })).toMatch(/· 2 documents dont/);
  expect(pages_line({ items: [] })).toBeNull();
  const withDocument = results_of({ items: [hit({ documentId: 'd', page: 1 })] }, 'document');
  expect(limitations_of([{ limitations: ['A', 'B'] }, { limitations: ['A'] }], withDocument)).toEqual(['A', 'B', OCR_LIMIT]);
});

test('the local fallback: the hits of the indexed pages become numbered passages that open on their page', () => {
  const sha = 'a'.repeat(64);
  const results = [
    { fileId: 'official-in-2080-pdf', page: 2, text: 'bloc', block: { page: 2, text: 'Le serrage des éclisses', bounds: [60, 108, 420, 124], method: 'text' }, coverage: { sourceSha: sha } },
    { fileId: 'official-mt-1', page: 5, text: null, block: null, coverage: null },
    { fileId: 7, page: 1 },
    { fileId: 'official-mt-1', page: 'x' },
  ];
  expect(local_passages_of(results, new Map([['official-in-2080-pdf', '3']]))).toEqual([
    { number: 1, version: '3', proof: { fileId: 'official-in-2080-pdf', sourceSha: sha, page: 2, bounds: [60, 108, 420, 124], text: 'Le serrage des éclisses', method: 'text' } },
    { number: 2, version: '', proof: { fileId: 'official-mt-1', sourceSha: '', page: 5, bounds: [0, 0, 0, 0], text: '', method: '' } },
  ]);
  expect(local_passages_of(undefined, new Map())).toEqual([]);
  // A document opened from a passage goes into the discussion under its catalogue id.
  expect(discussion_file_id('official-in-2080-pdf')).toBe('in-2080-pdf');
  expect(discussion_file_id('in-2080-pdf')).toBe('in-2080-pdf');
});
