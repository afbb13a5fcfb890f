// A read that fails is told where its result would stand, in the failure's own words: never answered as an empty
// list, a null or a zero that the screen then shows as "nothing there" or counts as 0. Only the reads listed here
// may fall back quietly, each for its reason (a sound, a picture, a font, an optional side source).
import { test, expect } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';
import ts from 'typescript';
import { PAGE_SOURCE, page_files } from './page_sources';

/** `file:read` → why its failure may answer an empty value. */
const ALLOWED_FALLBACKS: Record<string, string> = {
  'bridge.ts:text': 'the body of a failed reply, read only to tell the failure',
  'cahier_vt/book_trace.tsx:collaboration': 'asked, a journal that cannot be read leaves the book printed as it is stored',
  'cahier_vt/ns1_markers.ts:symbols': 'the symbol drawn beside a marker (a picture)',
  'cahier_vt/reserve_photo.tsx:photo': 'a reserve’s photo (a picture)',
  'geo/evidence_view.tsx:workbook_sheets': 'the rows drawn around a cell of a source (a picture of it)',
  'glossary/store.ts:glossary_request': 'a look before saving; the save answers for itself',
  'maintenance/pdf.ts:source': 'fonts fetched ahead; the PDF tells a font it lacks',
  'maintenance/sheet_form.tsx:company_logo': 'a company’s logo (a picture)',
  'maintenance/xlsx.ts:fetch': 'turned at once into the template’s own failure',
  'ostrel/answers.ts:symbols': 'an optional source of the assistant’s answer',
  'ostrel/private_pages.ts:createImageBitmap': 'a page’s picture',
  'ostrel/project_state.ts:p': 'the optional sources of a search, told by its limits line',
  'pdf/script_fonts.ts:fetch': 'a font',
  'pdf/viewer_state.ts:sha256_hex': 'a digest of bytes at hand, not a command',
  'scan/catalogue.ts:remote_check': 'a check for a newer catalogue; the lookup answers from the one held',
  'scan/sound.ts:fetch': 'the scan sound',
  'session/session.ts:current_user': 'a start with no session open shows the sign-in',
  'ui/logo_choice.tsx:list_companies': 'the companies’ logos offered (pictures)',
  'api/ns1.ts:ns1_read': 'suggestions of the catalogue while typing',
  'map/preview.tsx:maps_embed_key': 'the key of a map preview (a picture)',
  'ui/logo.tsx:company_logo': 'a company’s logo (a picture)',
  'references/labels.ts:reference_library': 'the names shown beside cited references; a reference without one shows its number',
  'screens/central_sign_in.tsx:known_account': 'the automatic unlock is tried only when both answer; the sign-in form stands otherwise',
  'screens/central_sign_in.tsx:device_unlock': 'the automatic unlock is tried only when both answer; the sign-in form stands otherwise',
  'planning/planning_state.ts:project_team': 'the platform’s team offline: the workstation’s accounts stand in, as the listing says',
};

const unwrap = (e: ts.Expression): ts.Expression => {
  while (ts.isParenthesizedExpression(e) || ts.isAsExpression(e) || ts.isSatisfiesExpression(e) || ts.isTypeAssertionExpression(e)) e = e.expression;
  return e;
};

/** An empty value: [], null, 0, '', false, {} (as any type). `undefined` is the end of a call whose answer is not used. */
function is_empty(e: ts.Expression): boolean {
  e = unwrap(e);
  if (ts.isArrayLiteralExpression(e) || ts.isObjectLiteralExpression(e)) return e.elements ? e.elements.length === 0 : (e as ts.ObjectLiteralExpression).properties.length === 0;
  if (e.kind === ts.SyntaxKind.NullKeyword || e.kind === ts.SyntaxKind.FalseKeyword) return true;
  if (ts.isNumericLiteral(e)) return Number(e.text) === 0;
  if (ts.isStringLiteral(e) || ts.isNoSubstitutionTemplateLiteral(e)) return e.text === '';
  if (ts.isNewExpression(e)) return ['Map', 'Set'].includes(e.expression.getText()) && (e.arguments?.length ?? 0) === 0;
  return false;
}

/** The calls that show a failure away from where the result would stand. */
const ASIDE = new Set(['toast_failure', 'show_error', 'console.log', 'console.warn', 'console.error']);

