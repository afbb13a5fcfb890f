// The desk scanner of the material survey: the relay line the reading is for, its checks against that line,
// and the saves it allows (with a reserve when the symbol read is not the one expected).
import { For, Show, createSignal } from 'solid-js';
import { ScannerDialog } from '../scan/scanner_dialog';
import { lookup_symbol, type Lookup } from '../scan/catalogue';
import type { LabelReading } from '../scan/labels';
import { add_reserve } from './model';
import type { FicheContext } from './fiche_context';
import type { MaterialLine } from './survey';
import {
  SURVEY_SCAN, default_support, first_target, mismatch, mismatch_reserve, next_target, save_kind, save_label, saved_line, scan_checks,
  type Support,
} from './survey_scan';

export function SurveyScanner(props: {
  ctx: FicheContext;
  ficheId: string;
  projectId: string;
  lines: MaterialLine[];
  requested: string | null;
  expectedSymbol: (marker: string) => string | null;
  onClose: () => void;
}) {
  const [target, setTarget] = createSignal<string | null>(first_target(props.lines, props.requested));
  const [support, setSupport] = createSignal<Support | null>(null);
  const line = () => props.lines.find((l) => l.id === target()) ?? null;
  const expected = (l: MaterialLine) => ((l.ns1Marker ?? '').trim() ? props.expectedSymbol(l.ns1Marker!) : null);
  const label = (l: MaterialLine, i: number) => `Ligne ${i + 1}${l.function.trim() ? ` · ${l.function}` : ''}${l.designation.trim() ? ` · ${l.designation}` : ''}${(l.scan ?? '').trim() ? ' · relevée' : ''}`;

  const save = (reading: LabelReading, found: Lookup | null, clear: () => void) => {
    const l = line();
    if (!l) return;
    const chosen = support() ?? default_support(reading);
    const wrong = mismatch(reading, l, expected(l));
    let book = props.ctx.book();
    if (wrong) {
      const r = mismatch_reserve(l, reading.symbol, wrong);
      const added = add_reserve(book, r.identification, null);
      book = { ...added.book, reserves: added.book.reserves.map((x) => (x.id === added.reserve.id ? { ...x, observations: r.observations } : x)) };
    }
    const next = saved_line(l, reading, chosen, found);
    const lines = props.lines.map((x) => (x.id === l.id ? next : x));
    props.ctx.change({ ...book, fiches: book.fiches.map((f) => (f.id === props.ficheId ? { ...f, material: lines } : f)) });
    clear();
    setSupport(null);
    setTarget(next_target(lines, l.id) ?? l.id);
  };

  return (
    <ScannerDialog
      title="Scanner les étiquettes"
      projectId={props.projectId}
      lookup={lookup_symbol}
      actionLabel={SURVEY_SCAN.saveNext}
      onAction={() => undefined}
      onClose={props.onClose}
      top={
        <div class="field">
          <label class="field-label" for="survey-scan-target">{SURVEY_SCAN.target}</label>
          <select id="survey-scan-target" class="input select" value={target() ?? ''} onChange={(e) => setTarget(e.currentTarget.value || null)}>
            <For each={props.lines}>{(l, i) => <option value={l.id}>{label(l, i())}</option>}</For>
          </select>
        </div>
      }
      side={(reading) => (
        <Show when={line()}>
          {(l) => {
            const checks = () => scan_checks(reading, l(), props.lines, expected(l()));
            return (
              <div class="stack" data-testid="survey-scan-checks">
                <p class="card-note">Attendu : {l().designation.trim() || '—'} · symbole {expected(l()) ?? (l().symbol.trim() || '—')}</p>
                <For each={checks().warnings}>{(w) => <p class="field-error">{w}</p>}</For>
                <Show when={checks().waiting.length > 0}>
                  <p class="card-note">{SURVEY_SCAN.waiting} :</p>
                  <div class="button-row">
                    <For each={checks().waiting}>
                      {(o) => <button type="button" class="button secondary" onClick={() => setTarget(o.id)}>{label(o, props.lines.indexOf(o))}</button>}
                    </For>
                  </div>
                </Show>
                <fieldset class="fieldset">
                  <legend>Support lu</legend>
                  <For each={SURVEY_SCAN.supports}>
                    {([value, text]) => (
                      <label class="check">
                        <input type="radio" name="survey-scan-support" checked={(support() ?? default_support(reading)) === value} onChange={() => setSupport(value)} />
                        {text}
                      </label>
                    )}
                  </For>
                </fieldset>
              </div>
            );
          }}
        </Show>
      )}
      actions={(reading, found, clear) => {
        const l = line();
        const kind = () => (l ? save_kind(reading, l, expected(l)) : 'incomplete');
        const refused = () => !l || scan_checks(reading, l, props.lines, expected(l)).refused;
        return (
          <button type="button" class="button primary" disabled={(!reading.symbol && !reading.manufactured) || refused()} onClick={() => save(reading, found, clear)}>
            {save_label(kind())}
          </button>
        );
      }}
    />
  );
}
