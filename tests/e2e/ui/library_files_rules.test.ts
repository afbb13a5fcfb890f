// Rules of the library's files, cited passages and the DEX collection that need no browser: the zone of a cited
// passage located among a file's text blocks, the server index as a page's text, the viewer's search result and
// failure texts, where a file stands, a dropped file, the collection reading's phases and discrepancies.
import { test, expect } from '@playwright/test';
import { file_blocks_of, locate_citation, normalise_text, outline_bounds, valid_bounds, type TextBlock } from '../../../web/src/pdf/citation';
import { index_content } from '../../../web/src/pdf/text_provider';
import { edition_text, result_text, unreadable_message } from '../../../web/src/pdf/viewer_texts';
import { catalog_import_text, dropped_pdf, file_availability, review_required } from '../../../web/src/references/model';
import { bornes_text, cep_text, collection_of, progress_text, releve_gaps } from '../../../web/src/management/collection_rules';

const block = (page: number, text: string, bounds: [number, number, number, number], over: Partial<TextBlock> = {}): TextBlock => ({
  page, text, bounds, width: 595, height: 842, method: 'native', ...over,
});

test('a cited passage: the cited bounds when blocks inside agree with the text, else the one run of blocks holding it', () => {
  const blocks = [
    block(3, 'Le relais doit', [50, 100, 300, 112]),
    block(3, 'retomber en moins de 2 s.', [50, 114, 300, 126]),
    block(3, 'Contrôle visuel', [50, 300, 200, 312]),
    block(3, 'Contrôle visuel', [50, 500, 200, 512]),
    block(3, 'Autre taille', [50, 700, 200, 712], { width: 612, height: 792 }),
    block(4, 'Le relais doit', [50, 100, 300, 112]),
  ];
  // Direct: the blocks lie inside the cited bounds (with 0.01 of tolerance) and agree with the text.
  expect(locate_citation(blocks, 3, [49.995, 99.995, 300.005, 126.005], 'Le relais doit retomber en moins de 2 s.')).toEqual({
    zone: { bounds: [49.995, 99.995, 300.005, 126.005], width: 595, height: 842 },
  });
  // A text spanning two consecutive blocks gives their united bounds.
  expect(locate_citation(blocks, 3, [0, 0, 10, 10], 'doit  retomber en')).toEqual({ zone: { bounds: [50, 100, 300, 126], width: 595, height: 842 } });
  // Two equally good places, or none: nothing located, the extraction note instead.
  expect(locate_citation(blocks, 3, [0, 0, 10, 10], 'Contrôle visuel')).toEqual({ ambiguous: true });
  expect(locate_citation(blocks, 3, [0, 0, 10, 10], 'absent du texte')).toEqual({ ambiguous: true });
  // A run never crosses a block of another page size; the method, when given, must match.
  expect(locate_citation(blocks, 3, [0, 0, 10, 10], 'visuel Autre')).toEqual({ ambiguous: true });
  expect(locate_citation(blocks, 3, [50, 100, 300, 112], 'Le relais doit', 'ocr')).toEqual({ zone: { bounds: [50, 100, 300, 112], width: 595, height: 842 } });
  expect('zone' in locate_citation(blocks, 3, [50, 100, 300, 112], 'Le relais doit', 'native')).toBe(true);
  // A bound that is not finite locates nothing at all.
  expect(locate_citation(blocks, 3, [50, 100, Number.NaN, 112], 'Le relais doit')).toEqual({ none: true });
  expect(normalise_text(' Le&nbsp;relais |&#x20;doit\n ')).toBe('Le relais doit');
  expect([valid_bounds([0, 0, 1, 1]), valid_bounds([-1, 0, 1, 1]), valid_bounds([0, 0, 0, 1]), valid_bounds([0, 0, 1])]).toEqual([true, false, false, false]);
  expect([outline_bounds([10, 20, 30, 40]), outline_bounds([10, 20, 10, 40]), outline_bounds([10, 20, Infinity, 40])]).toEqual([[10, 20, 30, 40], null, null]);
});

test('the server index gives the text of the pages it covers, for the very file it was read from', () => {
  const index = file_blocks_of({
    sourceSha: 'a'.repeat(64), pages: [1, 2], totalPages: 5,
    blocks: [[1, 'Article 12', [100, 100, 200, 112], 595, 842, 'native', null], { page: 2, text: 'Suite', bounds: [10, 10, 40, 20], width: 595, height: 842, method: 'ocr', confidence: 91 }],
  })!;
  expect(index.blocks.map((b) => [b.page, b.text, b.method])).toEqual([[1, 'Article 12', 'native'], [2, 'Suite', 'ocr']]);
  const page = (n: number) => ({ pageNumber: n, getViewport: () => ({ convertToPdfPoint: (x: number, y: number) => [x, 842 - y] }) });
  const one = index_content(index, 'a'.repeat(64), page(1))!;
  expect(one.status).toBe('Index serveur · 2/5 pages couvertes');
  expect(one.content.items.map((i) => [i.str, i.transform, i.width])).toEqual([['Article 12 ', [12, 0, 0, 12, 100, 730], 100]]);
  expect(index_content(index, 'a'.repeat(64), page(3))).toBeNull();
  expect(index_content(index, 'b'.repeat(64), page(1))).toBeNull();
  expect(file_blocks_of(null)).toBeNull();
  expect(file_blocks_of({ blocks: [] })).toBeNull();
});

