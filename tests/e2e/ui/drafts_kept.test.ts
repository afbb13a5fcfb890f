// No typed work overwritten by other work, and every kept input back in one tap, against the real core: each
// dialog typed as a person types (a tap, then a key every 90 ms) and the page reloaded at once. Two new records of
// one form are two drafts; a saved record opened from its card offers its input inside its dialog and holds its
// fields until it is answered; "Reprendre" opens the dialog on the input; once saved, nothing is offered again.
import { test, expect, type Locator, type Page } from '@playwright/test';
import { serve, page_ipc, reload_answering, sign_in_to_dashboard, type Served } from './server';

const ADMIN = { firstName: 'Zoë', lastName: 'Lefèvre', username: 'zlefevre', password: 'poste-de-laon-2026' };
const NUMBER = 'DK-2026-004';

let served: Served;
let page: Page;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

test.beforeAll(async ({ browser }) => {
  served = await serve();
  page = await browser.newPage({ viewport: { width: 1024, height: 768 }, bypassCSP: true });
  await page.goto(served.address);
  expect((await page_ipc(page, 'create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  const project = await page_ipc(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Laon', number: NUMBER, companyId: null, status: 'active', details: {} },
  });
  projectId = project.ok;
  // One poste: a new anomaly sheet is on it.
  const record = (kind: string, parentId: string | null, fields: Record<string, string>) =>
    page_ipc(page, 'save_project_record', { input: { id: null, projectId, kind, parentId, equipmentId: null, revision: null, fields } });
  await record('site', null, { name: 'Base de Laon' });
  const site = (await page_ipc(page, 'list_project_records', { projectId })).ok.find((r: { kind: string }) => r.kind === 'site');
  await record('installation', site.id, { name: 'PRS Laon', pk: '48+200' });
  await sign_in_to_dashboard(page, ADMIN);
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

const open_panel = async (panel: string, heading: string) => {
  await page.evaluate((to) => (window.location.hash = to), `#/chantiers/${projectId}/${panel}`);
  await expect(page.getByRole('heading', { name: heading, level: 1 })).toBeVisible();
};

/** A tap in the field, then the text one key at a time, as a person types; the field keeps its focus. */
const type_in = async (field: Locator, text: string) => {
  await field.click();
  await page.keyboard.press('End');
  const before = await field.inputValue();
  await page.keyboard.type(text, { delay: 90 });
  await expect(field).toBeFocused();
  await expect(field).toHaveValue(before + text);
};

/** The same over what the field held (a value the form filled in). */
const retype = async (field: Locator, text: string) => {
  await field.click();
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Backspace');
  await type_in(field, text);
};

const waiting = () => page.getByRole('region', { name: 'Saisies non enregistrées', exact: true });
const waiting_item = (text: string) => waiting().getByRole('listitem').filter({ hasText: text });
const offer = (dialog: Locator) => dialog.getByRole('region', { name: 'Saisie non enregistrée', exact: true });

test('two new safety documents are two drafts, each back in one tap; a saved one offers its input in its dialog first', async () => {
  await open_panel('securite', 'Sécurité');
  const start = async (kind: string) => {
    await page.getByRole('button', { name: 'Nouveau document' }).click();
    await page.getByRole('dialog', { name: 'Nouveau document de sécurité' }).getByRole('button', { name: kind }).click();
  };
  await start('Briefing sécurité');
  // Filled with the author's name: typed over.
  await retype(page.getByRole('dialog').getByLabel('Briefing réalisé par'), 'Zoë Lefèvre');
  await reload_answering(page);
  await expect(waiting_item('Briefing sécurité du')).toHaveCount(1);
  // Other work begun with the briefing waiting: the briefing stays.
  await start('Installation en service');
  await type_in(page.getByRole('dialog').getByLabel('Installation', { exact: true }), 'Zoë');
  await reload_answering(page);
  await expect(waiting().getByRole('listitem')).toHaveCount(2);
  await expect(waiting_item('Installation en service · Zoë')).toHaveCount(1);

  await waiting_item('Briefing sécurité du').getByRole('button', { name: 'Reprendre' }).click();
  const briefing = page.getByRole('dialog', { name: /Briefing sécurité du/ });
  await expect(briefing.getByLabel('Briefing réalisé par')).toHaveValue('Zoë Lefèvre');
  await briefing.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(briefing.getByTestId('safety-doc-note')).toHaveText('Document enregistré.');
  await page.keyboard.press('Escape');
  await expect(waiting().getByRole('listitem')).toHaveCount(1);
  await expect(waiting_item('Installation en service · Zoë')).toHaveCount(1);

  // The saved briefing typed on from its card, reloaded, opened from its card again: its input is offered there,
  // the fields held, the saved value shown, until the offer is answered.
  const card = page.getByRole('list', { name: 'Documents de sécurité' }).getByRole('button', { name: /Briefing sécurité du/ });
  await card.click();
  await type_in(briefing.getByLabel('Briefing réalisé par'), ' (chef de chantier)');
  await reload_answering(page);
  await expect(waiting().getByRole('listitem')).toHaveCount(2);
  await card.click();
  await expect(offer(briefing)).toBeVisible();
  await expect(briefing.getByLabel('Briefing réalisé par')).toHaveValue('Zoë Lefèvre');
  await expect(briefing.getByLabel('Briefing réalisé par')).toHaveAttribute('readonly', '');
  await offer(briefing).getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(offer(briefing)).toHaveCount(0);
  const who = briefing.getByLabel('Briefing réalisé par');
  await expect(who).toHaveValue('Zoë Lefèvre (chef de chantier)');
  await type_in(who, ' — Laon');
  await briefing.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(briefing.getByTestId('safety-doc-note')).toHaveText('Document enregistré.');
  await reload_answering(page);
  await expect(waiting().getByRole('listitem')).toHaveCount(1);
  await card.click();
  await expect(briefing.getByLabel('Briefing réalisé par')).toHaveValue('Zoë Lefèvre (chef de chantier) — Laon');
  await expect(offer(briefing)).toHaveCount(0);
  await expect(briefing.getByLabel('Briefing réalisé par')).not.toHaveAttribute('readonly', '');
  await page.keyboard.press('Escape');
});

test('two new anomaly sheets are two drafts; a saved sheet opened from its card keeps its own draft, offered in its dialog', async () => {
  await open_panel('fa', 'Fiches d’anomalie');
  const objet = () => page.getByRole('dialog', { name: /FA/ }).getByLabel('Objet *');
  for (const subject of ['Câble coupé — Groß-Cœur', 'Torche éteinte']) {
    await page.getByRole('button', { name: 'Nouvelle FA', exact: true }).click();
    await type_in(objet(), subject);
    await reload_answering(page);
    await expect(page.getByRole('heading', { name: 'Fiches d’anomalie', level: 1 })).toBeVisible();
  }
  await expect(waiting_item('Câble coupé — Groß-Cœur')).toHaveCount(1);
  await expect(waiting_item('Torche éteinte')).toHaveCount(1);
  await waiting_item('Câble coupé — Groß-Cœur').getByRole('button', { name: 'Reprendre' }).click();
  const sheet = page.getByRole('dialog', { name: /FA/ });
  await expect(objet()).toHaveValue('Câble coupé — Groß-Cœur');
  await sheet.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(sheet.getByRole('status')).toHaveText('FA VT n°1 enregistrée.');
  await page.keyboard.press('Escape');
  await expect(waiting().getByRole('listitem')).toHaveCount(1);
  await expect(waiting_item('Torche éteinte')).toHaveCount(1);

  // Opened from its card, typed, reloaded, opened from its card again.
  const card = page.getByRole('list', { name: 'Fiches d’anomalie' }).getByRole('button', { name: 'FA VT n°1' });
  await card.click();
  await type_in(sheet.getByLabel('Description'), 'Gaine ouverte sur 2 m');
  await reload_answering(page);
  await expect(waiting_item('FA VT n°1 · Câble coupé — Groß-Cœur')).toHaveCount(1);
  await card.click();
  await expect(offer(sheet)).toBeVisible();
  await expect(sheet.getByLabel('Description')).toHaveValue('');
  await expect(sheet.getByLabel('Description')).toHaveAttribute('readonly', '');
  await offer(sheet).getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(sheet.getByLabel('Description')).toHaveValue('Gaine ouverte sur 2 m');
  await sheet.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(sheet.getByRole('status')).toHaveText('FA VT n°1 enregistrée.');
  await page.keyboard.press('Escape');
  await reload_answering(page);
  await expect(waiting().getByRole('listitem')).toHaveCount(1);
  await expect(waiting_item('Torche éteinte')).toHaveCount(1);
});

test('two new battery tests and two new planning events are two drafts each, each back in one tap', async () => {
  await open_panel('batteries', 'Décharges batterie');
  for (const title of ['Essai Laon 1', 'Essai Laon 2']) {
    await page.getByRole('button', { name: 'Nouvel essai' }).click();
    await retype(page.getByRole('dialog').getByLabel('Titre', { exact: true }), title);
    await reload_answering(page);
    await expect(page.getByRole('heading', { name: 'Décharges batterie', level: 1 })).toBeVisible();
  }
  await expect(waiting().getByRole('listitem')).toHaveCount(2);
  await waiting_item('Essai Laon 1').getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByRole('dialog').getByLabel('Titre', { exact: true })).toHaveValue('Essai Laon 1');
  // Left by a reload: both still wait.
  await reload_answering(page);
  await expect(waiting().getByRole('listitem')).toHaveCount(2);

  await open_panel('planning', 'Planning');
  for (const title of ['Réunion de chantier', 'Essais d’enclenchement']) {
    await page.getByRole('button', { name: 'Nouvel événement' }).click();
    await type_in(page.getByRole('dialog', { name: /événement/i }).getByLabel('Intitulé *'), title);
    await reload_answering(page);
    await expect(page.getByRole('heading', { name: 'Planning', level: 1 })).toBeVisible();
  }
  await expect(waiting().getByRole('listitem')).toHaveCount(2);
  await waiting_item('Réunion de chantier').getByRole('button', { name: 'Reprendre' }).click();
  const event = page.getByRole('dialog', { name: /événement/i });
  await expect(event.getByLabel('Intitulé *')).toHaveValue('Réunion de chantier');
  await event.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(event).toHaveCount(0);
  await expect(waiting().getByRole('listitem')).toHaveCount(1);

  // The saved event from its chip: typed, reloaded, its input offered in its dialog and held until answered.
  const chip = page.getByRole('button', { name: /Réunion de chantier/ }).first();
  await chip.click();
  await type_in(event.getByLabel('Lieu'), 'Salle du poste');
  await reload_answering(page);
  await chip.click();
  await expect(offer(event)).toBeVisible();
  await expect(event.getByLabel('Lieu')).toHaveAttribute('readonly', '');
  await offer(event).getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(event.getByLabel('Lieu')).toHaveValue('Salle du poste');
  await expect(event.getByLabel('Lieu')).not.toHaveAttribute('readonly', '');
});

test('a new work sheet’s first dialog and a notice come back in one tap, and a saved notice is offered no more', async () => {
  await open_panel('travaux', 'Fiches de travaux');
  for (const poste of ['PRS Laon', 'PRS Tergnier']) {
    await page.getByRole('button', { name: 'Nouvelle fiche de travail' }).click();
    await type_in(page.getByRole('dialog', { name: 'Nouvelle fiche de travail' }).getByLabel('Poste'), poste);
    await reload_answering(page);
    await expect(page.getByRole('heading', { name: 'Fiches de travaux', level: 1 })).toBeVisible();
  }
  await expect(waiting().getByRole('listitem')).toHaveCount(2);
  await waiting_item('Nouvelle fiche de travail · PRS Laon').getByRole('button', { name: 'Reprendre' }).click();
  const sheet = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  // One tap: the dialog holds the input, with no second offer inside.
  await expect(sheet.getByLabel('Poste')).toHaveValue('PRS Laon');
  await expect(offer(sheet)).toHaveCount(0);
  await page.keyboard.press('Escape');

  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Référentiels', exact: true }).click();
  await page.getByRole('button', { name: 'Nouvelle notice' }).click();
  const notice = page.getByRole('dialog', { name: 'Nouvelle notice' });
  await type_in(notice.getByLabel('Numéro de référence'), 'IN 4021');
  await type_in(notice.getByLabel('Titre'), 'Torches — pose et essais');
  await reload_answering(page);
  await expect(page.getByRole('heading', { name: 'Référentiels', level: 1 })).toBeVisible();
  await waiting_item('Notice IN 4021').getByRole('button', { name: 'Reprendre' }).click();
  await expect(notice.getByLabel('Numéro de référence')).toHaveValue('IN 4021');
  await expect(notice.getByLabel('Titre')).toHaveValue('Torches — pose et essais');
  await expect(offer(notice)).toHaveCount(0);
  await notice.getByRole('button', { name: 'Enregistrer la notice' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'Notice enregistrée.' })).toBeVisible();
  await expect(waiting_item('Notice IN 4021')).toHaveCount(0);
  await reload_answering(page);
  await expect(page.getByRole('heading', { name: 'Référentiels', level: 1 })).toBeVisible();
  await expect(page.getByRole('button', { name: 'IN 4021 · Torches — pose et essais' })).toBeVisible();
  await expect(waiting_item('Notice IN 4021')).toHaveCount(0);
});