/** Whether a handler hands its failure on to something that keeps it beside the empty value (not a toast). */
function keeps_failure(handler: ts.ArrowFunction | ts.FunctionExpression): boolean {
  const param = handler.parameters[0]?.name;
  if (!param || !ts.isIdentifier(param)) return false;
  let kept = false;
  const visit = (n: ts.Node) => {
    if (ts.isCallExpression(n) && !ASIDE.has(n.expression.getText()) && n.arguments.some((a) => a.getText().includes(param.text))) kept = true;
    if (ts.isPropertyAssignment(n) && n.initializer.getText().includes(param.text)) kept = true;
    ts.forEachChild(n, visit);
  };
  visit(handler.body);
  return kept;
}

/** Whether a failure handler answers an empty value (its expression, or one of its returns) and drops the failure. */
function answers_empty(handler: ts.Expression): boolean {
  handler = unwrap(handler);
  if (!ts.isArrowFunction(handler) && !ts.isFunctionExpression(handler)) return false;
  if (keeps_failure(handler)) return false;
  const body = handler.body;
  if (!ts.isBlock(body)) return is_empty(body);
  let found = false;
  const visit = (n: ts.Node) => {
    if (ts.isFunctionLike(n)) return;
    if (ts.isReturnStatement(n) && n.expression && is_empty(n.expression)) found = true;
    ts.forEachChild(n, visit);
  };
  ts.forEachChild(body, visit);
  return found;
}

/** The read a handler stands for: the name of the first call of the chain that is not then/catch/finally. */
function read_name(receiver: ts.Expression): string {
  let e = unwrap(receiver);
  for (;;) {
    if (ts.isAwaitExpression(e)) e = unwrap(e.expression);
    else if (ts.isCallExpression(e) && ts.isPropertyAccessExpression(e.expression) && ['then', 'catch', 'finally'].includes(e.expression.name.text)) e = unwrap(e.expression.expression);
    else break;
  }
  if (ts.isCallExpression(e)) {
    const callee = e.expression;
    if (ts.isPropertyAccessExpression(callee)) return callee.name.text;
    return callee.getText();
  }
  return e.getText();
}

/** Every `.catch(handler)` and `.then(ok, handler)` of a source whose handler answers an empty value. */
function empty_fallbacks(file: string, text: string): { read: string; line: number }[] {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const out: { read: string; line: number }[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression)) {
      const method = node.expression.name.text;
      const handler = method === 'catch' ? node.arguments[0] : method === 'then' ? node.arguments[1] : undefined;
      if (handler && answers_empty(handler)) {
        out.push({ read: read_name(node.expression.expression), line: source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1 });
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return out;
}

test('a failure handler is told apart by what it answers', () => {
  const cases: [string, string[]][] = [
    ['void api.list(p).catch(() => []);', ['list']],
    ['api.list(p).catch(() => [] as Item[]);', ['list']],
    ['api.count(p).then((l) => l.items.length).catch(() => 0);', ['count']],
    ['api.read(p).then(use, () => null);', ['read']],
    ['await api.read(p).catch((f) => { toast_failure(f); return []; });', ['read']],
    // The failure kept beside the empty value, to be told where the result would stand.
    ['api.read(p).catch((f) => { failures.push({ what, message: message_of(f) }); return null; });', []],
    ['api.read(p).catch((f) => { setFailure(message_of(f)); return [] as T[]; });', []],
    ['api.read(p).catch(() => ({}));', ['read']],
    ['api.read(p).catch(() => \'\');', ['read']],
    // Told, thrown on, or a call whose answer is not used.
    ['api.read(p).catch((f) => ({ failure: message_of(f) }));', []],
    ['api.read(p).catch(toast_failure);', []],
    ['void api.seen(p).catch(() => undefined);', []],
    ['void api.stop().catch(() => {});', []],
    ['api.read(p).then((l) => l, (f) => { throw f; });', []],
    ['api.read(p).catch((f) => { const g = () => []; setFailure(f); return g; });', []],
  ];
  for (const [code, reads] of cases) expect(empty_fallbacks('case.ts', code).map((f) => f.read), code).toEqual(reads);
});

test('no read of the page answers an empty value for a failure, but those listed for their reason', () => {
  const root = PAGE_SOURCE;
  const files = page_files((path) => /\.tsx?$/.test(path) && !path.endsWith('.d.ts'));
  const faults: string[] = [];
  const used = new Set<string>();
  for (const file of files) {
    const where = relative(root, file);
    for (const f of empty_fallbacks(file, readFileSync(file, 'utf8'))) {
      const key = `${where}:${f.read}`;
      if (key in ALLOWED_FALLBACKS) used.add(key);
      else faults.push(`${where}:${f.line} ${f.read}`);
    }
  }
  expect(faults).toEqual([]);
  // A fallback no longer there leaves the list.
  expect(Object.keys(ALLOWED_FALLBACKS).filter((k) => !used.has(k))).toEqual([]);
});
