// The line the anomaly register shows for a rework it could not file yet.
import { test, expect } from '@playwright/test';
import { reprise_line } from '../../../web/src/fa/rules';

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
