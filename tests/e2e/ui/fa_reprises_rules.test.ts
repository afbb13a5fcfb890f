// The line the anomaly register shows for a rework it could not file yet, and a raised rework once its book has
// reopened the reserve.
import { test, expect } from '@playwright/test';
import { as_book_holds, reprise_line } from '../../../web/src/fa/rules';
import type { FaSheet } from '../../../web/src/api/fiches_anomalie';

const signature = (date: string) => ({ observation: '', signature: { name: 'FABRE', function: '', date, account: '' } });

test('a waiting rework names its reserve and book, the day it was lifted and its subject, each only when known', () => {
  const reserve = { cahierId: 'b', reserveId: 'r', reserveNumber: 12, cahierTitle: 'Cahier de contrôles Poste 4' };
  for (const [fa, line] of [
    [{ reserve, closure: signature('2026-03-01'), subject: 'Torche absente' }, 'Réserve R12 · Cahier de contrôles Poste 4 · levée le 01/03/2026 : Torche absente'],
    [{ reserve: { ...reserve, cahierTitle: undefined }, closure: signature('2026-03-01'), subject: 'x' }, 'Réserve R12 · levée le 01/03/2026 : x'],
    [{ reserve, closure: signature('1er mars'), subject: '' }, 'Réserve R12 · Cahier de contrôles Poste 4'],
    [{ reserve, closure: null, subject: 'Gaine' }, 'Réserve R12 · Cahier de contrôles Poste 4 : Gaine'],
    [{ reserve: null, closure: null, subject: 'Gaine' }, 'Réserve : Gaine'],
  ] as const) {
    expect(reprise_line(fa)).toBe(line);
  }
});

test('a raised rework still to send whose reserve the book reopened is a sheet to decide; a signed or hand-made one stays', () => {
  const raised = {
    status: 'a_envoyer', reprise: true, reserve: { cahierId: 'b', reserveId: 'r', reserveNumber: 7, cahierTitle: 'Cahier VT Poste 12' },
    closure: { observation: 'Repris VT — réserve R7 levée (Cahier VT Poste 12) : câble remplacé', signature: { name: 'FABRE', function: '', date: '2026-03-01', account: '' } },
  } as FaSheet;
  const checks = { ...raised, closure: { ...raised.closure!, observation: 'Repris contrôles — réserve R7 levée (Cahier de contrôles Poste 12)' } } as FaSheet;
  const cases: [string, FaSheet, boolean | null, boolean][] = [
    ['reopened', raised, true, true],
    ['reopened, a book of checks', checks, true, true],
    ['still lifted', raised, false, false],
    ['book not known', raised, null, false],
    ['already sent', { ...raised, status: 'envoyee' } as FaSheet, true, false],
    ['closed', { ...raised, status: 'cloturee' } as FaSheet, true, false],
    ['no longer a repair', { ...raised, reprise: false } as FaSheet, true, false],
    ['without reserve', { ...raised, reserve: null } as FaSheet, true, false],
    ['a repair closed by hand', { ...raised, closure: { ...raised.closure!, observation: 'Câble remplacé par nos équipes' } } as FaSheet, true, false],
    ['the rework of another reserve', { ...raised, closure: { ...raised.closure!, observation: 'Repris VT — réserve R17 levée (Cahier VT Poste 12)' } } as FaSheet, true, false],
  ];
  for (const [name, fa, open, reopened] of cases) {
    const held = as_book_holds(fa, open);
    expect([name, held.reopened], name).toEqual([name, reopened]);
    expect(held.sheet.reprise, name).toBe(reopened ? false : fa.reprise);
    expect(held.sheet.closure ?? null, name).toEqual(reopened ? null : fa.closure ?? null);
  }
});
