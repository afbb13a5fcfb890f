// "Tout passer en conforme": what the confirmation shows before the ready operations of a unit fiche turn
// to C under the user's signature, and the sentence that reports it.
import { Show } from 'solid-js';
import { Modal } from '../ui/modal';
import { all_conform_plan, operations_of, type Fiche, type Stamp } from './model';

/** The plural "s" of a word written with "(s)": only above 1. */
export const s = (n: number) => (n > 1 ? 's' : '');

export interface ConformSummary {
  ready: number[];
  waiting: number[];
  pointed: number;
  byCode: [string, number][];
}

/** The operation numbers (from 1, across sections) ready, waiting for a value, and the pointed ones by code. */
export function conform_summary(fiche: Fiche): ConformSummary {
  const ops = operations_of(fiche);
  const number = (id: string) => ops.findIndex((o) => o.id === id) + 1;
  const plan = all_conform_plan(fiche);
  const counts = new Map<string, number>();
  for (const op of ops) {
    const v = fiche.records?.[op.id]?.value;
    if (!op.applicable || !v) continue;
    const code = /^R/i.test(v) ? 'R' : v;
    counts.set(code, (counts.get(code) ?? 0) + 1);
  }
  return {
    ready: plan.ready.map((o) => number(o.id)),
    waiting: plan.waiting.map((o) => number(o.id)),
    pointed: plan.pointed,
    byCode: ['C', 'NA', 'R', 'NC'].filter((c) => counts.has(c)).map((c) => [c, counts.get(c)!]),
  };
}

/** "<n> vérification(s) passée(s) en C." and, when some wait, what remains to point. */
export function conform_result(done: number, waiting: number[]): string {
  const first = `${done} vérification${s(done)} passée${s(done)} en C.`;
  if (waiting.length === 0) return first;
  const k = waiting.length;
  return `${first} ${k} ${k > 1 ? 'restent' : 'reste'} à pointer : valeur à renseigner (n° ${waiting.join(', ')}).`;
}

export function AllConformDialog(props: { fiche: Fiche; stamp: Stamp; onClose: () => void; onConfirm: () => void }) {
  const sum = () => conform_summary(props.fiche);
  const n = () => sum().ready.length;
  return (
    <Modal title="Tout passer en conforme" onClose={props.onClose}>
      <div class="form-stack">
        <ul class="record-list" aria-label="Vérifications de la fiche">
          <li>
            <strong>{n()} {n() > 1 ? 'passent' : 'passe'} en C</strong>
            <Show when={n() > 0}> · n° {sum().ready.join(', ')}</Show>
          </li>
          <li>
            {sum().pointed} déjà pointée{s(sum().pointed)}
            <Show when={sum().byCode.length > 0}> ({sum().byCode.map(([c, k]) => `${c} ${k}`).join(' · ')})</Show>
          </li>
          <Show when={sum().waiting.length > 0}>
            <li>
              {sum().waiting.length} en attente de valeur · n° {sum().waiting.join(', ')}
            </li>
          </Show>
        </ul>
        <p class="field-hint">
          Signé {props.stamp.visa || props.stamp.name} · {props.stamp.date}
        </p>
        <p class="dialog-text">Les vérifications déjà pointées (C, NA, R, NC) ne changent pas.</p>
        <div class="dialog-actions">
          <button type="button" class="button secondary" onClick={props.onClose}>Annuler</button>
          <button type="button" class="button primary" disabled={n() === 0} onClick={props.onConfirm}>
            Passer {n()} vérification{s(n())} en C
          </button>
        </div>
      </div>
    </Modal>
  );
}
