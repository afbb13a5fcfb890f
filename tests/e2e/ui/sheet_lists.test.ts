// The sheet lists against the real core: a poste with two centres shows each type's sheets by centre, one centre
// at a time, and three sheets chosen together go in one confirmation; a new sheet is offered to the centre whose
// zone holds its PK, and leaving it unsaved offers to stay; a VT book fiche opens the maintenance sheet of its
// installation, or creates it; the cable types are created, edited, refused and deleted from the cable folder.
// Then, on a central profile, a synchronisation started while a battery test is being saved waits with the
// editor's sentence and sends the test once its save is done. Screens photographed and checked by axe-core.
import { test, expect, type BrowserContext, type Page, type Route } from '@playwright/test';
import { new_book, new_fiche } from '../../../web/src/cahier_vt/model';
import { serve, page_ipc, type Served } from './server';
import { create_admin_and_sign_in, open_project_folder, project_with_installation, shots as photograph } from './field_setup';
import { central_for_each_test, central_sign_in } from './central';
import { axe } from './checks';

const ADMIN = { firstName: 'Inès', lastName: 'Carré', username: 'icarre', password: 'centres-douai-2026' };
const PROJECT = { name: 'Poste de Douai', number: 'DOU-2026-04', line: 'Lille à Douai' };
const CENTRES = [
  { id: 'c456', n: 'Centre 456', pk: '456+194', de: '455+000', a: '457+500' },
  // A zone typed from its far end.
  { id: 'c460', n: 'Centre 460', pk: '460+100', de: '461+000', a: '459+000' },
];
const DBC = 'Détecteurs de boîtes chaudes (DBC)';

