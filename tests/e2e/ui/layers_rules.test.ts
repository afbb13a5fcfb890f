// The layers of web/src as ARCHITECTURE.md states them, checked on every import of every page file: a folder
// imports only its own files and those of the layers below it; the features, side by side in one layer, form no
// loop. A failure names the file, the line and the arrow that runs up (or the loop, with one import of each arrow).
import { test, expect } from '@playwright/test';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { tmpdir } from 'node:os';
import ts from 'typescript';

const SOURCE = resolve(__dirname, '../../../web/src');

/** From the bottom. `.` is the root's own files (the call layer, events, preferences, registries); the entry
 * point `main.tsx` sits above every layer. A feature folder's subfolders are part of it. */
const LAYERS: { name: string; folders: string[]; sideways?: boolean }[] = [
  { name: 'shell', folders: ['.'] },
  { name: 'commands', folders: ['api'] },
  { name: 'components', folders: ['ui'] },
  { name: 'documents', folders: ['pdf', 'scan'] },
  { name: 'session', folders: ['session'] },
  { name: 'navigation', folders: ['nav'] },
  {
    name: 'features',
    sideways: true,
    folders: [
      'battery', 'cables', 'cahier_vt', 'fa', 'geo', 'glossary', 'guides', 'help', 'maintenance', 'management', 'map',
      'memos', 'missions', 'ns1', 'ostrel', 'planning', 'procedures', 'references', 'safety', 'sync', 'terrain', 'tools',
      'updates', 'work_sheets',
    ],
  },
  { name: 'screens', folders: ['screens'] },
  { name: 'frame', folders: ['workspace'] },
];
const ENTRY = 'main.tsx';

interface Import {
  file: string; // relative to the root, with '/'
  line: number;
  target: string;
}
interface Report {
  unlisted: string[];
  unresolved: string[];
  upward: string[];
  loops: string[];
}

const page_file = (name: string) => /\.(ts|tsx)$/.test(name) && !name.endsWith('.d.ts');

function files_of(root: string, dir = root): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...files_of(root, path));
    else if (page_file(name)) out.push(relative(root, path).split(sep).join('/'));
  }
  return out;
}

function resolve_import(root: string, from: string, spec: string): string | null {
  const base = join(dirname(join(root, from)), spec);
  for (const path of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (existsSync(path) && statSync(path).isFile()) return relative(root, path).split(sep).join('/');
  }
  return null;
}

/** The page's own imports (static, re-exports, dynamic, style sheets), comments left out. */
function imports_of(root: string): { imports: Import[]; unresolved: string[] } {
  const imports: Import[] = [];
  const unresolved: string[] = [];
  for (const file of files_of(root)) {
    const text = readFileSync(join(root, file), 'utf8');
    const info = ts.preProcessFile(text, true, true);
    for (const ref of info.importedFiles) {
      const spec = ref.fileName.replace(/\?.*$/, '');
      if (!spec.startsWith('.')) continue;
      const line = text.slice(0, ref.pos).split('\n').length;
      const target = resolve_import(root, file, spec);
      if (target === null) unresolved.push(`${file}:${line}: ${ref.fileName}`);
      else imports.push({ file, line, target });
    }
  }
  return { imports, unresolved };
}

const folder_of = (file: string) => (file.includes('/') ? file.slice(0, file.indexOf('/')) : '.');

function check(root: string): Report {
  const layer = new Map<string, number>();
  LAYERS.forEach((l, i) => l.folders.forEach((f) => layer.set(f, i)));
  const report: Report = { unlisted: [], unresolved: [], upward: [], loops: [] };
  for (const entry of readdirSync(root).sort()) {
    if (statSync(join(root, entry)).isDirectory() && !layer.has(entry)) report.unlisted.push(entry);
  }
  const { imports, unresolved } = imports_of(root);
  report.unresolved = unresolved;
  // Arrows between features, with the first import that draws each.
  const sideways = new Map<string, Map<string, Import>>();
  for (const i of imports) {
    if (i.file === ENTRY) continue;
    const from = folder_of(i.file);
    const to = i.target === ENTRY ? ENTRY : folder_of(i.target);
    if (from === to) continue;
    const a = layer.get(from);
    const b = to === ENTRY ? Infinity : layer.get(to);
    if (a === undefined || b === undefined) continue; // reported as unlisted
    if (b < a) continue;
    if (b === a && LAYERS[a].sideways) {
      if (!sideways.has(from)) sideways.set(from, new Map());
      if (!sideways.get(from)!.has(to)) sideways.get(from)!.set(to, i);
      continue;
    }
    const above = to === ENTRY ? 'the entry point' : `${to} (${LAYERS[b].name})`;
    report.upward.push(`${i.file}:${i.line}: ${from} (${LAYERS[a].name}) → ${above}`);
  }
  // Each loop once, from its smallest folder.
  const seen = new Set<string>();
  const walk = (path: string[]) => {
    const last = path[path.length - 1];
    for (const [next, first] of [...(sideways.get(last) ?? new Map<string, Import>())].sort()) {
      if (next === path[0]) {
        const key = [...path].sort().join(' ');
        if (seen.has(key)) continue;
        seen.add(key);
        const arrows = path.map((f, k) => {
          const to = path[(k + 1) % path.length];
          const i = sideways.get(f)!.get(to)!;
          return `${f} → ${to} (${i.file}:${i.line})`;
        });
        report.loops.push(arrows.join(', '));
      } else if (next > path[0] && !path.includes(next)) {
        walk([...path, next]);
      }
    }
  };
  for (const start of [...sideways.keys()].sort()) walk([start]);
  return report;
}

