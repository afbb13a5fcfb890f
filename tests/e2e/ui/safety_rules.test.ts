// The safety documents' words in their three languages and the PDFs built from them: every briefing entry
// and every rule translated, the Arabic laid out right to left with its font, one pictogram per rule on the
// rules sheet (inked, each its own), and the texts read back from the files with pdftotext.
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BRIEFING_ITEMS, RULES, SECTIONS, LANGUAGES } from '../../../web/src/safety/texts';
import { RTL_LANGS, WORDS, words_of, type Lang } from '../../../web/src/safety/translations';
import { PICTOGRAMS } from '../../../web/src/safety/pictograms';
import { briefing_bytes, briefing_pdf, ies_pdf, rules_pdf } from '../../../web/src/safety/pdf';
import { new_doc } from '../../../web/src/safety/texts';
import type { SafetyDoc } from '../../../web/src/api/safety';

const fonts = async (file: string) => new Uint8Array(readFileSync(join(__dirname, '../../../web/public/fonts', file)));
const ARABIC = /[\u0600-\u06ff]/;
const LANGS: Lang[] = ['fr', 'en', 'ar'];

/** Every text of a language's words, flattened. */
function texts_of(lang: Lang): string[] {
  const w = WORDS[lang];
  return [
    w.title, ...Object.values(w.header), ...Object.values(w.sections), ...Object.values(w.items), ...Object.values(w.typesChantier),
    w.noAnnouncement, w.yes, w.ruleNumbers, ...Object.values(w.signatures), ...w.rules.title, w.rules.subtitle, w.rules.priority,
    w.rules.apply, w.rules.discussedOn, w.rules.discussed, ...w.rules.keys, ...w.rules.texts, w.footer, w.page,
  ];
}

test('every briefing entry, section and rule has its words in each printed language, none left to translate', () => {
  expect(LANGUAGES.map(([k]) => k)).toEqual(LANGS);
  for (const lang of LANGS) {
    const w = WORDS[lang];
    expect(Object.keys(w.items), lang).toEqual(BRIEFING_ITEMS.map((i) => i.key));
    expect(Object.keys(w.sections), lang).toEqual(SECTIONS.map(([k]) => k));
    expect([w.rules.keys.length, w.rules.texts.length], lang).toEqual([RULES.length, RULES.length]);
    for (const t of texts_of(lang)) {
      expect(t.trim(), lang).not.toBe('');
      expect(t, lang).not.toMatch(/à compléter|traduire/i);
    }
  }
  // French is the documents' own text; the two others are translations of it, not copies.
  expect(WORDS.fr.items.planVoies).toBe(BRIEFING_ITEMS.find((i) => i.key === 'planVoies')!.label);
  expect(WORDS.fr.rules.texts).toEqual(RULES.map((r) => r[1]));
  for (const lang of ['en', 'ar'] as const) {
    const same = Object.keys(WORDS.fr.items).filter((k) => WORDS[lang].items[k] === WORDS.fr.items[k]);
    expect(same, lang).toEqual(['dco']);
    WORDS[lang].rules.texts.forEach((t, i) => expect(t, `${lang} ${i + 1}`).not.toBe(WORDS.fr.rules.texts[i]));
  }
  // Arabic is written in Arabic letters everywhere but the sigles.
  for (const [k, t] of Object.entries(WORDS.ar.items)) if (k !== 'dco') expect(t, k).toMatch(ARABIC);
  for (const t of [...WORDS.ar.rules.keys, ...WORDS.ar.rules.texts, ...Object.values(WORDS.ar.signatures)]) expect(t).toMatch(ARABIC);
  expect([...RTL_LANGS]).toEqual(['ar']);
  expect(words_of('de')).toBe(WORDS.fr);
});

test('the rules sheet has one pictogram per rule, in the rules’ order, drawn within its box from plain paths', () => {
  expect(PICTOGRAMS.map(([key]) => key)).toEqual(RULES.map((r) => r[0]));
  for (const [key, parts] of PICTOGRAMS) {
    expect(parts.length, key).toBeGreaterThanOrEqual(2);
    for (const part of parts) {
      expect(part.fill ?? part.stroke, key).toBeTruthy();
      const numbers = 'circle' in part ? part.circle : (part.path.match(/-?\d+(\.\d+)?/g) ?? []).map(Number);
      if (!('circle' in part)) expect(part.path, key).toMatch(/^M[\d\s.MLHVQZ-]+$/);
      for (const n of numbers) expect(n >= 0 && n <= 100, `${key}: ${n}`).toBe(true);
    }
  }
  expect(new Set(PICTOGRAMS.map(([, parts]) => JSON.stringify(parts))).size).toBe(10);
});