/** The project's books, at their address. */
const open_books = async () => {
  await page.evaluate((to) => (window.location.hash = to), `#/cahiers-vt/${projectId}`);
  await expect(page.getByRole('button', { name: 'Nouveau cahier' })).toBeVisible();
};

test('a new book’s cover and a fiche to add come back in one tap after a reload', async () => {
  await open_books();
  await page.getByRole('button', { name: 'Nouveau cahier' }).click();
  await page.getByRole('dialog', { name: 'Nouveau cahier' }).getByRole('button', { name: 'Cahier VT' }).click();
  const form = page.getByRole('dialog', { name: 'Nouveau cahier VT' });
  await type_in(form.getByLabel('Nom du cahier *'), 'Cahier VT Laon — Zoë');
  await type_in(form.getByLabel('Numéro *'), '12');
  await type_in(form.getByLabel('Périmètre'), 'Voies 1 et 2 du PK 48 au PK 49');
  await reload_answering(page);
  await open_books();
  await waiting_item('Nouveau cahier VT · Cahier VT Laon — Zoë').getByRole('button', { name: 'Reprendre' }).click();
  await expect(form.getByLabel('Nom du cahier *')).toHaveValue('Cahier VT Laon — Zoë');
  await expect(form.getByLabel('Numéro *')).toHaveValue('12');
  await expect(form.getByLabel('Périmètre')).toHaveValue('Voies 1 et 2 du PK 48 au PK 49');
  await type_in(form.getByLabel('Établissement *'), 'Infrapôle Nord');
  await form.getByRole('button', { name: 'Créer le cahier' }).click();
  await expect(page.getByRole('heading', { name: 'Cahier VT 12-0', level: 1 })).toBeVisible();

  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await page.getByRole('button', { name: 'Ajouter une fiche' }).click();
  const add = page.getByRole('dialog', { name: 'Ajouter une fiche' });
  await type_in(add.getByLabel('Identification de la fiche'), 'Torche T12 — Zoë');
  await reload_answering(page);
  await open_books();
  await expect(waiting_item('Nouveau cahier VT')).toHaveCount(0);
  await page.getByRole('button', { name: 'Cahier VT 12-0' }).click();
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await waiting_item('Fiche à ajouter · Torche T12 — Zoë').getByRole('button', { name: 'Reprendre' }).click();
  await expect(add.getByLabel('Identification de la fiche')).toHaveValue('Torche T12 — Zoë');
  await expect(offer(add)).toHaveCount(0);
  await add.getByRole('button', { name: 'Ajouter la fiche' }).click();
  await expect(page.getByRole('region', { name: /Torche T12 — Zoë/ })).toBeVisible();
  await expect(waiting_item('Fiche à ajouter')).toHaveCount(0);
});