test('every page folder has its layer, and imports only its own layer and those below it; the features form no loop', () => {
  const report = check(SOURCE);
  expect.soft(report.unlisted, 'folders of web/src without a layer').toEqual([]);
  expect.soft(report.unresolved, 'imports that name no page file').toEqual([]);
  expect.soft(report.upward, 'imports that run up a layer').toEqual([]);
  expect(report.loops, 'loops between features').toEqual([]);
});

/** A page tree of its own in a temporary folder, and how to write its files. */
function scratch(prefix: string) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const write = (path: string, text: string) => {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  };
  return { root, write };
}

/** The files outside `api/` that take `call` from the call layer: a command is called through its family's module. */
function direct_calls(root: string): string[] {
  const out: string[] = [];
  for (const file of files_of(root)) {
    if (file.startsWith('api/') || file === 'bridge.ts') continue;
    const text = readFileSync(join(root, file), 'utf8').replace(/\/\*[\s\S]*?\*\/|\/\/[^\n]*/g, '');
    for (const m of text.matchAll(/import\s*\{([^}]*)\}\s*from\s*['"](?:\.\.?\/)+bridge['"]/g)) {
      if (/(^|[\s,])call(\s+as\s+\w+)?\s*(,|$)/.test(m[1])) out.push(file);
    }
  }
  return out;
}

test('no page file but the api modules calls a command itself', () => {
  expect(direct_calls(SOURCE), 'files that import call from bridge.ts').toEqual([]);
  const { root, write } = scratch('qv-calls-');
  write('bridge.ts', 'export const call = 1;\n');
  write('api/geo.ts', "import { call } from '../bridge';\n");
  write('pdf/print.ts', "import { listen, call } from '../bridge';\n");
  write('session/service.ts', "import {\n  call as ask,\n  listen,\n} from '../bridge';\n");
  write('scan/labels.ts', "// import { call } from '../bridge';\nimport { message_of, caller } from '../bridge';\n");
  expect(direct_calls(root)).toEqual(['pdf/print.ts', 'session/service.ts']);
});

/** The page files, but the row's own, that write a dialog's `dialog-actions` row by hand. */
function hand_written_rows(root: string): string[] {
  return files_of(root).filter(
    (file) => file !== 'ui/dialog_actions.tsx' && /class=\{?["`'][^"`']*\bdialog-actions\b/.test(readFileSync(join(root, file), 'utf8')),
  );
}

test('no page file but ui/dialog_actions.tsx writes a dialog-actions row', () => {
  expect(hand_written_rows(SOURCE), 'files that write the row by hand').toEqual([]);
  const { root, write } = scratch('qv-rows-');
  write('ui/dialog_actions.tsx', 'const row = <div class="dialog-actions" />;\n');
  write('geo/a.tsx', 'const row = <div class="dialog-actions update-actions" />;\n');
  write('geo/b.tsx', 'const row = <div class={`dialog-actions ${x}`} />;\n');
  write('geo/c.tsx', 'const row = <DialogActions class="update-actions" actions={<></>} />;\n');
  expect(hand_written_rows(root)).toEqual(['geo/a.tsx', 'geo/b.tsx']);
});

test('the check sees an upward import, a loop between features, an unlisted folder and a dangling import', () => {
  const { root, write } = scratch('qv-layers-');
  write('bridge.ts', 'export const call = 1;\n');
  write('main.tsx', "import { App } from './workspace/app';\n");
  write('workspace/app.tsx', "import { A } from '../geo/screen';\nexport const App = A;\n");
  // A record type in api/ taken from a feature, behind a comment that names the right place.
  write('api/geo.ts', "// import type { Plan } from './types/geo';\nimport { call } from '../bridge';\nimport type { Plan } from '../geo/model';\n");
  write('ui/modal.tsx', "const Viewer = () => import('../pdf/viewer');\n");
  write('pdf/viewer.tsx', "import '../ui/modal';\n");
  // Three features in a loop; a fourth beside them imports one of them without closing a loop.
  write('geo/screen.tsx', "import { x } from '../map/x';\nexport const A = x;\n");
  write('geo/model.ts', 'export type Plan = {};\n');
  write('map/x.ts', "export { y as x } from '../planning/y';\n");
  write('planning/y.ts', "import '../geo/model';\nexport const y = 1;\n");
  write('memos/screen.tsx', "import '../map/x';\nimport '../nav/go';\n");
  write('nav/go.ts', "import { A } from '../geo/screen';\nimport { App } from '../main';\nimport './gone';\n");
  write('drafts/old.ts', 'export {};\n');
  const report = check(root);
  expect(report.unlisted).toEqual(['drafts']);
  expect(report.unresolved).toEqual(['nav/go.ts:3: ./gone']);
  expect(report.upward).toEqual([
    'api/geo.ts:3: api (commands) → geo (features)',
    'nav/go.ts:1: nav (navigation) → geo (features)',
    'nav/go.ts:2: nav (navigation) → the entry point',
    'ui/modal.tsx:1: ui (components) → pdf (documents)',
  ]);
  expect(report.loops).toEqual([
    'geo → map (geo/screen.tsx:1), map → planning (map/x.ts:1), planning → geo (planning/y.ts:1)',
  ]);
});
