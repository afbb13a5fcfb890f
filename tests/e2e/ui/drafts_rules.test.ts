// How kept drafts are read back, with no browser: from the web view's storage, only the signed-in account's drafts
// of that form and project, newest first; from the core's recovery drafts, which cannot be deleted, the newest copy
// of each record, an empty copy meaning the record was saved or its input abandoned. A VT book keeps only what its
// input changes, and puts that back over the book as it is now. Every field of the page that holds typed text hands
// it on from its first keystroke, so that the drafts and the leave guards see it before the field is left; a field
// whose text stays in a signal of its own component is kept as a draft there, or is short and cheap to type again.
import { test, expect } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';
import ts from 'typescript';
import { drafts_of_entries, drafts_of_storage, type RecoveryEntry } from '../../../web/src/session/draft_rules';
import { apply_book_draft, book_draft } from '../../../web/src/cahier_vt/book_draft';
import { new_book, new_fiche, operations_of } from '../../../web/src/cahier_vt/model';
import { PAGE_SOURCE, page_files } from './page_sources';

test('the storage offers the account’s drafts of that form and project, newest first, and skips what it cannot read', () => {
  const prefix = 'quentrovia.draft:u1:maintenance:p1:';
  const stored: Record<string, string> = {
    [`${prefix}new-a`]: JSON.stringify({ value: { n: 1 }, revision: 0, label: 'Zone Z1 · SEI 13', savedAt: '2026-03-12T08:00:00.000Z' }),
    [`${prefix}s-42`]: JSON.stringify({ value: { n: 2 }, revision: 3, label: 'Isolement du poste · SEI 13', savedAt: '2026-03-12T09:00:00.000Z' }),
    [`${prefix}broken`]: '{not json',
    [`${prefix}`]: JSON.stringify({ value: {} }),
    // Another account, another form, another project: never offered here.
    'quentrovia.draft:u2:maintenance:p1:new-b': JSON.stringify({ value: {}, revision: 0, label: '', savedAt: '' }),
    'quentrovia.draft:u1:cable:p1:new-c': JSON.stringify({ value: {}, revision: 0, label: '', savedAt: '' }),
    'quentrovia.draft:u1:maintenance:p2:new-d': JSON.stringify({ value: {}, revision: 0, label: '', savedAt: '' }),
  };
  const found = drafts_of_storage<{ n: number }>(Object.keys(stored), (k) => stored[k] ?? null, prefix);
  expect(found.map((d) => [d.key, d.value.n, d.revision, d.label])).toEqual([
    ['s-42', 2, 3, 'Isolement du poste · SEI 13'],
    ['new-a', 1, 0, 'Zone Z1 · SEI 13'],
  ]);
});

test('a recovery draft kept without a revision is one of revision 0', () => {
  const entry: RecoveryEntry = { revision: null, recordedAt: '2026-03-12T10:00:00Z', inputs: { projectId: 'p1', form: 'cable', key: 'c9', label: 'Câble c9', payload: '{}' } };
  expect(drafts_of_entries([entry], 'cable').map((d) => [d.key, d.revision])).toEqual([['c9', 0]]);
});

test('the storage offers only what holds a value, newest first whatever the order of the names, ties as stored', () => {
  const prefix = 'quentrovia.draft:u1:cable:p1:';
  const draft = (savedAt: string) => JSON.stringify({ value: {}, revision: 1, label: '', savedAt });
  const stored: Record<string, string> = {
    [`${prefix}b`]: draft('2026-03-12T09:00:00.000Z'),
    [`${prefix}c`]: draft('2026-03-12T10:00:00.000Z'),
    [`${prefix}a`]: draft('2026-03-12T08:00:00.000Z'),
    [`${prefix}d`]: draft('2026-03-12T10:00:00.000Z'),
    [`${prefix}e`]: draft('2026-03-12T11:00:00.000Z'),
    // Read, but no draft: no value, or no object at all.
    [`${prefix}no-value`]: JSON.stringify({ revision: 1, label: 'sans valeur', savedAt: '2026-03-12T12:00:00.000Z' }),
    [`${prefix}null`]: 'null',
    [`${prefix}number`]: '42',
  };
  const keys = (names: string[]) => drafts_of_storage(names, (k) => stored[k] ?? null, prefix).map((d) => d.key);
  expect(keys(Object.keys(stored))).toEqual(['e', 'c', 'd', 'b', 'a']);
  expect(keys(Object.keys(stored).reverse())).toEqual(['e', 'd', 'c', 'b', 'a']);
});