test.describe('a project with a poste of two centres', () => {
  let served: Served;
  let page: Page;
  let projectId = '';
  let posteId = '';

  test.describe.configure({ mode: 'serial' });
  test.setTimeout(120_000);

  const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
  const openFolder = (name: RegExp) => open_project_folder(page, PROJECT, name);
  const repères = async () =>
    ((await ipc('maintenance_list', { projectId })).ok.items as { sheet: { repere: string } }[]).map((i) => i.sheet.repere).sort();

  test.beforeAll(async ({ browser }) => {
    served = await serve();
    const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
    page = await context.newPage();
    await page.goto(served.address);
    await create_admin_and_sign_in(page, ADMIN);
    projectId = await project_with_installation(page, PROJECT, { name: 'Base Nord' }, { name: 'PRS Douai', pk: '456+194', centres: JSON.stringify(CENTRES) });
    posteId = (await ipc('list_project_records', { projectId })).ok.find((r: { kind: string }) => r.kind === 'installation').id;
    for (const [repere, centreId] of [['Marius', 'c456'], ['Nord 1', 'c456'], ['Nord 2', 'c460'], ['Nord 3', ''], ['Sud 4', 'c460']]) {
      const saved = await ipc('maintenance_save', {
        projectId, id: null, expectedRevision: 0,
        sheet: {
          typeId: 'dbc', posteId, poste: 'PRS Douai', repere, ligne: 'Lille à Douai', voie: '1', pk: '', logoHash: null,
          identification: centreId ? { centreId } : {}, items: [],
          releves: [{ id: crypto.randomUUID(), date: '2026-02-10', nature: 'Maintenance', agent: 'I. Carré', observations: '', values: {}, items: {} }],
          observations: '',
        },
      });
      expect(saved.error, repere).toBeUndefined();
    }
  });

  test.afterAll(async () => {
    await page?.context().close();
    await served?.stop();
  });

  test('each type’s sheets show by centre, one centre at a time, and three go in one confirmation', async () => {
    await openFolder(/Fiches de maintenance/);
    await expect(page.getByRole('heading', { name: 'Fiches de maintenance', level: 1 })).toBeVisible();
    const centres = page.getByRole('group', { name: 'Centres du poste' });
    await expect(centres.getByRole('button', { name: 'Tous les centres' })).toHaveAttribute('aria-pressed', 'true');
    await expect(centres.getByRole('button', { name: /^Centre 456/ })).toHaveAttribute('title', 'Zone d’action 455+000 → 457+500');
    await expect(centres.getByRole('button', { name: /^Centre 460/ })).toContainText('2 fiches · PK 460+100');
    const group = page.getByRole('region', { name: DBC });
    await expect(group.getByRole('heading', { level: 3 })).toHaveText(['Centre 456', 'Centre 460', 'Sans centre']);
    await expect(group.getByRole('list', { name: `${DBC} · Centre 456` }).getByRole('button')).toHaveText([/^Marius/, /^Nord 1/]);
    await expect(group.getByRole('list', { name: `${DBC} · Sans centre` }).getByRole('button')).toHaveText([/^Nord 3/]);

    // One centre: its sheets only, unsplit, and the family's count follows.
    await centres.getByRole('button', { name: /^Centre 460/ }).click();
    await expect(group.getByRole('heading', { level: 3 })).toHaveCount(0);
    await expect(group.locator('.folder')).toHaveText([/^Nord 2/, /^Sud 4/]);
    await expect(page.getByRole('tab', { name: 'Campagne (2)' })).toBeVisible();
    await centres.getByRole('button', { name: 'Tous les centres' }).click();

    await group.getByRole('button', { name: `Sélectionner plusieurs fiches ${DBC}` }).click();
    const bar = group.getByRole('group', { name: `Sélection des fiches ${DBC}` });
    await expect(bar.getByRole('status')).toHaveText('Cochez les fiches');
    await expect(bar.getByRole('button', { name: 'Supprimer' })).toBeDisabled();
    for (const r of ['Nord 1', 'Nord 2', 'Nord 3']) await group.getByRole('checkbox', { name: r }).check();
    await expect(bar.getByRole('status')).toHaveText('3 fiches sélectionnées');
    await photograph(page, 'sheet-lists-selection');
    await bar.getByRole('button', { name: 'Supprimer' }).click();
    const dialog = page.getByRole('dialog', { name: 'Supprimer 3 fiches ?' });
    const go = dialog.getByRole('button', { name: 'Supprimer définitivement' });
    await expect(go).toBeDisabled();
    await dialog.getByLabel('Je supprime ces 3 fiches et leurs 3 relevés, sur ce poste et pour toute l’équipe du chantier.').check();
    await go.click();
    await expect(page.getByText('3 fiches supprimées définitivement (Nord 1, Nord 2, Nord 3).')).toBeVisible();
    expect(await repères()).toEqual(['Marius', 'Sud 4']);
    await expect(group.locator('.folder')).toHaveText([/^Marius/, /^Sud 4/]);
  });

  test('a new sheet is offered the centre whose zone holds its PK; leaving it unsaved offers to stay', async () => {
    await page.getByRole('button', { name: `Nouvelle fiche ${DBC}` }).click();
    await expect(page.getByRole('heading', { level: 1 })).toContainText('Nouvelle fiche');
    const centre = page.getByLabel('Centre du poste');
    await expect(centre).toHaveValue('');
    await page.getByLabel('DBC', { exact: true }).fill('Ouest 5');
    // Outside both zones, nothing is offered; inside the second one (typed from its far end), that centre is.
    await page.getByLabel('PK', { exact: true }).fill('458+100');
    await expect(page.getByRole('button', { name: /^PK dans la zone/ })).toHaveCount(0);
    await page.getByLabel('PK', { exact: true }).fill('459+000');
    await page.getByRole('button', { name: 'PK dans la zone 461+000 → 459+000 : rattacher à Centre 460' }).click();
    await expect(centre).toHaveValue('c460');
    await expect(page.getByRole('button', { name: /^PK dans la zone/ })).toHaveCount(0);

    await page.getByRole('button', { name: 'Agrandir la fiche en direct' }).click();
    await expect(page.getByRole('button', { name: 'Réduire la fiche en direct' })).toHaveAttribute('aria-pressed', 'true');
    await expect(page.locator('.maintenance-columns')).toHaveClass(/preview-large/);

    await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
    const leave = page.getByRole('alertdialog', { name: 'Abandonner la nouvelle fiche ?' });
    await expect(leave.getByRole('button', { name: 'Rester sur la fiche' })).toBeFocused();
    await leave.getByRole('button', { name: 'Rester sur la fiche' }).click();
    await expect(page.getByLabel('DBC', { exact: true })).toHaveValue('Ouest 5');
    await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    await expect(page.getByText('Fiche « DBC Ouest 5 » enregistrée.')).toBeVisible();
    await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
    await expect(page.getByRole('region', { name: DBC }).getByRole('list', { name: `${DBC} · Centre 460` }).locator('.folder')).toHaveText([/^Ouest 5/, /^Sud 4/]);
  });

  test('a VT book fiche opens the maintenance sheet of its installation, or creates it and opens it', async () => {
    const me = (await ipc('current_user')).ok.id as string;
    const book = new_book({
      kind: 'vt', me, myName: 'Inès Carré', title: 'Détecteurs de Douai', number: 'VT-9', indice: '', establishment: 'Infrapôle Nord',
      establishmentId: null, logoHash: null, chantier: 'Douai', uo: '', location: 'Gare de Douai · PRS Douai', line: '', perimeter: '',
      externalControl: false, preparationName: 'Carré',
    });
    book.fiches.push(new_fiche('vt', 49, 'Marius', me), new_fiche('vt', 49, 'Est 6', me));
    expect((await ipc('cahier_vt_create', { projectId, cahier: book })).error).toBeUndefined();
    // The repertoire shows one fiche at a time: the one chosen in its table.
    const openFiche = async (identification: string) => {
      await page.keyboard.press('Control+k');
      await page.keyboard.type('contr');
      await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('option', { name: 'Cahiers VT / Contrôles' }).click();
      await page.getByRole('button', { name: new RegExp(PROJECT.name) }).click();
      await page.getByRole('button', { name: 'Cahier VT VT-9' }).click();
      await page.getByRole('tab', { name: /Fiches de VT/ }).click();
      await page.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: `VT49 DBC · ${identification}`, exact: true }).click();
      const card = page.getByRole('region', { name: `VT49 DBC · ${identification}`, exact: true });
      await expect(card).toBeVisible();
      return card;
    };

    const marius = await openFiche('Marius');
    await expect(marius.getByRole('button', { name: 'FDM Marius' })).toHaveAttribute('title', 'Ouvrir la fiche de maintenance');
    await marius.getByRole('button', { name: 'FDM Marius' }).click();
    await expect(page.getByRole('heading', { name: 'DBC Marius', level: 1 })).toBeVisible();
    await expect(page).toHaveURL(new RegExp(`#/chantiers/${projectId}/maintenance/[0-9a-f-]{36}$`));

    const est = await openFiche('Est 6');
    await est.getByRole('button', { name: 'FDM', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Fiche de maintenance' });
    await expect(dialog.getByText('Créée pour l’installation de la fiche 49 « Est 6 », puis ouverte pour la remplir.')).toBeVisible();
    await expect(dialog.getByLabel('Poste')).toHaveValue(posteId);
    await expect(dialog.getByLabel('DBC')).toHaveValue('Est 6');
    expect(await axe(page)).toEqual([]);
    await dialog.getByRole('button', { name: 'Créer et ouvrir' }).click();
    // Saved at once, then opened: no "Nouvelle fiche" badge.
    await expect(page.getByRole('heading', { name: 'DBC Est 6', level: 1 })).toBeVisible();
    expect(await repères()).toEqual(['Est 6', 'Marius', 'Ouest 5', 'Sud 4']);
    await expect((await openFiche('Est 6')).getByRole('button', { name: 'FDM Est 6' })).toBeVisible();
  });

  test('cable types are created, edited, refused when their name is taken, and deleted', async () => {
    await page.evaluate(() => (window.location.hash = '#/chantiers'));
    await openFolder(/Fiches câbles/);
    await page.getByRole('button', { name: 'Types de câbles' }).click();
    const list = page.getByRole('dialog', { name: 'Types de câbles' });
    const before = ((await ipc('cable_list', { projectId })).ok.types as unknown[]).length;
    await list.getByRole('button', { name: 'Nouveau type' }).click();
    const form = page.getByRole('dialog', { name: 'Nouveau type de câble' });
    await form.getByLabel('Nom du type').fill('Câble 7 quartes 0,9');
    await form.getByLabel('Symbole').fill('Q7');
    await form.getByLabel('Constitution').selectOption({ label: 'Quartes' });
    await form.getByLabel('Nombre').fill('7');
    await form.getByLabel('Section (mm²)').fill('0,9');
    await form.getByRole('button', { name: 'Enregistrer le type' }).click();
    await expect(form).toBeHidden();
    const row = list.getByTestId('cable-type').filter({ hasText: 'Câble 7 quartes 0,9' });
    await expect(row).toContainText('Q7 · 7 quartes (28 conducteurs) · 0,9 mm²');
    await photograph(page, 'sheet-lists-cable-types');

    await row.getByRole('button', { name: 'Modifier Câble 7 quartes 0,9' }).click();
    const edit = page.getByRole('dialog', { name: 'Modifier le type « Câble 7 quartes 0,9 »' });
    await edit.getByLabel('Nombre').fill('14');
    await edit.getByRole('button', { name: 'Enregistrer le type' }).click();
    await expect(row).toContainText('14 quartes (56 conducteurs)');
    const types = (await ipc('cable_list', { projectId })).ok.types as { name: string; count: number; kind: string; sectionMm2: number }[];
    expect(types).toHaveLength(before + 1);
    expect(types.find((t) => t.name === 'Câble 7 quartes 0,9')).toMatchObject({ kind: 'quarte', count: 14, sectionMm2: 0.9 });

    // A second type of the same name is refused by the core; the form keeps what was typed.
    await list.getByRole('button', { name: 'Nouveau type' }).click();
    await form.getByLabel('Nom du type').fill('câble 7 QUARTES 0,9');
    await form.getByLabel('Nombre').fill('2');
    await form.getByRole('button', { name: 'Enregistrer le type' }).click();
    await expect(form.getByText('Le type « câble 7 QUARTES 0,9 » existe déjà.')).toBeVisible();
    await expect(form.getByLabel('Nombre')).toHaveValue('2');
    await form.getByRole('button', { name: 'Annuler' }).click();

    await row.getByRole('button', { name: 'Supprimer Câble 7 quartes 0,9' }).click();
    await page.getByRole('alertdialog', { name: 'Supprimer le type « Câble 7 quartes 0,9 » ?' }).getByRole('button', { name: 'Supprimer' }).click();
    await expect(row).toHaveCount(0);
    expect(((await ipc('cable_list', { projectId })).ok.types as { name: string }[]).map((t) => t.name)).not.toContain('Câble 7 quartes 0,9');
  });
});