test('a new local account comes back in one tap without its password, which is never kept', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Utilisateurs' }).click();
  await expect(page.getByRole('heading', { name: 'Utilisateurs', level: 1 })).toBeVisible();
  await page.getByRole('button', { name: 'Créer un utilisateur' }).click();
  const form = page.getByRole('dialog', { name: 'Nouvel utilisateur' });
  await type_in(form.getByLabel('Prénom *', { exact: true }), 'Anaïs');
  await type_in(form.getByLabel('Nom *', { exact: true }), 'Dubœuf');
  await type_in(form.getByLabel('Identifiant *'), 'adubeuf');
  await form.getByLabel('Rôle *').selectOption('reader');
  const secret = 'signalisation-nord-77';
  await type_in(form.getByLabel('Mot de passe *', { exact: true }), secret);
  // The role chosen last, then the page reloaded at once.
  await page.waitForTimeout(400);
  expect(await page.evaluate((s) => Object.values(localStorage).some((v) => v.includes(s)), secret)).toBe(false);
  await reload_answering(page);
  await expect(page.getByRole('heading', { name: 'Utilisateurs', level: 1 })).toBeVisible();
  await waiting_item('Nouvel utilisateur · Anaïs Dubœuf').getByRole('button', { name: 'Reprendre' }).click();
  await expect(form.getByLabel('Prénom *', { exact: true })).toHaveValue('Anaïs');
  await expect(form.getByLabel('Nom *', { exact: true })).toHaveValue('Dubœuf');
  await expect(form.getByLabel('Identifiant *')).toHaveValue('adubeuf');
  await expect(form.getByLabel('Rôle *')).toHaveValue('reader');
  await expect(form.getByLabel('Mot de passe *', { exact: true })).toHaveValue('');
  await type_in(form.getByLabel('Mot de passe *', { exact: true }), secret);
  await type_in(form.getByLabel('Confirmer le mot de passe *'), secret);
  await form.getByRole('button', { name: 'Créer le compte' }).click();
  await expect(page.getByText('Compte « adubeuf » créé.')).toBeVisible();
  await expect(page.getByRole('cell', { name: 'adubeuf' })).toBeVisible();
  await expect(waiting()).toHaveCount(0);
  expect(await page.evaluate((s) => Object.values(localStorage).some((v) => v.includes(s)), secret)).toBe(false);
});

