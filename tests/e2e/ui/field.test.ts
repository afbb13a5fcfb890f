// The sign-in, frame, settings, palette and lock screens as a technician meets them: at a laptop's
// 1366×768, a small 1024×768 screen and a 390×844 phone, in both themes. Checked here: targets big
// enough for a finger or a glove, contrast and structure (axe-core: no serious or critical
// violation), no sideways scrolling, screen addresses with Back and Forward, focus
// placement, errors beside their field, the keyboard palette and the lock screen.
import { test, expect, type Browser, type BrowserContext, type Page } from '@playwright/test';
import { serve, artifact, type Served, page_ipc, reload_signed_out } from './server';
import { PHONE_AGENT, axe, overflow, small_targets } from './checks';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };


// The small screen is a touch tablet of the workspace: under a finger, its targets are 44 px as on the phone.
type Size = { name: string; width: number; height: number; phone: boolean; touch: boolean };
const SIZES: Size[] = [
  { name: '1366x768', width: 1366, height: 768, phone: false, touch: false },
  { name: '1024x768', width: 1024, height: 768, phone: false, touch: true },
  { name: '390x844', width: 390, height: 844, phone: true, touch: true },
];
const THEMES = ['light', 'dark'] as const;

let served: Served;

test.describe.configure({ mode: 'serial' });

test.beforeAll(async ({ browser }) => {
  served = await serve();
  // The administrator, created straight through the core.
  const page = await browser.newPage();
  await page.goto(served.address);
  const created = await ipc(page, 'create_admin', { input: ADMIN });
  expect(created.ok?.username).toBe(ADMIN.username);
  await page.close();
});

test.afterAll(() => served?.stop());

const ipc = page_ipc;

async function open(browser: Browser, size: Size, theme: string, query = ''): Promise<{ context: BrowserContext; page: Page; requests: string[] }> {
  const context = await browser.newContext({
    viewport: { width: size.width, height: size.height },
    hasTouch: size.touch,
    isMobile: size.phone,
    // A phone says so in its user agent: that is what gives the terrain layout.
    ...(size.phone ? { userAgent: PHONE_AGENT } : {}),
    // axe-core is put into the page as an inline script, which the page's policy refuses.
    bypassCSP: true,
    locale: 'fr-FR',
  });
  await context.addInitScript((t) => window.localStorage.setItem('theme', t), theme);
  // How long the slowest start of this tab showed the start-up screen: the time from navigation to the
  // first sign-in or workspace screen, kept across reloads.
  await context.addInitScript(() => {
    const seen = new MutationObserver(() => {
      if (!document.querySelector('.signin, .workspace')) return;
      seen.disconnect();
      const slowest = Math.max(Number(sessionStorage.getItem('qv-test-start-ms') ?? '0'), performance.now());
      sessionStorage.setItem('qv-test-start-ms', String(slowest));
    });
    seen.observe(document, { childList: true, subtree: true });
  });
  const page = await context.newPage();
  const requests: string[] = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(served.address + query);
  // Each screen below starts at the sign-in: a session left open by an earlier test is closed first.
  const workspace = page.getByRole('navigation', { name: /Navigation (principale|terrain)/ });
  await expect(page.getByLabel('Identifiant').or(workspace).first()).toBeVisible();
  if (await workspace.first().isVisible()) await reload_signed_out(page);
  return { context, page, requests };
}

/** Ids used more than once on the page. */
const duplicate_ids = (page: Page) =>
  page.evaluate(() => {
    const seen = new Map<string, number>();
    for (const el of document.querySelectorAll('[id]')) seen.set(el.id, (seen.get(el.id) ?? 0) + 1);
    return [...seen].filter(([, n]) => n > 1).map(([id]) => id);
  });

