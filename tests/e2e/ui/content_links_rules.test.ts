// Rules of the links inside content that need no browser: which address is a reference or a procedure, the
// version labels of cited references and their provider (built at most once a minute, empty without the right),
// the notice a cited code opens in the library, and the glossary entry a cited term stands for.
import { test, expect } from '@playwright/test';
import { content_link } from '../../../web/src/events';
import {
  LABELS_TTL_MS, cited_reference, edition_label, install_reference_labels, reference_labels, version_labels,
} from '../../../web/src/references/labels';
import { references_api, type Library } from '../../../web/src/api/references';
import { publish_rights } from '../../../web/src/session/rights';
import { document_of } from '../../../web/src/references/model';
import { entry_of_term } from '../../../web/src/glossary/rules';
import type { LibraryDocument } from '../../../web/src/api/types/references';
import type { User } from '../../../web/src/api/accounts';

test('a documentary-server address gives a reference code, a procedure-site address a procedure', () => {
  const cases: [string, ReturnType<typeof content_link>][] = [
    ['https://docs.example.fr/referentiel/IN%203630', { reference: 'IN 3630' }],
    ['https://docs.example.fr/referentiel/MT00476', { reference: 'MT00476' }],
    ['https://docs.example.fr/referentiel/', null],
    ['https://docs.example.fr/referentiel/%E0%A4%A', null],
    ['https://procedures.example.fr/mode-operatoire/%20MO-CDV-12%20', { procedure: 'MO-CDV-12' }],
    ['https://procedures.example.fr/mode-operatoire/%20', null],
    ['https://www.example.fr/autre/page', null],
    ['mailto:poste@example.fr', null],
  ];
  for (const [href, wanted] of cases) expect([href, content_link(href)]).toEqual([href, wanted]);
});

function doc(number: string, change: Partial<LibraryDocument> = {}): LibraryDocument {
  return { id: `d-${number}`, number, title: `Titre ${number}`, origin: 'official', editions: [], ...change } as LibraryDocument;
}
const edition = (label: string, versionDate?: string) =>
  ({ id: `e-${label}`, label, metadata_json: versionDate === undefined ? {} : { versionDate } }) as never;

test('a document’s last edition gives "V<label> du dd/mm/yyyy", a withdrawn one "Retiré", under its number and aliases', () => {
  expect(edition_label('3', '2009-08-07')).toBe('V3 du 07/08/2009');
  expect(edition_label('v2', null)).toBe('v2');
  expect(edition_label('V04', '07/08/2009')).toBe('V04');
  expect(edition_label('  ', '2009-08-07')).toBeNull();
  const labels = version_labels([
    doc('IN 3630', { editions: [edition('1', '2001-01-02'), edition('2', '2009-08-07')], aliases_json: ['IN03630', 'in-3630'] }),
    doc('MT00476', { editions: [edition('V5')] }),
    doc('NG 123', { withdrawn: 1, editions: [edition('2', '2020-01-01')] }),
    doc('MT 07999'),
  ]);
  expect(Object.fromEntries([...labels].map(([k, v]) => [k, v.label]))).toEqual({
    IN3630: 'V2 du 07/08/2009',
    IN03630: 'V2 du 07/08/2009',
    MT00476: 'V5',
    NG123: 'Retiré',
  });
  expect(labels.get('IN3630')).toEqual({ number: 'IN 3630', title: 'Titre IN 3630', label: 'V2 du 07/08/2009' });
});

test('the labels are read at most once a minute, only while installed and while the right holds', async () => {
  const original = references_api.reference_library;
  let reads = 0;
  let fail = false;
  references_api.reference_library = async () => {
    reads++;
    if (fail) throw { message: 'Bibliothèque illisible' };
    return { documents: [doc('MT00476', { editions: [edition('7', '2024-07-03')] })], categories: [], canManage: false } as Library;
  };
  const reader = { id: 'u1', username: 'l', firstName: 'L', lastName: 'M', role: 'reader' } as User;
  try {
    publish_rights({ ...reader, libraryRights: { procedures: true, ns1: true, references: true, knowledge: false } });
    // Not installed by the frame: nothing is read.
    expect((await reference_labels(0)).size).toBe(0);
    expect(reads).toBe(0);
    const stop = install_reference_labels();
    expect((await cited_reference('mt 00476'))?.label).toBe('V7 du 03/07/2024');
    expect(reads).toBe(1);
    // Read again at once a minute has passed, not a millisecond before.
    const at = Date.now() + 10 * LABELS_TTL_MS;
    await reference_labels(at - LABELS_TTL_MS);
    expect(reads).toBe(2);
    await reference_labels(at - 1);
    expect(reads).toBe(2);
    await reference_labels(at);
    expect(reads).toBe(3);
    reads = 1;
    await reference_labels(at + LABELS_TTL_MS - 1_000);
    expect(reads).toBe(1);
    // A minute later the library is read again; a failed reading gives no label until the next minute.
    fail = true;
    expect((await reference_labels(at + LABELS_TTL_MS + 1_000)).size).toBe(0);
    expect(reads).toBe(2);
    expect((await reference_labels(at + LABELS_TTL_MS + 2_000)).size).toBe(0);
    expect(reads).toBe(2);
    fail = false;
    // Without the right the provider answers an empty map, whatever it holds.
    publish_rights(reader);
    expect((await reference_labels(at + 3 * LABELS_TTL_MS)).size).toBe(0);
    expect(reads).toBe(2);
    publish_rights({ ...reader, libraryRights: { procedures: true, ns1: true, references: true, knowledge: false } });
    expect((await reference_labels(at + 3 * LABELS_TTL_MS)).get('MT00476')?.label).toBe('V7 du 03/07/2024');
    expect(reads).toBe(3);
    // Taken away by the frame: empty again, and installing anew reads afresh.
    stop();
    stop();
    expect((await reference_labels(at + 3 * LABELS_TTL_MS)).size).toBe(0);
    const again = install_reference_labels();
    await reference_labels(at + 3 * LABELS_TTL_MS);
    expect(reads).toBe(4);
    again();
  } finally {
    references_api.reference_library = original;
    publish_rights(null);
  }
});

test('a cited code opens the notice of that number or alias, the official one before a local draft', () => {
  const docs = [
    doc('IN 3630', { id: 'draft', origin: 'local' }),
    doc('IN 3630', { id: 'official' }),
    doc('MT 00476', { id: 'mt', origin: 'local', aliases_json: ['MT476', 12] }),
  ];
  const cases: [string, string | null][] = [
    ['IN3630', 'official'],
    ['in-3630', 'official'],
    ['MT476', 'mt'],
    ['MT00476', 'mt'],
    ['MT 07999', null],
    ['', null],
  ];
  for (const [code, id] of cases) expect([code, document_of(docs, code)?.id ?? null]).toEqual([code, id]);
});

test('a term cited in content stands for the first glossary entry of that term, case and accents aside', () => {
  const entries = [
    { id: 'g-1', term: 'FA', definition: 'Fiche d’anomalie' },
    { id: 'g-2', term: 'FA', definition: 'Autre sens' },
    { id: 'g-3', term: 'Épure', definition: 'Dessin' },
  ];
  expect(entry_of_term(entries, 'fa')?.id).toBe('g-1');
  expect(entry_of_term(entries, ' epure ')?.id).toBe('g-3');
  expect(entry_of_term(entries, 'MOE')).toBeNull();
  expect(entry_of_term(entries, '')).toBeNull();
});