test('a new project’s form comes back in one tap from the list; opened anew while it waits, it offers it and holds its fields', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await page.evaluate(() => (window.location.hash = '#/chantiers'));
  await page.getByRole('button', { name: 'Nouveau chantier' }).click();
  await type_in(page.getByLabel('Nom du projet *'), 'Poste de Tergnier');
  await page.evaluate(() => (window.location.hash = '#/chantiers'));
  await waiting_item('Poste de Tergnier').getByRole('button', { name: 'Reprendre' }).click();
  // One tap: the form holds the input, with no second offer inside.
  await expect(page.getByLabel('Nom du projet *')).toHaveValue('Poste de Tergnier');
  await expect(page.getByRole('region', { name: 'Saisie non enregistrée', exact: true })).toHaveCount(0);
  await type_in(page.getByLabel('Numéro / référence du projet *'), 'TG-01');

  // Another new project begun while this one waits: the waiting one is offered first, and nothing typed over it.
  await page.evaluate(() => (window.location.hash = '#/chantiers'));
  await page.getByRole('button', { name: 'Nouveau chantier' }).click();
  const held = page.getByRole('region', { name: 'Saisie non enregistrée', exact: true });
  await expect(held).toBeVisible();
  await expect(page.getByLabel('Nom du projet *')).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Générer le chantier' })).toBeDisabled();
  await held.getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(page.getByLabel('Nom du projet *')).toHaveValue('Poste de Tergnier');
  await expect(page.getByLabel('Nom du projet *')).toBeEnabled();
});