/** Non-text contrast of the fields: the border, and the focus ring once focused, against the background. */
async function field_contrast(page: Page): Promise<{ border: number; ring: number; fontSize: number }[]> {
  return page.evaluate(async () => {
    const rgb = (c: string) => (c.match(/[\d.]+/g) ?? ['0', '0', '0']).slice(0, 3).map(Number);
    const lum = (c: number[]) => {
      const [r, g, b] = c.map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a: string, b: string) => {
      const x = lum(rgb(a));
      const y = lum(rgb(b));
      return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
    };
    const background = (el: Element | null): string => {
      for (let e = el; e; e = e.parentElement) {
        const c = getComputedStyle(e).backgroundColor;
        if (c && !c.startsWith('rgba(0, 0, 0, 0)') && c !== 'transparent') return c;
      }
      return 'rgb(255, 255, 255)';
    };
    const out: { border: number; ring: number; fontSize: number }[] = [];
    for (const input of document.querySelectorAll<HTMLInputElement>('input.input:not([disabled]):not([readonly])')) {
      if (input.offsetParent === null) continue;
      const bg = background(input.parentElement);
      const border = ratio(getComputedStyle(input).borderTopColor, bg);
      input.focus();
      await Promise.all(input.getAnimations().map((a) => a.finished.catch(() => undefined)));
      const shadow = getComputedStyle(input).boxShadow;
      const ringColor = shadow.match(/rgba?\([^)]*\)/)?.[0] ?? bg;
      out.push({ border, ring: ratio(ringColor, bg), fontSize: parseFloat(getComputedStyle(input).fontSize) });
      input.blur();
    }
    return out;
  });
}

/** Visible text smaller than 13 px. */
const tiny_text = (page: Page) =>
  page.evaluate(() => {
    const out: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || !n.textContent?.trim() || el.offsetParent === null || el.closest('[hidden], [aria-hidden="true"]')) continue;
      const size = parseFloat(getComputedStyle(el).fontSize);
      if (size < 13) out.push(`${n.textContent.trim().slice(0, 30)} (${size}px)`);
    }
    return out;
  });

async function check_screen(page: Page, size: Size, label: string) {
  expect(await axe(page), `axe on ${label}`).toEqual([]);
  expect(await small_targets(page, size.touch ? 44 : 36), `targets on ${label}`).toEqual([]);
  expect(await duplicate_ids(page), `ids on ${label}`).toEqual([]);
  expect(await tiny_text(page), `text size on ${label}`).toEqual([]);
  expect(await overflow(page), `sideways scrolling on ${label}`).toBeLessThanOrEqual(0);
}