test('recovery drafts: the newest copy of each record wins, an empty newest copy hides the older draft', () => {
  const entry = (key: string, payload: string, recordedAt: string, form = 'cable', revision: number | null = 1): RecoveryEntry => ({
    revision, recordedAt, inputs: { projectId: 'p1', form, key, label: `Câble ${key}`, payload },
  });
  // Newest first, as the core lists them.
  const entries = [
    entry('c1', '', '2026-03-12T10:00:00Z'),
    entry('c2', JSON.stringify({ cable: { name: 'CAB-2' }, pk: '1+200' }), '2026-03-12T09:30:00Z', 'cable', 4),
    entry('c1', JSON.stringify({ cable: { name: 'CAB-1' }, pk: '' }), '2026-03-12T09:00:00Z'),
    entry('c2', JSON.stringify({ cable: { name: 'ancien' }, pk: '' }), '2026-03-11T09:00:00Z'),
    entry('c3', '{illisible', '2026-03-11T08:00:00Z'),
    entry('s9', JSON.stringify({ n: 1 }), '2026-03-11T07:00:00Z', 'maintenance'),
    { revision: null, recordedAt: '2026-03-10T00:00:00Z', inputs: { projectId: 'p1', payload: '{"x":1}' } },
  ];
  const found = drafts_of_entries<{ cable: { name: string }; pk: string }>(entries, 'cable');
  expect(found.map((d) => [d.key, d.value.cable.name, d.value.pk, d.revision, d.savedAt])).toEqual([
    ['c2', 'CAB-2', '1+200', 4, '2026-03-12T09:30:00Z'],
  ]);
  expect(drafts_of_entries(entries, 'maintenance').map((d) => d.key)).toEqual(['s9']);
});

test('a book’s kept input holds only what it changes, and taken back over a book saved elsewhere replaces only that', () => {
  const me = 'u1';
  const saved = new_book({
    kind: 'vt', me, myName: 'Léa Fournier', title: 'Poste 7', number: '7', indice: '0', establishment: 'Infrapôle Nord',
    establishmentId: null, logoHash: null, chantier: 'Poste 7', uo: '', location: '', line: '', perimeter: '', externalControl: false,
    preparationName: 'Fournier',
  });
  saved.fiches = [new_fiche('vt', 1, 'Aig. 1', me), new_fiche('vt', 13, 'CdV 2', me), new_fiche('vt', 57, 'Torche 3', me)];
  const [aig, cdv, torche] = saved.fiches;
  const op = operations_of(aig)[0].id;
  // Only the time of a change: nothing to keep.
  expect(book_draft(saved, { ...saved, updatedAt: '2026-12-28T10:00:00Z' })).toBeNull();

  // Typed here: the cover's perimeter, a C on the first fiche, the torch removed, a fiche added.
  const added = new_fiche('vt', 49, 'DBC 4', me);
  const pointed = { ...aig, records: { [op]: { value: 'C', name: 'FOURNIER', date: '2026-12-28', visa: 'LFO' } } };
  const working = { ...saved, header: { ...saved.header, perimeter: 'Voie 1' }, fiches: [pointed, cdv, added], updatedAt: 'x' };
  const draft = book_draft(saved, working)!;
  expect(Object.keys(draft.parts)).toEqual(['header']);
  expect(draft.lists.fiches).toEqual({ order: [aig.id, cdv.id, added.id], changed: [pointed, added], removed: [torche.id] });
  expect(draft.lists.generics).toBeUndefined();
  // Through the storage and back, the same book.
  const stored = JSON.parse(JSON.stringify(draft));
  expect(apply_book_draft(saved, stored)).toEqual({ ...working, updatedAt: saved.updatedAt });

  // Saved elsewhere since: the CdV fiche renamed, a reserve raised, a fiche added. Taken back, both are there.
  const cdvElsewhere = { ...cdv, identification: 'CdV 2 bis' };
  const other = new_fiche('vt', 8, 'Câble 5', me);
  const reserve = { id: 'r1', number: 1, identification: 'CdV 2', observations: '', lift: null };
  const elsewhere = { ...saved, reserves: [reserve], fiches: [aig, cdvElsewhere, torche, other] };
  const back = apply_book_draft(elsewhere, stored);
  expect(back.header.perimeter).toBe('Voie 1');
  expect(back.reserves).toEqual([reserve]);
  expect(back.fiches.map((f) => [f.identification, f.records?.[op]?.value ?? ''])).toEqual([
    ['Aig. 1', 'C'],
    ['CdV 2 bis', ''],
    ['DBC 4', ''],
    ['Câble 5', ''],
  ]);
});

