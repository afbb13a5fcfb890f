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
  'geo/reading/analysis.ts:geo_index': 'the server’s text index of a source; without it the page reads the file itself',
  'geo/reading/analysis.ts:geo_document_ocr': 'words of an earlier OCR reused; without them the page reads the page again',
  'geo/reading/sources.ts:geo_document_ocr': 'the pages an earlier OCR read; without them every page is read again',
  'maintenance/preview.tsx:import': 'the highlight of the focused field on the sheet’s picture',
  'maintenance/types/bsp_generation_panel.tsx:management_list': 'an offer to prefill sheets from a read DEX; the documents say their own failure',
  'maintenance/types/ite_render.ts:createImageBitmap': 'a company’s logo (a picture)',
  'management/documents.tsx:project_team': 'the team’s names offered beside the name typed by hand',
  'ns1/screen.tsx:writeText': 'the clipboard, which answers whether it copied',
  'pdf/text_doc.ts:embedPng': 'a picture of a printed document',
  'pdf/viewer_state.ts:reference_search_blocks': 'the index of a reference’s text; without it the viewer searches the PDF’s own text',
  'safety/screen.tsx:project_team': 'the team’s names put in a new document, typed by hand without them',
  'scan/field_reading.ts:bySymbol': 'a catalogue suggestion while scanning; the reading stands without it',
  'scan/field_reading.ts:byDesignation': 'a catalogue suggestion while scanning; the reading stands without it',
  'scan/field_scanner.tsx:read_image': 'a camera frame that cannot be read is skipped',
  'scan/field_scanner.tsx:applyConstraints': 'the camera’s torch',
  'scan/scanner_state.ts:enumerateDevices': 'the cameras offered; the default one is used',
  'screens/ite_attach.tsx:list_ite_sheets': 'an offer to attach sheets kept from an older version',
};

const unwrap = (e: ts.Expression): ts.Expression => {
  while (ts.isParenthesizedExpression(e) || ts.isAsExpression(e) || ts.isSatisfiesExpression(e) || ts.isTypeAssertionExpression(e)) e = e.expression;
  return e;
};

/** An empty value: [], null, 0, '', false, {} or an object of empty values (as any type). `undefined` is the end of a
 * call whose answer is not used. */
function is_empty(e: ts.Expression): boolean {
  e = unwrap(e);
  if (ts.isArrayLiteralExpression(e)) return e.elements.length === 0;
  if (ts.isObjectLiteralExpression(e)) return e.properties.every((p) => ts.isPropertyAssignment(p) && is_empty(p.initializer));
  if (e.kind === ts.SyntaxKind.NullKeyword || e.kind === ts.SyntaxKind.FalseKeyword) return true;
  if (ts.isNumericLiteral(e)) return Number(e.text) === 0;
  if (ts.isStringLiteral(e) || ts.isNoSubstitutionTemplateLiteral(e)) return e.text === '';
  if (ts.isNewExpression(e)) return ['Map', 'Set'].includes(e.expression.getText()) && (e.arguments?.length ?? 0) === 0;
  return false;
}

/** The calls that show a failure away from where the result would stand (the NS1 area's alert: a banner closed
 *  by a tap, above whichever tab is open). */
const ASIDE = new Set(['toast_failure', 'show_error', 'console.log', 'console.warn', 'console.error', 's.setAlert']);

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

/**
 * Whether a failure handler answers an empty value (its expression, or one of its returns), or gives one to a setter
 * that the success side calls too (`chain`, the text before the handler), and drops the failure.
 */
