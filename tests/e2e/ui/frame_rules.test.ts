// Rules of the frame that need no browser: the mission notices kept from the deliveries, the quick navigation's
// entries, and what a change of project access withdraws.
import { test, expect } from '@playwright/test';
import { NOTICES_SHOWN, delivered_pairs, with_delivery } from '../../../web/src/missions/notices';
import { QUICK_NAV_ORDER, TERRAIN_AREAS, quick_nav_areas, type Area } from '../../../web/src/nav/areas';
import { access_change, access_withdrawn } from '../../../web/src/session/project_access';

test('mission notices: a delivery keeps its first four pairs, the list its four newest, numbered by a growing counter', () => {
  const pairs = (n: number, from = 1) => Array.from({ length: n }, (_, i) => [`Titre ${from + i}`, `Texte ${from + i}`]);
  expect(delivered_pairs(pairs(6)).map(([t]) => t)).toEqual(['Titre 1', 'Titre 2', 'Titre 3', 'Titre 4']);
  // What is not a pair of texts is left out before counting.
  expect(delivered_pairs([['a'], 'b', [1, 'x'], ['Titre', 'Texte'], null])).toEqual([['Titre', 'Texte']]);
  for (const payload of [null, 'texte', {}, 3]) expect(delivered_pairs(payload)).toEqual([]);
  const first = with_delivery([], delivered_pairs(pairs(6)), 1);
  expect(first.map((n) => [n.id, n.title])).toEqual([[1, 'Titre 1'], [2, 'Titre 2'], [3, 'Titre 3'], [4, 'Titre 4']]);
  const second = with_delivery(first, delivered_pairs(pairs(2, 7)), 5);
  expect(second.map((n) => n.title)).toEqual(['Titre 3', 'Titre 4', 'Titre 7', 'Titre 8']);
  expect(second.map((n) => n.id)).toEqual([3, 4, 5, 6]);
  expect(second).toHaveLength(NOTICES_SHOWN);
});

test('quick navigation: its entries in order, by case but not by accent, "Mon travail" never among them', () => {
  const all = () => true;
  const cases: [string, boolean, Area[]][] = [
    ['contr', false, ['Cahiers VT']],
    ['travail', false, []],
    ['travail', true, []],
    ['', true, QUICK_NAV_ORDER.filter((a) => TERRAIN_AREAS.includes(a))],
    ['PARA', false, ['Paramètres']],
    ['réf', false, ['Référentiels']],
    ['ref', false, []],
    ['  sécu ', false, ['Sécurité']],
  ];
  for (const [text, terrain, expected] of cases) expect(quick_nav_areas(text, terrain, all), `${text} ${terrain}`).toEqual(expected);
  expect(quick_nav_areas('', false, all)).toEqual(QUICK_NAV_ORDER);
  expect(quick_nav_areas('', true, all)).not.toContain('Mon travail');
  // The rights and the roles still decide.
  expect(quick_nav_areas('', false, (a) => a !== 'Entreprises')).not.toContain('Entreprises');
});

test('a change of project access withdraws a project refused or to refresh, and nothing else', async () => {
  const cases: [unknown, boolean][] = [
    [{ refreshRequired: true }, true],
    [{ refreshRequired: true, deniedProjectIds: [] }, true],
    [{ deniedProjectIds: ['p1', 'p2'] }, true],
    [{ deniedProjectIds: ['p2'] }, false],
    [{ deniedProjectIds: [] }, false],
    [{ refreshRequired: false, deniedProjectIds: [] }, false],
  ];
  for (const [payload, withdrawn] of cases) expect(await access_withdrawn(access_change(payload), 'p1'), JSON.stringify(payload)).toBe(withdrawn);
  expect(access_change({ deniedProjectIds: ['p1', 3, null] })).toEqual({ refreshRequired: false, deniedProjectIds: ['p1'] });
  expect(access_change(null)).toEqual({});
});
