// The fields of the page's lists keep every key typed, with no browser: a row of `<For>` is keyed by its object, so
// a row whose object the field's own input replaces is made again at every key, and the field loses its focus after
// the first one. Such lists are keyed by position (`<Index>`) or by a number or an id; and a row's handler never
// spreads the row it captured, which would put back the row's other fields as they were when the row was made.
import { test, expect } from '@playwright/test';
import { relative, resolve } from 'node:path';
import ts from 'typescript';

const NOT_TEXT = new Set(['checkbox', 'radio', 'file', 'range', 'color', 'button', 'submit', 'hidden']);
const HANDLER = /^(onInput|onChange|on:input|on:change)$/;

/** Lists of objects whose field writes where the list is read from, and whose rows it keeps: why each is kept. */
const ROWS_KEPT: Record<string, string> = {
  'battery/screen.tsx:branches()': 'the rows are the battery’s branches; an element’s voltage goes to the paliers',
  'cahier_vt/unit_fiche.tsx:props.fiche.sections ?? []': 'a measure changes the fiche’s records; its sections stay the same objects, the saved copy’s too (keep_unchanged)',
  'maintenance/sheet_form.tsx:props.type.id === \'bsp\' ? [] : field_groups(props.type.releve.general)': 'the groups of the sheet type’s fields, the type never changes in the editor',
  'maintenance/sheet_form.tsx:g.fields.filter((f) => !rules_of(props.type.id).hidden?.(f.key, props.sheet))': 'the fields of the sheet type, the same objects whatever is typed',
  'maintenance/sheet_form.tsx:props.type.releve.item': 'the fields of the sheet type',
  'work_sheets/screen.tsx:columns()': 'the reading columns, made again only when the type of the sheet changes',
};

interface Finding { where: string; each: string; fault: string }