test.describe('a central profile', () => {
  const central = central_for_each_test();
  test.setTimeout(180_000);
  test.use({ bypassCSP: true });

  test('a synchronisation started while a battery test is being saved waits for that save', async ({ page, context }: { page: Page; context: BrowserContext }) => {
    await page.setViewportSize({ width: 1366, height: 768 });
    await central_sign_in(page, context, central.served());
    await expect.poll(() => central.fake().sync.seen.includes('/v1/sync/pull')).toBe(true);
    const saved = await page_ipc(page, 'save_project', {
      input: { id: null, revision: null, name: PROJECT.name, number: PROJECT.number, companyId: null, status: 'active', details: {} },
    });
    const projectId = saved.ok as string;
    // The project reaches the platform first, so that no run is under way when the test is saved.
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('quentrovia-sync-now')));
    await expect.poll(() => central.fake().sync.state('project', projectId)?.revision, { timeout: 30_000 }).toBe(1);
    await open_project_folder(page, PROJECT, /Décharges batteries/);
    await page.getByRole('button', { name: 'Nouvel essai' }).click();
    const editor = page.getByRole('dialog', { name: 'Test autonomie batterie' });
    await editor.getByLabel('Capacité (Ah)').fill('100');
    await editor.getByLabel('Courant MCA (A)').fill('2');
    await editor.getByLabel('Courant banc (A)').fill('10');
    await expect(editor.getByTestId('battery-regime-hint')).toHaveText('C/10 = 10 A · essai à C/8,3');

    // The save is held by the transport until the synchronisation has been asked.
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    let seen!: () => void;
    const sent = new Promise<void>((r) => (seen = r));
    await page.route('**/ipc', async (route: Route) => {
      if ((route.request().postData() ?? '').includes('"battery_test_save"')) {
        seen();
        await held;
      }
      await route.continue();
    });
    await page.evaluate(() => {
      const w = window as unknown as { failures: string[] };
      w.failures = [];
      window.addEventListener('quentrovia-sync-failed', (e) => w.failures.push(String((e as CustomEvent).detail)));
    });
    await editor.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    await sent;
    const pushes = central.fake().sync.seen.filter((p) => p === '/v1/sync/push').length;
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('quentrovia-sync-now')));
    const failures = () => page.evaluate(() => (window as unknown as { failures: string[] }).failures);
    await expect.poll(async () => (await failures()).length).toBeGreaterThan(0);
    // Every run asked meanwhile (an automatic tick too) stops there, before the platform is asked anything.
    expect(new Set(await failures())).toEqual(new Set(['Attendez la fin de l’enregistrement de la décharge batterie.']));
    expect(central.fake().sync.seen.filter((p) => p === '/v1/sync/push').length).toBe(pushes);

    release();
    await expect(editor.getByTestId('battery-doc-note')).toHaveText('Essai de décharge enregistré.');
    await page.unroute('**/ipc');
    await editor.getByRole('button', { name: 'Fermer' }).click();
    await page.getByRole('button', { name: 'Synchronisation projets et fiches' }).click();
    const dialog = page.getByRole('dialog', { name: 'Synchronisation de vos données' });
    await dialog.getByRole('button', { name: 'Synchroniser maintenant' }).click();
    await expect(dialog.getByText('Aucune opération locale en attente')).toBeVisible();
    const tests = (await page_ipc(page, 'battery_test_list', { projectId })).ok.items as { id: string }[];
    expect(tests).toHaveLength(1);
    await expect.poll(() => central.fake().sync.state('battery_test', tests[0].id)?.revision).toBe(1);
  });
});