const briefing = (lang: string): SafetyDoc => {
  const items: Record<string, { on: boolean; value: string }> = {};
  for (const it of BRIEFING_ITEMS) items[it.key] = { on: true, value: it.key === 'ligne' ? 'Paris – Lille' : '' };
  return {
    kind: 'briefing', date: '2026-03-02', heure: '07:30', realisePar: 'Hélène FABRE', role: 'ASP', chantier: 'Poste 77', numeroProjet: 'VEM-77',
    items, asp: true, typeChantier: 'Fixe', regles: [2, 6], joindreRegles: true, lang, logoHash: null,
    participants: [{ id: 'p1', nom: 'Yanis BENALI', entite: 'SNCF Réseau' }],
  };
};

const text_of = (file: string, ...args: string[]) => execFileSync('pdftotext', [...args, file, '-']).toString();
/** Letters only, so that a line break or the order pdftotext gives right-to-left runs does not matter. */
const letters = (s: string) => s.replace(/[^\p{L}\p{N}]/gu, '');
/** Arabic letters without lam and the alefs, which a lam–alef ligature gives back in either order. */
const arabic_letters = (s: string) => letters(s).replace(/[اأإآىل]/g, '');

test('the briefing and the rules sheet print in each language; the Arabic ones embed Noto Sans Arabic and run right to left', async () => {
  test.setTimeout(60_000);
  const dir = mkdtempSync(join(tmpdir(), 'safety-rules-'));
  for (const lang of LANGS) {
    const w = WORDS[lang];
    const files = {
      briefing: join(dir, `briefing-${lang}.pdf`),
      rules: join(dir, `rules-${lang}.pdf`),
    };
    writeFileSync(files.briefing, await briefing_pdf(briefing(lang), null, fonts));
    writeFileSync(files.rules, await rules_pdf(lang, '2026-03-02', [2, 6], fonts));
    for (const file of Object.values(files)) execFileSync('qpdf', ['--check', file]);
    const b = text_of(files.briefing);
    const r = text_of(files.rules);
    for (const t of [b, r]) expect(t, lang).not.toMatch(/à compléter/);
    if (lang === 'ar') {
      for (const file of Object.values(files)) expect(execFileSync('pdffonts', [file]).toString()).toContain('NotoSansArabic');
      // Arabic runs come out of pdftotext in one order or the other: each word is found, forwards or backwards.
      const flat = arabic_letters(b + r);
      const found = (t: string) =>
        t.split(/\s+/).filter((x) => ARABIC.test(x)).every((x) => flat.includes(arabic_letters(x)) || flat.includes([...arabic_letters(x)].reverse().join('')));
      for (const t of [w.title, w.signatures.attestation, w.items.ruleAnnonce, ...w.rules.keys, w.rules.texts[9]]) expect(found(t), t).toBe(true);
      expect(b).toContain('ASP');
    } else {
      for (const t of [w.title, w.header.realisePar, w.signatures.title, w.items.epi]) expect(letters(b), `${lang}: ${t}`).toContain(letters(t));
      for (const t of [...w.rules.title, w.rules.apply, ...w.rules.keys, w.rules.discussedOn]) expect(letters(r), `${lang}: ${t}`).toContain(letters(t));
      expect(b).toContain('Paris');
    }
    // The rules' keys stand at the left of the page left to right, at its right right to left.
    const boxes = text_of(files.rules, '-bbox').split('\n').filter((l) => l.includes('<word'));
    const norm = lang === 'ar' ? arabic_letters : letters;
    const key_word = norm(w.rules.keys[2].split(' ')[0]);
    const box = boxes.find((l) => {
      const word = norm(/>([^<]*)</.exec(l)?.[1] ?? '');
      return word === key_word || word === [...key_word].reverse().join('');
    });
    expect(box, `${lang}: ${key_word}`).toBeTruthy();
    const xMax = Number(/xMax="([\d.]+)"/.exec(box!)![1]);
    if (RTL_LANGS.has(lang)) expect(xMax).toBeGreaterThan(420);
    else expect(xMax).toBeLessThan(300);
  }
});

test('each pictogram of the printed rules sheet is inked and differs from the others', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'safety-picto-'));
  const file = join(dir, 'rules.pdf');
  writeFileSync(file, await rules_pdf('fr', '', [], fonts));
  // 50 dpi grey image of the page: 1 mm ≈ 1.97 pixels.
  execFileSync('pdftoppm', ['-r', '50', '-gray', '-singlefile', file, join(dir, 'page')]);
  const pgm = readFileSync(join(dir, 'page.pgm'));
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 40).toString('latin1'))!;
  const [width, height] = [Number(header[1]), Number(header[2])];
  const data = pgm.subarray(header[0].length);
  expect(data.length).toBe(width * height);
  const px = width / 210;
  const signatures: string[] = [];
  for (let i = 0; i < 10; i++) {
    // The pictogram of rule i: 15 mm square at 14 mm from the left, 66 + 21 i mm from the top, its frame left out.
    const x0 = Math.round((14 + 1.5) * px), y0 = Math.round((66 + 21 * i + 1.5) * px), side = Math.round(12 * px);
    let dark = 0;
    let sig = '';
    for (let y = y0; y < y0 + side; y++) {
      for (let x = x0; x < x0 + side; x++) {
        const v = data[y * width + x];
        if (v < 170) dark++;
        sig += v < 170 ? '1' : '0';
      }
    }
    expect(dark / (side * side), `pictogram ${i + 1}`).toBeGreaterThan(0.08);
    signatures.push(sig);
  }
  expect(new Set(signatures).size).toBe(10);
});