function findings(): { lists: number; found: Finding[] } {
  const web = resolve(__dirname, '../../../web');
  const config = ts.getParsedCommandLineOfConfigFile(resolve(web, 'tsconfig.json'), {}, { ...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {} })!;
  const program = ts.createProgram(config.fileNames, config.options);
  const checker = program.getTypeChecker();
  const root = resolve(web, 'src');
  const found: Finding[] = [];
  const kept = new Set<string>();
  let lists = 0;

  const declaration = (id: ts.Node) => {
    let symbol = checker.getSymbolAtLocation(id);
    if (symbol && symbol.flags & ts.SymbolFlags.Alias) symbol = checker.getAliasedSymbol(symbol);
    return symbol?.declarations?.[0];
  };
  // A signal's or a store's setter names its state: `const [doc, setDoc] = createSignal(…)`.
  const pair = (d: ts.Declaration | undefined): { getter: ts.Node; setter: ts.Node } | null => {
    if (!d || !ts.isBindingElement(d) || !ts.isArrayBindingPattern(d.parent)) return null;
    const decl = d.parent.parent;
    if (!ts.isVariableDeclaration(decl) || !decl.initializer || !ts.isCallExpression(decl.initializer)) return null;
    if (!/^create(Signal|Store)$/.test(decl.initializer.expression.getText())) return null;
    const [g, s] = d.parent.elements;
    return g && s && ts.isBindingElement(g) && ts.isBindingElement(s) ? { getter: g, setter: s } : null;
  };
  const body_of = (d: ts.Declaration | undefined): ts.Node | null => {
    if (!d) return null;
    if (ts.isFunctionDeclaration(d) && d.body && !d.getSourceFile().isDeclarationFile) return d.body;
    if (ts.isVariableDeclaration(d) && d.initializer && (ts.isArrowFunction(d.initializer) || ts.isFunctionExpression(d.initializer) || ts.isCallExpression(d.initializer))) return d.initializer;
    return null;
  };
  const is_props = (d: ts.Declaration | undefined) => !!d && ts.isParameter(d) && d.name.getText() === 'props';
  // What an expression reads (signals, stores, the component's props) and writes (their setters, the props' callbacks),
  // through the functions it calls.
  const reads = (node: ts.Node, seen = new Set<ts.Node>(), out = new Set<ts.Node>()) => {
    const walk = (n: ts.Node) => {
      if (ts.isIdentifier(n)) {
        const d = declaration(n);
        const p = pair(d);
        if (p && p.getter === d) out.add(d!);
        else if (is_props(d)) out.add(d!);
        else {
          const body = body_of(d);
          if (body && !seen.has(body)) { seen.add(body); reads(body, seen, out); }
        }
      }
      ts.forEachChild(n, walk);
    };
    walk(node);
    return out;
  };
  const writes = (node: ts.Node, seen = new Set<ts.Node>(), out = new Set<ts.Node>()) => {
    const walk = (n: ts.Node) => {
      if (ts.isCallExpression(n)) {
        let callee: ts.Node = n.expression;
        while (ts.isPropertyAccessExpression(callee)) callee = callee.expression;
        const d = declaration(callee);
        const p = pair(d);
        if (p && p.setter === d) out.add(p.getter);
        else if (is_props(d)) out.add(d!);
        else {
          const body = body_of(d);
          if (body && !seen.has(body)) { seen.add(body); writes(body, seen, out); }
        }
      }
      ts.forEachChild(n, walk);
    };
    walk(node);
    return out;
  };
  // A component of the page that holds a typing field: its callbacks given in a row are the row's fields' handlers.
  const holds_field = new Map<ts.Node, boolean>();
  const is_field = (n: ts.JsxOpeningLikeElement) => {
    const tag = n.tagName.getText();
    const attrs = new Map<string, string>();
    for (const a of n.attributes.properties) if (ts.isJsxAttribute(a)) attrs.set(a.name.getText(), a.initializer?.getText() ?? 'true');
    const type = (attrs.get('type') ?? 'text').replace(/^["'{]|["'}]$/g, '');
    return ['input', 'textarea'].includes(tag) && !NOT_TEXT.has(type) && [...attrs.keys()].some((k) => HANDLER.test(k));
  };
  const component_holds_field = (tag: ts.JsxTagNameExpression): boolean => {
    if (!/^[A-Z]/.test(tag.getText())) return false;
    const d = declaration(tag);
    const body = d && (ts.isFunctionDeclaration(d) ? d.body : ts.isVariableDeclaration(d) ? d.initializer : undefined);
    if (!body || body.getSourceFile().isDeclarationFile) return false;
    if (!holds_field.has(body)) {
      holds_field.set(body, false);
      let has = false;
      const walk = (n: ts.Node) => {
        if ((ts.isJsxSelfClosingElement(n) || ts.isJsxOpeningElement(n)) && (is_field(n) || component_holds_field(n.tagName))) has = true;
        if (!has) ts.forEachChild(n, walk);
      };
      walk(body);
      holds_field.set(body, has);
    }
    return holds_field.get(body)!;
  };

  for (const source of program.getSourceFiles()) {
    if (!source.fileName.startsWith(root) || !source.fileName.endsWith('.tsx')) continue;
    const file = relative(root, source.fileName);
    const line = (n: ts.Node) => source.getLineAndCharacterOfPosition(n.getStart(source)).line + 1;
    const visit = (n: ts.Node) => {
      if (ts.isJsxElement(n) && n.openingElement.tagName.getText() === 'For') {
        const attr = n.openingElement.attributes.properties.find((a) => ts.isJsxAttribute(a) && a.name.getText() === 'each');
        const each = attr && ts.isJsxAttribute(attr) && attr.initializer && ts.isJsxExpression(attr.initializer) ? attr.initializer.expression : undefined;
        let row = n.children.find((c): c is ts.JsxExpression => ts.isJsxExpression(c) && !!c.expression)?.expression as ts.Node | undefined;
        if (row && ts.isIdentifier(row)) row = body_of(declaration(row)) ?? row;
        if (each && row && (ts.isArrowFunction(row) || ts.isFunctionExpression(row))) {
          lists++;
          const item = row.parameters[0]?.name;
          const list = checker.getNonNullableType(checker.getTypeAtLocation(each));
          const element = checker.getIndexTypeOfType(list, ts.IndexKind.Number);
          const objects = !!element && (element.isUnion() ? element.types : [element]).some((t) => !!(t.getFlags() & ts.TypeFlags.Object));
          const source_of_rows = reads(each);
          const handlers: [ts.JsxAttribute, number][] = [];
          const walk = (m: ts.Node) => {
            if (ts.isJsxSelfClosingElement(m) || ts.isJsxOpeningElement(m)) {
              const field = is_field(m);
              const part = !field && component_holds_field(m.tagName);
              for (const a of m.attributes.properties) {
                if (!ts.isJsxAttribute(a) || !a.initializer) continue;
                const name = a.name.getText();
                if ((field && HANDLER.test(name)) || (part && /^(on[A-Z]\w*|set|update|change)$/.test(name))) handlers.push([a, line(m)]);
              }
            }
            ts.forEachChild(m, walk);
          };
          walk(row.body);
          const where = `${file}:${line(n)}`;
          const key = `${file}:${each.getText()}`;
          let replaced = false;
          for (const [a, at] of handlers) {
            const spreads: string[] = [];
            const spread = (m: ts.Node) => {
              if (ts.isSpreadAssignment(m) && item && ts.isIdentifier(item) && ts.isIdentifier(m.expression) && m.expression.text === item.text) spreads.push(item.text);
              ts.forEachChild(m, spread);
            };
            spread(a.initializer!);
            if (spreads.length) found.push({ where: `${file}:${at}`, each: key, fault: `${a.name.getText()} spreads the row it captured (${spreads[0]})` });
            if (objects && [...writes(a.initializer!)].some((w) => source_of_rows.has(w))) replaced = true;
          }
          if (replaced && !(key in ROWS_KEPT)) found.push({ where, each: key, fault: 'a field of the row writes the list the rows are keyed by' });
          if (replaced) kept.add(key);
        }
      }
      ts.forEachChild(n, visit);
    };
    visit(source);
  }
  for (const key of Object.keys(ROWS_KEPT)) if (!kept.has(key)) found.push({ where: key, each: key, fault: 'kept as a list whose field writes its rows, but none does' });
  return { lists, found };
}

test('a list whose field writes its own rows is keyed by position or by an id, and no row spreads the row it captured', () => {
  test.setTimeout(120_000);
  const { lists, found } = findings();
  expect(lists).toBeGreaterThan(400);
  expect(found).toEqual([]);
});