test('the viewer\'s search result and its failures, for a reference and for a file', () => {
  expect([result_text(1, 3, false), result_text(1, 1, false), result_text(0, 0, false), result_text(0, 0, true), result_text(2, 4, true)]).toEqual([
    '1 / 3 occurrences', '1 / 1 occurrence', 'Aucun résultat', 'Recherche incomplète', '2 / 4 occurrences · Recherche incomplète',
  ]);
  expect(unreadable_message({ name: 'PasswordException' }, true)).toBe('Ce PDF est protégé par mot de passe. Essayez le lecteur externe.');
  expect(unreadable_message(new Error('x'), false)).toBe('Impossible de lire ce PDF dans l’application. Téléchargez-le pour l’ouvrir avec un autre lecteur.');
  expect(unreadable_message({ code: 'Validation', message: 'Mettez à jour le catalogue avant de télécharger ce PDF.' }, true)).toBe(
    'Mettez à jour le catalogue avant de télécharger ce PDF.',
  );
  // A server's label is shown as it stands when it already names the edition.
  expect(['3', 'Version 1', 'version 2b', ' ', undefined, 'Versionnée'].map(edition_text)).toEqual(['Version 3', 'Version 1', 'version 2b', '', '', 'Version Versionnée']);
});

test('a library file on this workstation, a dropped file, a catalogue import and a batch awaiting its review', () => {
  expect([
    file_availability({ available: true }, true), file_availability({ available: false }, true), file_availability({ available: false }, false),
    file_availability({}, false),
  ]).toEqual(['Disponible hors ligne sur ce poste', 'Téléchargé à la première ouverture', 'Fichier local manquant', 'Disponible hors ligne sur ce poste']);
  expect(dropped_pdf([{ name: 'IN1234.pdf', path: '/tmp/IN1234.pdf' }])).toEqual({ path: '/tmp/IN1234.pdf' });
  expect(dropped_pdf([{ name: 'IN1234.PDF' }])).toEqual({ choose: true });
  for (const files of [[], [{ name: 'a.pdf' }, { name: 'b.pdf' }], [{ name: 'notes.txt', path: '/tmp/notes.txt' }]]) {
    expect(dropped_pdf(files)).toEqual({ error: 'Choisissez un seul PDF à la fois.' });
  }
  expect(catalog_import_text({ imported: 2, existing: 1 })).toBe('Catalogue importé : 2 PDF ajoutés · 1 déjà présent.');
  expect(catalog_import_text({ imported: 0, existing: 0 })).toBe('Catalogue importé : 0 PDF ajouté · 0 déjà présent.');
  expect(review_required('Le PDF doit être approuvé avant publication. Ouvrez ce lot dans « Documents à valider »')).toBe(true);
  expect(review_required('Le serveur documentaire a répondu HTTP 500.')).toBe(false);
});

test('a DEX dossier read as a collection: its phases, its loops and the discrepancies of each', () => {
  expect([
    progress_text({ id: 'd', phase: 'pages', done: 3, total: 7 }), progress_text({ id: 'd', phase: 'schemas', done: 1, total: 3 }),
    progress_text({ id: 'd', phase: 'termine', done: 1, total: 1 }),
  ]).toEqual(['Lecture des pages · 3/7', 'Lecture des schémas sur ce poste · 1/3', 'Lecture terminée']);
  const cep = { baie: 'BIV1', panier: 'PEP1', numero: 1, position: 'A', pip: '1-L2', bornes: [4, 3, 2, 1] };
  const view = collection_of({
    collection: {
      dossier: 'D-77', pages: 7, anomalies: ['Folio 3 sans page de garde'],
      familles: {
        releves: [
          { bsp: 'BSP 12', km: '12,345', cep, schema: { points: ['Z1.R2.4'], bornes: [4, 3, 2, 1], suite: true, concorde: true }, nomDouteux: false },
          { bsp: 'BSP 13', cep: null, schema: null, nomDouteux: false },
          { bsp: 'BSP 14', cep, schema: { points: [], bornes: [8, null], suite: false, concorde: true }, nomDouteux: true, nomTableau: 'BSP 41' },
          { nom: 'sans bsp' },
        ],
      },
    },
  })!;
  expect([view.dossier, view.pages, view.releves.length, view.anomalies]).toEqual(['D-77', 7, 3, ['Folio 3 sans page de garde']]);
  expect(view.releves.map(releve_gaps)).toEqual([
    [],
    ['Schéma non lu sur ce poste (OCR local indisponible) ou BSP non reconnue sur le folio'],
    [
      'À vérifier sur le folio : bornes différentes de la façade, fil manquant ou numéros qui ne se suivent pas',
      'Nom écrit sur le schéma ; le tableau des folios l’a lu autrement (« BSP 41 »)',
    ],
  ]);
  expect([cep_text(cep), cep_text(null), bornes_text([8, null]), bornes_text(null)]).toEqual(['BIV1 · PEP1 · CEP1 (A) · PIP 1-L2', 'Localisation non lue', '8 · ?', '—']);
  expect(collection_of({ habilitations: [] })).toBeNull();
  // Read defensively: no collection, families that are not an object, numbers as texts.
  expect([collection_of(null), collection_of({ collection: null }), collection_of({ collection: 'x' })]).toEqual([null, null, null]);
  expect(collection_of({ collection: { familles: null, dossier: 1204, pages: '3' } })).toEqual({ dossier: '1204', pages: 3, releves: [], anomalies: [] });
  expect(collection_of({ collection: { dossier: true, anomalies: [{ message: 12 }, { texte: 'Folio 3' }, null, 7] } })).toEqual({ dossier: '', pages: 0, releves: [], anomalies: ['12', 'Folio 3'] });
});
