// Field use, fourth pass, on a VT book in local mode: a pointing or a cover field typed and reloaded or closed
// before the autosave's quiet moment is kept on this device and offered back ("Reprendre la saisie"), in the
// book and above the list of books, and nothing is left once it is saved.
import { test, expect, type Dialog, type Page } from '@playwright/test';
import { page_ipc, serve, type Served } from './server';
import { create_admin_and_sign_in, save_project } from './field_setup';
import { new_book, new_fiche, operations_of, type CahierVt } from '../../../web/src/cahier_vt/model';

const ADMIN = { firstName: 'Nora', lastName: 'Vasseur', username: 'nvasseur', password: 'poste-de-creil-2026' };
const HEAD = { name: 'Poste de Creil', number: 'CR-2026-03', line: 'Paris à Amiens' };

let served: Served;
let page: Page;
let projectId = '';
let bookId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(150_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const to = (hash: string) => page.evaluate((h) => (window.location.hash = h), hash);
const saveStatus = () => page.getByTestId('vt-save-status');
const stored = async (): Promise<CahierVt> =>
  ((await ipc('cahier_vt_list', { projectId })).ok.items as { id: string; cahier: CahierVt }[]).find((b) => b.id === bookId)!.cahier;

test.beforeAll(async ({ browser }) => {
  served = await serve();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' })).newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await save_project(page, HEAD);
  const me = (await ipc('current_user')).ok.id as string;
  const book = new_book({
    kind: 'vt', me, myName: 'Nora Vasseur', title: 'Poste 12 Creil', number: '12', indice: '0', establishment: 'Infrapôle Picardie',
    establishmentId: null, logoHash: null, chantier: HEAD.name, uo: '', location: 'Creil', line: HEAD.line, perimeter: '',
    externalControl: false, preparationName: 'Vasseur',
  });
  book.fiches.push(new_fiche('vt', 57, 'Torche T4', me), new_fiche('vt', 1, 'Aiguille 12 a', me));
  const created = await ipc('cahier_vt_create', { projectId, cahier: book });
  expect(created.error).toBeUndefined();
  bookId = created.ok.id;
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

/** Reloads the page, answering the browser's question on leaving; answers what was asked. */
async function reload(): Promise<string[]> {
  const asked: string[] = [];
  const answer = (d: Dialog) => {
    asked.push(d.type());
    void d.accept();
  };
  page.on('dialog', answer);
  await page.reload();
  page.off('dialog', answer);
  return asked;
}

const offer = () => page.getByRole('region', { name: 'Saisie non enregistrée' });

test('a pointing reloaded before the autosave is offered back in the book; taken back it is saved, and nothing is left', async () => {
  await to(`#/cahiers-vt/${projectId}/${bookId}/fiches`);
  const fiche = page.getByRole('region', { name: /VT57 Torches · Torche T4/ });
  const first = fiche.getByLabel('Enregistrement 1 Distance au point protégé');
  await first.selectOption('C');
  await expect(saveStatus()).toHaveText('Modifications en cours…');
  // At once, well within the autosave's quiet moment.
  expect(await reload()).toEqual(['beforeunload']);
  await expect(first).toHaveValue('');
  expect(Object.keys((await stored()).fiches[0].records ?? {})).toEqual([]);
  await expect(offer()).toContainText('Saisie non enregistrée de ce cahier');
  await expect(offer()).toContainText(/Conservée sur cet appareil le \d{2}\/\d{2}\/\d{4}/);
  await offer().getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(first).toHaveValue('C');
  await expect(saveStatus()).toHaveText('Enregistré');
  const f = (await stored()).fiches[0];
  expect(f.records?.[operations_of(f)[0].id]?.value).toBe('C');
  // Saved: a reload asks nothing and offers nothing.
  expect(await reload()).toEqual([]);
  await expect(first).toHaveValue('C');
  await expect(page.getByRole('heading', { name: 'Cahier VT 12-0', level: 1 })).toBeVisible();
  await expect(offer()).toHaveCount(0);
});

test('a cover field typed and the tab closed at once is offered above the books, then in the book; let go, it is gone', async () => {
  await to(`#/cahiers-vt/${projectId}/${bookId}/cover`);
  await page.getByLabel('Périmètre').fill('Voies 1 et 2, du PK 51 au PK 53');
  const context = page.context();
  page.once('dialog', (d) => void d.accept());
  await page.close({ runBeforeUnload: true });
  await expect.poll(() => page.isClosed()).toBe(true);
  page = await context.newPage();
  await page.goto(served.address);
  expect((await stored()).header.perimeter).toBe('');
  // The dashboard says it waits, and leads to the books, which name it.
  await to('#/tableau-de-bord');
  const waiting = page.getByTestId('dashboard-drafts');
  await expect(waiting).toContainText(`Cahier VT 12-0 · Poste 12 Creil · Cahiers VT / Contrôles · ${HEAD.number} ${HEAD.name}`);
  await waiting.getByRole('button', { name: /^Reprendre/ }).click();
  const list = page.getByRole('region', { name: 'Saisies non enregistrées' });
  await expect(list).toContainText('Cahier VT 12-0 · Poste 12 Creil');
  await list.getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByRole('heading', { name: 'Cahier VT 12-0', level: 1 })).toBeVisible();
  await page.getByRole('tab', { name: 'Page de garde' }).click();
  await expect(page.getByLabel('Périmètre')).toHaveValue('');
  // Let go: the cover stays as saved, and no copy is offered again.
  await offer().getByRole('button', { name: 'Écarter' }).click();
  await expect(offer()).toHaveCount(0);
  expect(await reload()).toEqual([]);
  await expect(page.getByLabel('Périmètre')).toHaveValue('');
  await expect(page.getByRole('heading', { name: 'Cahier VT 12-0', level: 1 })).toBeVisible();
  await expect(offer()).toHaveCount(0);
  await to(`#/cahiers-vt/${projectId}`);
  await expect(page.getByRole('table', { name: 'Cahiers du chantier' })).toBeVisible();
  await expect(page.getByRole('region', { name: 'Saisies non enregistrées' })).toHaveCount(0);
});