/** Fields that hold no work of the user's: the viewer's page and zoom, read once typed. */
const NOT_TYPED_WORK = new Set(['pdf/pdf_viewer.tsx:goPage', 'pdf/pdf_viewer.tsx:typedZoom']);
const NOT_TEXT = new Set(['checkbox', 'radio', 'file', 'range', 'color', 'button', 'submit', 'hidden']);

test('every field that holds typed text hands it on as typed, not only once it is left', () => {
  const root = PAGE_SOURCE;
  const files = page_files((path) => path.endsWith('.tsx'));
  const faults: string[] = [];
  let fields = 0;
  for (const file of files) {
    const source = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
    const visit = (node: ts.Node) => {
      if ((ts.isJsxSelfClosingElement(node) || ts.isJsxOpeningElement(node)) && ['input', 'textarea'].includes(node.tagName.getText(source))) {
        const attrs = new Map<string, string>();
        for (const a of node.attributes.properties) if (ts.isJsxAttribute(a)) attrs.set(a.name.getText(source), a.initializer?.getText(source) ?? 'true');
        const type = (attrs.get('type') ?? 'text').replace(/^["'{]|["'}]$/g, '');
        if (!NOT_TEXT.has(type)) {
          fields++;
          const change = attrs.get('onChange') ?? attrs.get('on:change');
          if (change && !attrs.has('onInput') && !attrs.has('on:input')) {
            const where = relative(root, file);
            const called = /\b(\w+)\(/.exec(change.replace(/^\{\(?\w*\)? =>\s*/, ''))?.[1] ?? '';
            if (!NOT_TYPED_WORK.has(`${where}:${called}`)) faults.push(`${where}:${source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1} ${called}`);
          }
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  expect(fields).toBeGreaterThan(200);
  expect(faults).toEqual([]);
});

/** The calls that keep an input on this device: what their arguments read is a draft. */
const KEEPERS = new Set(['keep_typed_input', 'kept_input', 'protected_state', 'editor_draft', 'cable_draft', 'keep', 'draft_box']);

/**
 * Fields whose text stays in a signal of their component and is not kept, for it is short and cheap to type again:
 * searches and filters, a passphrase or a code (never kept in plain), a name typed to confirm a deletion, the
 * moment's choices of a tool.
 */
const SHORT_INPUTS: Record<string, string> = {
  'battery/screen.tsx:port': 'the bench’s port',
  'cables/screen.tsx:typedFill': 'a fill rate, a number',
  'cables/route.tsx:text': 'a PK',
  'cahier_vt/annotate.tsx:text': 'a label placed on a photo (60 characters)',
  'cahier_vt/book_dialogs.tsx:typed': 'a word typed to confirm',
  'cahier_vt/purge_dialog.tsx:typed': 'a word typed to confirm',
  'cables/types.tsx:count': 'a number of conductors',
  'geo/generate.tsx:typed': 'the pages to read ("1, 3-5")',
  'maintenance/dialogs.tsx:typed': 'a word typed to confirm',
  'maintenance/dialogs.tsx:text': 'a name (160 characters)',
  'maintenance/types/bsp_panel.tsx:name': 'a message’s name (60 characters)',
  'maintenance/types/bsp_panel.tsx:number': 'a message’s number',
  'maintenance/vt_link.tsx:repere': 'a marker, filled from the fiche',
  'map/fields.tsx:text': 'the text of an address or position field, handed on to its record at every key',
  'map/fields.tsx:error': 'the text of an address or position field, handed on to its record at every key',
  'ns1/screen.tsx:text': 'a symbol (20 characters)',
  'planning/event_editor.tsx:until': 'the last date of a repetition',
  'references/delete_import.tsx:typed': 'a word typed to confirm',
  'screens/project_delete.tsx:typed': 'a word typed to confirm',
  'ui/file_choice.tsx:path': 'a file’s path',
  'ui/number_input.tsx:typed': 'the text of a number field, handed on to its record at every key',
  'cables/screen.tsx:laidTyped': 'the text of a day field, handed on to its record at every key',
  'missions/tab.tsx:slotFor': 'a day and two times',
  'screens/team_panel.tsx:name': 'a name to propose',
  'screens/team_panel.tsx:email': 'an address to propose',
  'screens/team_panel.tsx:note': 'a line for the manager beside a proposal',
  'cables/types.tsx:t': 'a cable type’s name and symbol, one line each',
  'references/import_pdf.tsx:number': 'a PDF’s number, typed beside the file, which is chosen again',
  'references/import_pdf.tsx:title': 'a PDF’s title, typed beside the file, which is chosen again',
  'references/import_pdf.tsx:label': 'an edition’s label (« Édition 3 »), typed beside the file',
  'references/organise.tsx:name': 'a folder’s name',
  'cables/types.tsx:section': 'a cable type’s section, a number',
  'ns1/imports.tsx:provenance': 'one line naming where the mentions come from',
  'ns1/imports.tsx:organisation': 'one line naming who may use the import',
  'work_sheets/screen.tsx:paste': 'rows pasted from a spreadsheet, pasted again',
  'cahier_vt/pieces.tsx:paste': 'rows pasted from a spreadsheet, pasted again',
  'maintenance/sheet_form.tsx:refused': 'what a number field refused of the last keys; the value itself is handed on to the sheet',
  'map/kml_import.tsx:source': 'a map’s link or a file’s path, pasted again',
};

/**
 * Fields whose text is kept otherwise than as a draft of this device, or not yet, with the reason: what saves itself
 * as it is typed, and the documentary qualifier's NS1 tools, whose drafts would be of no project (the core keeps
 * those of the NS1 kind only for the material request).
 */
const KEPT_OTHERWISE: Record<string, string> = {
  'ns1/request_state.tsx:request': 'the material request saves itself 700 ms after each change, and is a protected entry meanwhile',
  'ns1/imports.tsx:extraction': 'the qualifier’s review of an extraction (a family, a note), kept in its window until « Enregistrer le contrôle »',
  'ns1/manual_entry.tsx:draft': 'the qualifier’s manual re-entry of a scanned edition, kept in its window until it is saved',
};

/**
 * The fields of one source whose text is not kept as a draft: those whose input writes a local signal that no keeping
 * call reads, at once or through the local functions it calls (a `set(key, value)` helper, three steps deep), named
 * by the signal; and those read only at submit (no input handler: the form reads the field when it is sent), named
 * "read at submit: <name or id>". A password is never kept, a search never needs to be.
 */
function unkept_fields(file: string, text: string): string[] {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const setters = new Map<string, string>();
  const bodies = new Map<string, ts.Node>();
  const keptRoots: ts.Node[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isVariableDeclaration(node) && ts.isArrayBindingPattern(node.name) && node.initializer && ts.isCallExpression(node.initializer)
        && node.initializer.expression.getText(source) === 'createSignal') {
      const [getter, setter] = node.name.elements;
      if (getter && setter && ts.isBindingElement(getter) && ts.isBindingElement(setter)) setters.set(setter.name.getText(source), getter.name.getText(source));
    }
    if (ts.isVariableDeclaration(node) && ts.isIdentifier(node.name) && node.initializer) bodies.set(node.name.text, node.initializer);
    if (ts.isFunctionDeclaration(node) && node.name && node.body) bodies.set(node.name.text, node.body);
    if (ts.isCallExpression(node)) {
      const callee = node.expression;
      const name = ts.isPropertyAccessExpression(callee) ? callee.name.text : callee.getText(source);
      if (KEEPERS.has(name)) keptRoots.push(...node.arguments);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  // What the keeping calls read, through the local functions they name (three steps deep).
  const kept = new Set<string>();
  let frontier = keptRoots;
  for (let depth = 0; depth < 4 && frontier.length; depth++) {
    const next: ts.Node[] = [];
    // A property's name (`form:` in `{ form: 'f' }`, `.form`) reads nothing.
    const named = (n: ts.Identifier) =>
      (ts.isPropertyAssignment(n.parent) && n.parent.name === n) || (ts.isPropertyAccessExpression(n.parent) && n.parent.name === n);
    const read = (n: ts.Node) => {
      if (ts.isIdentifier(n) && !named(n) && !kept.has(n.text)) {
        kept.add(n.text);
        const body = bodies.get(n.text);
        if (body) next.push(body);
      }
      ts.forEachChild(n, read);
    };
    frontier.forEach(read);
    frontier = next;
  }
  /** The names a node mentions. */
  const mentions = (n: ts.Node, names: Set<string>): boolean =>
    (ts.isIdentifier(n) && names.has(n.text)) || (ts.forEachChild(n, (c) => mentions(c, names) || undefined) ?? false);
  /** The parameters of a local function. */
  const params = (body: ts.Node): Set<string> =>
    new Set(ts.isArrowFunction(body) || ts.isFunctionExpression(body) ? body.parameters.map((p) => p.name.getText(source)) : []);
  /**
   * The signals a handler writes with what was typed: its setters' getters, and through the local functions it hands
   * a value to (three steps deep), the setters there that are handed one of their parameters.
   */
  const written = (handler: ts.Node): string[] => {
    const out = new Set<string>();
    const seen = new Set<string>();
    let nodes: { node: ts.Node; flows: Set<string> | null }[] = [{ node: handler, flows: null }];
    for (let depth = 0; depth < 4 && nodes.length; depth++) {
      const next: typeof nodes = [];
      for (const { node, flows } of nodes) {
        const calls = (n: ts.Node) => {
          if (ts.isCallExpression(n)) {
            const name = n.expression.getText(source);
            const handed = flows === null || n.arguments.some((a) => mentions(a, flows));
            const getter = setters.get(name);
            if (getter && handed) out.add(getter);
            else if (!getter && handed && n.arguments.length > 0 && !seen.has(name) && bodies.has(name)) {
              seen.add(name);
              const body = bodies.get(name)!;
              next.push({ node: body, flows: params(body) });
            }
          }
          ts.forEachChild(n, calls);
        };
        calls(node);
      }
      nodes = next;
    }
    return [...out];
  };
  const out: string[] = [];
  const fields = (node: ts.Node) => {
    if ((ts.isJsxSelfClosingElement(node) || ts.isJsxOpeningElement(node)) && ['input', 'textarea'].includes(node.tagName.getText(source))) {
      let type = 'text';
      let handler: ts.Node | undefined;
      let changed = false;
      let fixed = false;
      let name = '';
      for (const a of node.attributes.properties) {
        if (!ts.isJsxAttribute(a)) continue;
        const n = a.name.getText(source);
        if (n === 'type') type = (a.initializer?.getText(source) ?? 'text').replace(/^["'{]|["'}]$/g, '');
        if (n === 'onInput' || n === 'on:input') handler = a.initializer;
        if (n === 'onChange' || n === 'on:change') changed = true;
        // A field never typed into: read-only or disabled for good.
        if ((n === 'readOnly' || n === 'disabled') && (!a.initializer || a.initializer.getText(source) === '{true}')) fixed = true;
        if ((n === 'name' || (n === 'id' && !name)) && a.initializer && ts.isStringLiteral(a.initializer)) name = a.initializer.text;
      }
      if (!NOT_TEXT.has(type) && type !== 'search' && type !== 'password') {
        if (handler) {
          for (const getter of written(handler)) if (!kept.has(getter)) out.push(getter);
        } else if (!changed && !fixed) {
          out.push(`read at submit: ${name || '(sans nom)'}`);
        }
      }
    }
    ts.forEachChild(node, fields);
  };
  fields(source);
  return [...new Set(out)];
}

test('a field whose text stays in a signal of its component is told apart: kept, or not', () => {
  const component = (keeping: string) => `
    function Dialog() {
      const [title, setTitle] = createSignal('');
      const [query, setQuery] = createSignal('');
      const [form, setForm] = createSignal({ number: '', place: '' });
      const set = (key: string, value: string) => setForm({ ...form(), [key]: value });
      const field = (key: string) => <input value={form()[key]} onInput={(e) => set(key, e.currentTarget.value)} />;
      const input = () => ({ title: title() });
      ${keeping}
      return <form><input value={title()} onInput={(e) => setTitle(e.currentTarget.value)} />
        <input type="search" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        {field('number')}
        <input name="phone" type="tel" />
        <input name="password" type="password" />
        <input id="shown" disabled value={title()} /></form>;
    }`;
  // Written through a helper (`set`), typed directly, read at submit; never a search, a password or a fixed field.
  expect(unkept_fields('case.tsx', component(''))).toEqual(['form', 'title', 'read at submit: phone']);
  // Kept: what a keeping call reads, and what its local functions read.
  expect(unkept_fields('case.tsx', component("const typed = keep_typed_input({ form: 'f', value: input });"))).toEqual(['form', 'read at submit: phone']);
  expect(unkept_fields('case.tsx', component("box.keep(key, { title: title(), form: form() }, 0, '');"))).toEqual(['read at submit: phone']);
});

test('every field whose text stays in a signal of its component is kept as a draft there, or is short to type again', () => {
  const root = PAGE_SOURCE;
  const files = page_files((path) => path.endsWith('.tsx'));
  const faults: string[] = [];
  const used = new Set<string>();
  for (const file of files) {
    const where = relative(root, file);
    for (const signal of unkept_fields(file, readFileSync(file, 'utf8'))) {
      const key = `${where}:${signal}`;
      if (key in SHORT_INPUTS || key in KEPT_OTHERWISE) used.add(key);
      else faults.push(key);
    }
  }
  expect(faults).toEqual([]);
  // A field kept since, or gone, leaves its list.
  expect([...Object.keys(SHORT_INPUTS), ...Object.keys(KEPT_OTHERWISE)].filter((k) => !used.has(k))).toEqual([]);
});