for (const size of SIZES) {
  for (const theme of THEMES) {
    test(`${size.name} ${theme}: sign-in, frame, settings, palette and lock screens`, async ({ browser }) => {
      const { context, page, requests } = await open(browser, size, theme);
      const shot = (name: string) => page.screenshot({ path: artifact(`field-${size.name}-${theme}-${name}`) });
      try {
        // ---- Sign-in ----
        const heading = page.getByRole('heading', { name: 'Heureux de vous retrouver.' });
        await expect(heading).toBeVisible();
        await expect(page.locator('html')).toHaveAttribute('data-theme', theme);
        await expect(page).toHaveTitle('Connexion · Quentrovia Studio');
        await expect(page.getByLabel('Identifiant')).toBeFocused();
        await expect(page.locator('.workspace, .signin').first()).toBeVisible();
        expect(await page.evaluate(() => document.documentElement.classList.contains('terrain'))).toBe(size.phone);
        // An ordinary start never fetches the animation player: only a start-up screen still shown after the
        // page's 400 ms delay may (a loaded machine can be that slow).
        const slowest_start = await page.evaluate(() => Number(sessionStorage.getItem('qv-test-start-ms') ?? '0'));
        if (slowest_start < 400) expect(requests.filter((u) => u.includes('lottie'))).toEqual([]);
        for (const f of await field_contrast(page)) {
          expect(f.border).toBeGreaterThanOrEqual(3);
          expect(f.ring).toBeGreaterThanOrEqual(3);
          expect(f.fontSize).toBeGreaterThanOrEqual(16);
        }
        await check_screen(page, size, 'sign-in');
        await shot('01-connexion.png');

        // An error stands beside its field, named by it, and stays until the field is corrected.
        await page.getByRole('button', { name: 'Se connecter' }).click();
        const username = page.getByLabel('Identifiant');
        await expect(username).toHaveAttribute('aria-invalid', 'true');
        await expect(username).toBeFocused();
        const describedBy = (await username.getAttribute('aria-describedby')) ?? '';
        const error = page.locator('.field-error', { hasText: 'Veuillez renseigner' });
        await expect(error).toBeVisible();
        expect(describedBy.split(' ')).toContain(await error.getAttribute('id'));
        await expect(page.locator('#error-notifications [role="alert"]')).toContainText('Veuillez renseigner « Identifiant ».');
        await check_screen(page, size, 'sign-in with an error');
        await shot('02-erreur-de-champ.png');
        await page.locator('#error-notifications').getByRole('button', { name: 'Fermer la notification' }).click();
        await expect(error).toBeVisible();
        await username.fill(ADMIN.username);
        await expect(username).not.toHaveAttribute('aria-invalid', 'true');
        await expect(error).toHaveCount(0);
        await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
        await page.getByRole('button', { name: 'Se connecter' }).click();

        // ---- Frame ----
        const home = size.phone ? 'Mon travail' : 'Tableau de bord';
        await expect(page.locator('.breadcrumb-current')).toHaveText(home);
        await expect(page).toHaveTitle(`${home} · Quentrovia Studio`);
        await expect(page.getByRole('heading', { level: 1, name: home })).toBeFocused();
        await expect(page.getByRole('link', { name: 'Aller au contenu' })).toBeAttached();
        const lockBox = await page.getByRole('button', { name: 'Verrouiller la session' }).boundingBox();
        const themeBox = await page.getByRole('button', { name: 'Changer de thème' }).boundingBox();
        expect(lockBox!.x - (themeBox!.x + themeBox!.width)).toBeGreaterThanOrEqual(12);
        if (!size.phone) {
          await expect(page.locator('.search-button kbd')).toHaveText('Ctrl K');
          // 768 px of height: the groups scroll on their own; the last entry comes fully into view
          // above the status at the bottom.
          const fit = await page.evaluate(() => {
            const groups = document.querySelector<HTMLElement>('.nav-groups')!;
            const bottom = document.querySelector<HTMLElement>('.sidebar-bottom')!.getBoundingClientRect();
            const items = groups.querySelectorAll<HTMLElement>('.nav-item');
            const last = items[items.length - 1];
            last.scrollIntoView({ block: 'nearest' });
            const r = last.getBoundingClientRect();
            const g = groups.getBoundingClientRect();
            return {
              scrolls: groups.scrollHeight > groups.clientHeight,
              overflowY: getComputedStyle(groups).overflowY,
              lastInside: r.top >= g.top - 0.5 && r.bottom <= g.bottom + 0.5 && r.bottom <= bottom.top,
              bottomOnScreen: bottom.bottom <= window.innerHeight,
            };
          });
          expect(fit.overflowY).toBe('auto');
          expect(fit.lastInside).toBe(true);
          expect(fit.bottomOnScreen).toBe(true);
          await page.evaluate(() => document.querySelector('.nav-groups')!.scrollTo(0, 0));
          // Screens kept mounted once opened leave no duplicate id behind.
          await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'O.S.T.R.E.L' }).click();
          await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Catalogue NS1' }).click();
          await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Tableau de bord' }).click();
          await expect(page.locator('.breadcrumb-current')).toHaveText('Tableau de bord');
        }
        await check_screen(page, size, 'frame');
        await shot('03-espace.png');

        // ---- Settings, then Back and Forward ----
        const homeUrl = page.url();
        if (size.phone) await page.getByRole('navigation', { name: 'Navigation terrain' }).getByRole('button', { name: 'Outils' }).click();
        else await page.getByRole('button', { name: 'Ouvrir mon profil' }).click();
        const second = size.phone ? 'Outils' : 'Paramètres';
        await expect(page.locator('.breadcrumb-current')).toHaveText(second);
        await expect(page).toHaveTitle(`${second} · Quentrovia Studio`);
        expect(page.url()).not.toBe(homeUrl);
        await expect(page.getByRole('heading', { level: 1, name: second })).toBeFocused();
        await page.goBack();
        await expect(page.locator('.breadcrumb-current')).toHaveText(home);
        expect(page.url()).toBe(homeUrl);
        await page.goForward();
        await expect(page.locator('.breadcrumb-current')).toHaveText(second);
        await page.getByRole('button', { name: 'Ouvrir mon profil' }).click();
        await expect(page.getByRole('heading', { level: 1, name: 'Paramètres' })).toBeVisible();
        await expect(page.getByRole('radio', { name: new RegExp(theme === 'dark' ? 'Sombre' : 'Clair') })).toBeChecked();
        await check_screen(page, size, 'settings');
        await shot('04-parametres.png');

        // ---- Palette by keyboard (by its button too in the terrain layout) ----
        if (size.phone) {
          await page.getByRole('button', { name: 'Rechercher une page' }).click();
          await expect(page.getByRole('dialog', { name: 'Navigation rapide' })).toBeVisible();
          await page.keyboard.press('Escape');
          await expect(page.getByRole('dialog', { name: 'Navigation rapide' })).toBeHidden();
        }
        await page.keyboard.press('Control+k');
        const dialog = page.getByRole('dialog', { name: 'Navigation rapide' });
        const search = dialog.getByRole('combobox', { name: 'Rechercher une page…' });
        await expect(search).toBeFocused();
        if (size.phone) {
          await expect(dialog.getByRole('option')).toHaveText(['Mémos', 'Outils', 'Modes opératoires', 'Paramètres']);
        }
        await check_screen(page, size, 'palette');
        await shot('05-navigation-rapide.png');
        // Case is ignored, accents are not; the arrows move the choice, Enter takes it.
        await search.fill('MÉMO');
        await expect(dialog.getByRole('option')).toHaveText(['Mémos']);
        await search.fill('');
        const first = dialog.getByRole('option').nth(0);
        const secondOption = dialog.getByRole('option').nth(1);
        await expect(first).toHaveAttribute('aria-selected', 'true');
        await page.keyboard.press('ArrowDown');
        await expect(secondOption).toHaveAttribute('aria-selected', 'true');
        await expect(search).toHaveAttribute('aria-activedescendant', (await secondOption.getAttribute('id'))!);
        await page.keyboard.press('ArrowUp');
        await expect(first).toHaveAttribute('aria-selected', 'true');
        const target = size.phone ? 'Outils' : 'Sécurité';
        await search.fill(size.phone ? 'outil' : 'sécurité');
        await expect(dialog.getByRole('option')).toHaveText([target]);
        await page.keyboard.press('Enter');
        await expect(dialog).toBeHidden();
        await expect(page.locator('.breadcrumb-current')).toHaveText(target);
        await expect(page.getByRole('heading', { level: 1, name: target })).toBeFocused();

        // ---- Lock screen: names the account; unlocking returns to the same screen, not rebuilt ----
        await page.evaluate(() => ((document.querySelector('.workspace') as any).__kept = true));
        await page.getByRole('button', { name: 'Verrouiller la session' }).click();
        await expect(page.getByRole('heading', { name: 'Session verrouillée.' })).toBeVisible();
        await expect(page.getByText('La session de Camille Roussel (croussel) est verrouillée.')).toBeVisible();
        await expect(page).toHaveTitle('Session verrouillée · Quentrovia Studio');
        await expect(page.getByLabel('Mot de passe', { exact: true })).toBeFocused();
        await check_screen(page, size, 'lock');
        await shot('06-verrouillage.png');
        await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
        await page.getByRole('button', { name: 'Déverrouiller' }).click();
        await expect(page.locator('.breadcrumb-current')).toHaveText(target);
        expect(await page.evaluate(() => (document.querySelector('.workspace') as any).__kept)).toBe(true);
        await shot('07-deverrouille.png');
        // And it answers again.
        await page.getByRole('button', { name: 'Ouvrir mon profil' }).click();
        await expect(page.locator('.breadcrumb-current')).toHaveText('Paramètres');
      } finally {
        await context.close();
      }
    });
  }
}