test('a saved base opened from its card while its input waits offers it first and holds its fields; once saved, it is offered no more', async () => {
  await open_panel('donnees', 'Données d’entrée');
  const edit = page.getByRole('button', { name: 'Modifier Base de Laon' });
  const dialog = page.getByRole('dialog', { name: 'Modifier une base' });
  await edit.click();
  await type_in(dialog.getByLabel('Responsable / contact'), 'Zoë Lefèvre');
  await reload_answering(page);
  await expect(waiting_item('Base · Base de Laon')).toHaveCount(1);
  // Opened from its card, not from the offer: the input is offered inside, the fields held until it is answered.
  await edit.click();
  await expect(offer(dialog)).toBeVisible();
  await expect(dialog.getByLabel('Responsable / contact')).toHaveValue('');
  await expect(dialog.getByLabel('Responsable / contact')).toBeDisabled();
  await expect(dialog.getByRole('button', { name: 'Enregistrer', exact: true })).toBeDisabled();
  await offer(dialog).getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(dialog.getByLabel('Responsable / contact')).toHaveValue('Zoë Lefèvre');
  await type_in(dialog.getByLabel('Notes'), 'Clé au poste.');
  await dialog.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(dialog).toHaveCount(0);
  await reload_answering(page);
  await expect(page.getByRole('heading', { name: 'Données d’entrée', level: 1 })).toBeVisible();
  await expect(waiting_item('Base de Laon')).toHaveCount(0);
  await edit.click();
  await expect(dialog.getByLabel('Responsable / contact')).toHaveValue('Zoë Lefèvre');
  await expect(dialog.getByLabel('Notes')).toHaveValue('Clé au poste.');
  await expect(offer(dialog)).toHaveCount(0);
});