function answers_empty(handler: ts.Expression, chain: string): boolean {
  handler = unwrap(handler);
  if (!ts.isArrowFunction(handler) && !ts.isFunctionExpression(handler)) return false;
  if (keeps_failure(handler)) return false;
  const body = handler.body;
  const empty_setter = (n: ts.Node) =>
    ts.isCallExpression(n) && /^set[A-Z]\w*$/.test(n.expression.getText()) && new RegExp(`\\b${n.expression.getText()}\\b`).test(chain) &&
    n.arguments.length === 1 && (is_empty(n.arguments[0]) || empty_updater(n.arguments[0]));
  if (!ts.isBlock(body)) return is_empty(body) || empty_setter(unwrap(body));
  let found = false;
  each_of_block(body, (n) => {
    if ((ts.isReturnStatement(n) && n.expression && is_empty(n.expression)) || empty_setter(n)) found = true;
  });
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

/** The nodes of a block, not those of the functions written inside it. */
function each_of_block(block: ts.Node, see: (n: ts.Node) => void): void {
  const visit = (n: ts.Node) => {
    if (ts.isFunctionLike(n)) return;
    see(n);
    ts.forEachChild(n, visit);
  };
  ts.forEachChild(block, visit);
}

function has_await(e: ts.Node): boolean {
  let found = false;
  each_of_block(e, (n) => {
    if (ts.isAwaitExpression(n)) found = true;
  });
  return found || ts.isAwaitExpression(e);
}

/** Whether an updater puts an empty value where none stood (`(old) => old ?? []`). */
function empty_updater(e: ts.Expression): boolean {
  e = unwrap(e);
  if (!ts.isArrowFunction(e) || ts.isBlock(e.body)) return false;
  const body = unwrap(e.body);
  return ts.isBinaryExpression(body) && [ts.SyntaxKind.QuestionQuestionToken, ts.SyntaxKind.BarBarToken].includes(body.operatorToken.kind) && is_empty(body.right);
}

/**
 * The read of a `try { … await … } catch` whose catch puts an empty value where the try puts the result (a setter
 * both call, a variable both set, a return of both) and drops the failure; null when it does not.
 */
function try_answers_empty(t: ts.TryStatement): string | null {
  const clause = t.catchClause;
  if (!clause) return null;
  let awaited: ts.Expression | null = null;
  const setters = new Set<string>();
  const assigned = new Set<string>();
  let returns = false;
  each_of_block(t.tryBlock, (n) => {
    if (ts.isAwaitExpression(n)) awaited ??= n.expression;
    if (ts.isCallExpression(n)) setters.add(n.expression.getText());
    if (ts.isBinaryExpression(n) && n.operatorToken.kind === ts.SyntaxKind.EqualsToken) assigned.add(n.left.getText());
    // A return of what was read: `return true` after a change answers whether it was done, not what was read.
    if (ts.isReturnStatement(n) && n.expression && has_await(n.expression)) returns = true;
  });
  if (!awaited) return null;
  const failure = clause.variableDeclaration?.name;
  let kept = false;
  let empty = false;
  // A call inside an aside one (`toast_failure(message_of(f))`) hands the failure to that one only.
  const aside: ts.Node[] = [];
  each_of_block(clause.block, (n) => {
    if (ts.isCallExpression(n) && ASIDE.has(n.expression.getText())) aside.push(n);
  });
  const within_aside = (n: ts.Node) => aside.some((a) => a !== n && n.pos >= a.pos && n.end <= a.end);
  each_of_block(clause.block, (n) => {
    if (failure && ts.isIdentifier(failure)) {
      if (ts.isCallExpression(n) && !ASIDE.has(n.expression.getText()) && !within_aside(n) && n.arguments.some((a) => a.getText().includes(failure.text))) kept = true;
      if (ts.isPropertyAssignment(n) && n.initializer.getText().includes(failure.text)) kept = true;
      if (ts.isThrowStatement(n)) kept = true;
    }
    if (ts.isCallExpression(n) && setters.has(n.expression.getText()) && n.arguments.length === 1 && (is_empty(n.arguments[0]) || empty_updater(n.arguments[0]))) empty = true;
    if (ts.isBinaryExpression(n) && n.operatorToken.kind === ts.SyntaxKind.EqualsToken && assigned.has(n.left.getText()) && is_empty(n.right)) empty = true;
    if (ts.isReturnStatement(n) && returns && n.expression && is_empty(n.expression)) empty = true;
  });
  return empty && !kept ? read_name(awaited) : null;
}

/**
 * Every `.catch(handler)` and `.then(ok, handler)` of a source whose handler answers an empty value, and every
 * `try { await … } catch` whose catch puts one in the result's place.
 */
function empty_fallbacks(file: string, text: string): { read: string; line: number }[] {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const out: { read: string; line: number }[] = [];
  const line = (node: ts.Node) => source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression)) {
      const method = node.expression.name.text;
      const handler = method === 'catch' ? node.arguments[0] : method === 'then' ? node.arguments[1] : undefined;
      const chain = method === 'catch' ? node.expression.expression.getText() : node.arguments[0]?.getText() ?? '';
      if (handler && answers_empty(handler, chain)) out.push({ read: read_name(node.expression.expression), line: line(node) });
    }
    if (ts.isTryStatement(node)) {
      const read = try_answers_empty(node);
      if (read) out.push({ read, line: line(node) });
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
    ['api.read(p).catch(() => ({ items: [], checkedAt: null }));', ['read']],
    // A setter of the success side given an empty value.
    ['api.read(p).then(setDrafts).catch(() => setDrafts([]));', ['read']],
    ['api.read(p).then((t) => setMembers(t.list), () => setMembers([]));', ['read']],
    ['api.read(p).then((t) => setMembers(t.list), () => { setMembers([]); });', ['read']],
    ['api.save(p).then(() => setDone(true)).catch((f) => { setBusy(false); toast_failure(f); });', []],
    // Told, thrown on, or a call whose answer is not used.
    ['api.read(p).catch((f) => ({ failure: message_of(f) }));', []],
    ['api.read(p).catch(toast_failure);', []],
    ['void api.seen(p).catch(() => undefined);', []],
    ['void api.stop().catch(() => {});', []],
    ['api.read(p).then((l) => l, (f) => { throw f; });', []],
    ['api.read(p).catch((f) => { const g = () => []; setFailure(f); return g; });', []],
    // A try whose catch puts an empty value where the try puts the result.
    ['try { setPostes(await api.records(p)); } catch { setPostes([]); }', ['records']],
    ['try { const l = await api.list(p); setItems(l.items); } catch (f) { setItems([]); toast_failure(f); }', ['list']],
    ['try { setListing(await api.list(p)); } catch { setListing((old) => old ?? { items: [], bound: false }); }', ['list']],
    ['try { const [r] = await Promise.all([api.list(p)]); setItems(r.items); } catch (f) { setItems((r) => r ?? []); s.setAlert(message_of(f)); }', ['all']],
    ['async () => { try { return await api.read(p); } catch { return null; } }', ['read']],
    ['async () => { let n = 1; try { n = (await api.count(p)).n; } catch { n = 0; } return n; }', ['count']],
    // Kept beside it, thrown on, or an empty value the try never puts there.
    ['try { setItems(await api.list(p)); } catch (f) { setItems([]); setFailure(message_of(f)); }', []],
    ['try { setItems(await api.list(p)); } catch (f) { setItems([]); throw f; }', []],
    ['try { await api.save(p); setDone(true); } catch (f) { setBusy(false); toast_failure(f); }', []],
    ['async () => { try { await api.save(p); return true; } catch (f) { toast_failure(f); return false; } }', []],
    ['try { setItems(await api.list(p)); } catch (f) { toast_failure(f); }', []],
    ['try { sync(); } catch { setItems([]); }', []],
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

/** The listing methods of the page whose reply names the stored rows it could not read (`unreadable`, or a record's
 *  `refusal`), with the words a caller shows them by. */
const LISTINGS: Record<string, RegExp> = {
  'cables_api.cable_list': /\bunreadable\b/,
  'cahiers.list': /\bunreadable\b/,
  'fa_api.fa_list': /\bunreadable\b/,
  'geo_api.geo_list': /\bunreadable\b/,
  'maintenance_api.maintenance_list': /\bunreadable\b/,
  'management_api.management_list': /\bunreadable\b/,
  'maps_api.map_features_list': /\bunreadable\b/,
  'missions_api.mission_list': /\bunreadable\b/,
  'ns1_api.requests': /\bunreadable\b/,
  'ns1_api.overview': /\bunreadable\b/,
  'planning_api.planning_list': /\bunreadable\b/,
  'safety_api.safety_list': /\bunreadable\b/,
  'battery_api.battery_test_list': /\bunreadable\b/,
  'work_sheets_api.work_sheet_list': /\bunreadable\b/,
  'list_project_records': /\bsplit_records\b|\.refusal\b/,
};

/** `file:listing` → why its unreadable rows are not its own to show. */
const UNREADABLE_ELSEWHERE: Record<string, string> = {
  'cahier_vt/book_session.ts:cahiers.list': 'the open book found again among the others after a refusal; the books screen names those that do not read',
  'cahier_vt/book_session.ts:fa_api.fa_list': 'the closed sheets that lift the open book’s reserves; the FA register names those that do not read',
  'cahier_vt/book_session.ts:missions_api.mission_list': 'the book’s missions; its missions tab names those that do not read',
  'cahier_vt/trace_export.tsx:cahiers.list': 'the books of a trace export, each saved from its own readable book',
  'geo/generate.tsx:management_api.management_list': 'documents offered as sources of a plan; the documents screen names those that do not read',
  'maintenance/types/bsp_generation_panel.tsx:management_api.management_list': 'an offer to prefill sheets from a read DEX; the documents screen names the rest',
  'ns1/context.ts:ns1_api.overview': 'the catalogue state; the versions are listed, with those that do not read, in "Imports et versions"',
  'ns1/screen.tsx:ns1_api.overview': 'the catalogue state after a change; the versions screen names those that do not read',
  'planning/planning_state.ts:cahiers.list': 'books offered as an event’s link; the books screen names those that do not read',
  'planning/planning_state.ts:fa_api.fa_list': 'sheets offered as an event’s link; the FA register names those that do not read',
  'planning/planning_state.ts:management_api.management_list': 'habilitations checked against the assignees; the documents screen names the rest',
  'planning/planning_state.ts:list_project_records': 'handed on whole to the event editor, which names those that do not read',
  'screens/dashboard_data.ts:planning_api.planning_list': 'the day’s coming events; the planning names those that do not read',
  'screens/dashboard_data.ts:missions_api.mission_list': 'missions waiting counted; the books’ missions tab names those that do not read',
  'screens/dashboard_data.ts:list_project_records': 'the place of a coming event; the input data names those that do not read',
  'screens/dashboard_weather.tsx:list_project_records': 'the positions of the weather’s places; the input data names those that do not read',
};

test('every listing that names rows it could not read has them shown by the screen that reads it, or the reason it may not', () => {
  const files = page_files((path) => /\.tsx?$/.test(path) && !path.endsWith('.d.ts') && !/\/api\//.test(path));
  const faults: string[] = [];
  const used = new Set<string>();
  for (const file of files) {
    const where = relative(PAGE_SOURCE, file);
    const text = readFileSync(file, 'utf8');
    for (const [listing, shown] of Object.entries(LISTINGS)) {
      // `api.method(`, or `.method(` for a method more than one api object answers.
      const called = new RegExp(`${listing.includes('.') ? '' : '\\.'}${listing.replace('.', '\\.')}\\(`).test(text);
      if (!called) continue;
      const key = `${where}:${listing}`;
      if (key in UNREADABLE_ELSEWHERE) used.add(key);
      else if (!shown.test(text)) faults.push(`${where}: ${listing}`);
    }
  }
  expect(faults).toEqual([]);
  expect(Object.keys(UNREADABLE_ELSEWHERE).filter((k) => !used.has(k))).toEqual([]);
});