test('the terrain layout asked for in the address survives the launch redirect', async ({ browser }) => {
  const { context, page } = await open(browser, SIZES[0], 'light', '&terrain=1');
  try {
    await expect(page.getByRole('heading', { name: 'Heureux de vous retrouver.' })).toBeVisible();
    const url = new URL(page.url());
    expect(url.searchParams.get('terrain')).toBe('1');
    expect(url.searchParams.has('secret')).toBe(false);
    await page.getByLabel('Identifiant').fill(ADMIN.username);
    await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
    await page.getByRole('button', { name: 'Se connecter' }).click();
    await expect(page.locator('.workspace.terrain')).toBeVisible();
    await expect(page.getByRole('navigation', { name: 'Navigation terrain' })).toBeVisible();
    expect(await small_targets(page, 44)).toEqual([]);
    await page.screenshot({ path: artifact('field-terrain-1366x768.png') });
  } finally {
    await context.close();
  }
});

test('a locked-out account is told so with the minutes left, before and after the core refuses', async ({ browser }) => {
  const { context, page } = await open(browser, SIZES[0], 'light');
  try {
    const username = page.getByLabel('Identifiant');
    await username.fill(ADMIN.username);
    const toast = page.locator('#error-notifications [role="alert"]');
    for (let i = 1; i <= 5; i++) {
      await page.getByLabel('Mot de passe', { exact: true }).fill(`mauvais-mot-${i}`);
      await page.getByRole('button', { name: 'Se connecter' }).click();
      await expect(page.getByRole('button', { name: 'Se connecter' })).toBeEnabled();
      if (i < 5) await expect(toast).toContainText('Connexion refusée');
    }
    const blocked = /Compte temporairement bloqué après 5\s+échecs\. Réessayez dans 5\s+minutes\./;
    await expect(toast).toContainText(blocked);
    await expect(username).toHaveAttribute('aria-invalid', 'true');
    await expect(page.locator('.field-error')).toHaveText(blocked);
    // The core agrees: the right password is refused now.
    const refused = await ipc(page, 'login', { username: ADMIN.username, password: ADMIN.password });
    expect(refused.error?.code).toBe('Authentication');
    // A reload keeps the count, and the page does not send in vain.
    await page.reload();
    await page.getByLabel('Identifiant').fill(ADMIN.username);
    await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
    await page.getByRole('button', { name: 'Se connecter' }).click();
    await expect(page.locator('.field-error')).toHaveText(blocked);
    await page.screenshot({ path: artifact('field-compte-bloque.png') });
  } finally {
    await context.close();
  }
});

test('the start-up animation is fetched only when the start-up screen stays long enough to show it', async ({ browser }) => {
  const { context, page } = await open(browser, SIZES[0], 'light');
  try {
    // A slow core: the start-up screen stays, and its animation player comes.
    await page.route('**/ipc', async (route) => {
      await new Promise((r) => setTimeout(r, 1500));
      await route.continue();
    });
    const player = page.waitForRequest((r) => r.url().includes('lottie'), { timeout: 10_000 });
    await page.reload();
    await expect(page.getByText('Initialisation des services locaux…')).toBeVisible();
    await player;
    await expect(page.getByRole('heading', { name: 'Heureux de vous retrouver.' })).toBeVisible();
  } finally {
    await context.close();
  }
});
