// The addresses of the screens: an area and the place under it, and the places of a project, written and read back.
import { test, expect } from '@playwright/test';
import { hash_of, parse_hash } from '../../../web/src/nav/history';
import { join_path, split_path } from '../../../web/src/nav/routes';
import { PROJECT_PANELS, projects_path, projects_view_of, type ProjectsView } from '../../../web/src/nav/project_places';

test('an address names an area and a place under it; unknown ones name nothing', () => {
  const id = '5743ce99-dfb3-4e5b-82bd-1e371d2e0099';
  const cases: [string, { area: string; sub: string } | null][] = [
    ['#/chantiers', { area: 'Chantiers', sub: '' }],
    [`#/chantiers/${id}/maintenance/abc`, { area: 'Chantiers', sub: `${id}/maintenance/abc` }],
    [`#/chantiers/${id}/`, { area: 'Chantiers', sub: id }],
    ['#/securite', { area: 'Sécurité', sub: '' }],
    ['#/cahiers-vt/p/b/reserves', { area: 'Cahiers VT', sub: 'p/b/reserves' }],
    ['#/inconnu/x', null],
    ['#chantiers', null],
    ['', null],
  ];
  for (const [hash, want] of cases) expect(parse_hash(hash), hash).toEqual(want);
  expect(hash_of('Chantiers', `${id}/planning/2026-03-30`)).toBe(`#/chantiers/${id}/planning/2026-03-30`);
  expect(hash_of('Tableau de bord')).toBe('#/tableau-de-bord');
});

test('path segments are escaped and read back; an undecodable one ends the list', () => {
  expect(join_path('a b', undefined, 'c/d', null, 'é')).toBe('a%20b/c%2Fd/%C3%A9');
  expect(split_path('a%20b/c%2Fd/%C3%A9')).toEqual(['a b', 'c/d', 'é']);
  expect(split_path('a//b/')).toEqual(['a', 'b']);
  expect(split_path('a/%E0%A4%A/b')).toEqual(['a']);
});

test('every project panel has its address and comes back from it; an older or unknown one is the project page', () => {
  const id = '5743ce99-dfb3-4e5b-82bd-1e371d2e0099';
  // The segments are what the history and the user's kept addresses hold: a renamed one would lose them.
  expect([...PROJECT_PANELS].sort()).toEqual(['batteries', 'cables', 'carte', 'donnees', 'fa', 'maintenance', 'management', 'planning', 'securite', 'travaux']);
  for (const panel of PROJECT_PANELS) {
    const view: ProjectsView = { kind: 'project', id, panel };
    expect(projects_path(view), panel).toBe(`${id}/${panel}`);
    expect(projects_view_of(projects_path(view)), panel).toEqual(view);
  }
  const places: [string, ProjectsView][] = [
    ['', { kind: 'list' }],
    ['nouveau', { kind: 'form', id: null }],
    [`${id}/modifier`, { kind: 'form', id }],
    [id, { kind: 'project', id, panel: 'info' }],
    [`${id}/maintenance/abc`, { kind: 'project', id, panel: 'maintenance', sheetId: 'abc' }],
    [`${id}/planning/2026-03-30`, { kind: 'project', id, panel: 'planning', date: '2026-03-30' }],
    [`${id}/planning/demain`, { kind: 'project', id, panel: 'planning' }],
    [`${id}/plans`, { kind: 'project', id, panel: 'info' }],
    [`${id}/inconnu`, { kind: 'project', id, panel: 'info' }],
  ];
  for (const [path, view] of places) expect(projects_view_of(path), path).toEqual(view);
  expect(projects_path({ kind: 'project', id, panel: 'info' })).toBe(id);
  expect(projects_path({ kind: 'project', id, panel: 'maintenance', sheetId: 'abc' })).toBe(`${id}/maintenance/abc`);
});