// A 2 × 2 PNG, the chosen logo.
const LOGO = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGM4IacBRAwQCgAgFgQ5YebC6gAAAABJRU5ErkJggg==';
const images_of = (file: string) => execFileSync('pdfimages', ['-list', file]).toString().split('\n').slice(2).filter((l) => l.trim()).length;
const title_of = (file: string) => /^Title:\s+(.*)$/m.exec(execFileSync('pdfinfo', [file]).toString())?.[1];

test('the briefing and the notice print the chosen logo, and an unreadable one is left out; each title reads back as written', async () => {
  test.setTimeout(60_000);
  const dir = mkdtempSync(join(tmpdir(), 'safety-logo-'));
  const notice = { ...new_doc('ies', { author: 'C. ROUSSEL', entity: '', line: '', project: 'Poste de Creil', number: 'PC-1', team: [] }), installation: 'PRCI Creil' };
  const cases: [string, () => Promise<Uint8Array>, number, string][] = [
    ['briefing-fr', () => briefing_pdf(briefing('fr'), LOGO, fonts), 1, WORDS.fr.title],
    ['briefing-ar', () => briefing_pdf(briefing('ar'), LOGO, fonts), 1, WORDS.ar.title],
    ['briefing-sans', () => briefing_pdf(briefing('en'), null, fonts), 0, WORDS.en.title],
    ['briefing-illisible', () => briefing_pdf(briefing('fr'), 'data:image/png;base64,AAAA', fonts), 0, WORDS.fr.title],
    ['ies', () => ies_pdf(notice, LOGO, fonts), 1, 'INSTALLATION EN SERVICE'],
    ['ies-sans', () => ies_pdf(notice, null, fonts), 0, 'INSTALLATION EN SERVICE'],
  ];
  for (const [name, make, images, title] of cases) {
    const file = join(dir, `${name}.pdf`);
    writeFileSync(file, await make());
    execFileSync('qpdf', ['--check', file]);
    expect([name, images_of(file), title_of(file)]).toEqual([name, images, title]);
  }
  // The Arabic title is Arabic in the file's metadata, not question marks.
  expect(ARABIC.test(WORDS.ar.title)).toBe(true);
});

test('a briefing prints a point written beside as addressed, its ASP part only when it is an ASP one, and numbers its pages with the rules', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'safety-points-'));
  const items: Record<string, { on: boolean; value: string }> = {};
  for (const it of BRIEFING_ITEMS) items[it.key] = { on: false, value: '' };
  items.zoneDangereuse = { on: false, value: 'Voie 2 côté quai' };
  items.dco = { on: true, value: '' };
  items.delai = { on: true, value: '15 s' };
  const doc = (asp: boolean, joindreRegles: boolean): SafetyDoc => ({
    kind: 'briefing', date: '2026-03-02', heure: '07:30', realisePar: 'Hélène FABRE', role: 'ASP', chantier: 'Poste 77', numeroProjet: 'VEM-77',
    items, asp, typeChantier: 'Fixe', regles: [], joindreRegles, lang: 'fr', logoHash: null, participants: [],
  });
  const text_of = async (name: string, bytes: Uint8Array) => {
    const file = join(dir, `${name}.pdf`);
    writeFileSync(file, bytes);
    return { text: execFileSync('pdftotext', ['-layout', file, '-']).toString(), pages: Number(execFileSync('qpdf', ['--show-npages', file]).toString()) };
  };
  const plain = await text_of('sans-asp', await briefing_bytes(doc(false, false), null, fonts));
  expect(plain.text).toContain('[x] Zone dangereuse : Voie 2 côté quai');
  expect(plain.text).toContain('[x] DCO');
  expect(plain.text).toContain('[ ] Vitesse de ligne');
  expect(plain.text).toContain('Sans objet : chantier sans annonce (ASP).');
  expect(plain.text).not.toContain('15 s');
  expect([plain.pages, plain.text.includes('Page 1/1')]).toEqual([1, true]);
  const asp = await text_of('asp-regles', await briefing_bytes(doc(true, true), null, fonts));
  expect(asp.text).toContain('[x] Délai de dégagement : 15 s');
  expect(asp.text).not.toContain('Sans objet');
  expect([asp.pages, asp.text.includes('Page 1/2'), asp.text.includes('Page 2/2'), /(?<!\d)1\/1(?!\d)/.test(asp.text)]).toEqual([2, true, true, false]);
});
