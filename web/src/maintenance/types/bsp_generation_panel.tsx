// "Générer depuis le schéma d’exécution": the banner under the installation selectors and its dialog.
import { For, Show, createEffect, createMemo, createSignal, on, onCleanup, onMount } from 'solid-js';
import { message_of } from '../../bridge';
import { management_api } from '../../api/management';
import { maintenance_api } from '../../api/maintenance';
import { SYNCED_EVENT } from '../../api/projects';
import { Modal } from '../../ui/modal';
import { plural } from '../../ui/format';
import type { Installation } from '../model';
import {
  STATE_LABELS, dex_source, generated_sheet, generation_notice, loop_location, loop_reasons, loop_state, proposed_repere, run_generation, same_repere,
  type DexSource,
} from './bsp_generation';
import { DialogActions } from '../../ui/dialog_actions';
import { InputOffer, TypedInputFailure, WaitingInputs, keep_typed_input, offered_input, waiting_inputs } from '../../session/form_draft';

/** The repères typed in the dialog and the loops chosen, kept on this device under the installation until generated. */
export const BSP_GENERATION_FORM = 'bsp-generation';

/** One loop's line as typed. */
interface TypedLoop {
  bsp: string;
  repere: string;
  checked: boolean;
}

export function BspGeneration(props: {
  projectId: string;
  projectLine: string;
  poste: Installation;
  /** Repères of the installation's BSP sheets. */
  existing: string[];
  editable: boolean;
  onOpenData?: () => void;
  /** Called after a run that saved at least one sheet, with the notice to show. */
  onGenerated: (notice: string) => void;
}) {
  const [source, setSource] = createSignal<DexSource | null>(null);
  const [open, setOpen] = createSignal<{ resumed?: TypedLoop[] } | null>(null);
  // The repères typed and not generated (a reload, a closed tab), offered back on the installation's banner.
  const waiting = waiting_inputs<TypedLoop[]>([BSP_GENERATION_FORM], props.projectId, () => [!open(), props.poste.id]);
  let generation = 0;
  const load = async () => {
    const mine = ++generation;
    try {
      const listing = await management_api.management_list(props.projectId);
      if (mine === generation) setSource(dex_source(listing.items, props.poste.id));
    } catch {
      // A source that cannot be read hides the banner.
      if (mine === generation) setSource(null);
    }
  };
  createEffect(on(() => props.poste.id, () => void load()));
  onMount(() => window.addEventListener(SYNCED_EVENT, load));
  onCleanup(() => window.removeEventListener(SYNCED_EVENT, load));

  const loops = () => source()?.loops ?? [];
  const toCreate = () => loops().filter((l) => loop_state(l, proposed_repere(l.bsp), props.existing) !== 'existe').length;
  return (
    <Show when={source()}>
      {(s) => (
        <Show
          when={s().loops}
          fallback={
            <div class="card card-note" role="status">
              Le DEX de {props.poste.name} ({s().file}) peut préremplir ses fiches : lancez sa lecture complète dans Données d’entrée.{' '}
              <Show when={props.onOpenData}>
                <button type="button" class="button secondary" onClick={() => props.onOpenData?.()}>
                  Ouvrir
                </button>
              </Show>
            </div>
          }
        >
          <div class="card card-note" role="status" aria-label="Schéma d’exécution lu">
            <strong>Schéma d’exécution lu{s().dossier ? ` · ${s().dossier}` : ''}</strong>{' '}
            {plural(loops().length, 'BSP repérée', 'BSP repérées')} ·{' '}
            {toCreate() ? `${plural(toCreate(), 'fiche', 'fiches')} à créer` : 'toutes leurs fiches existent'}{' '}
            <Show when={props.editable}>
              <button type="button" class="button secondary" disabled={!loops().length} onClick={() => setOpen({})}>
                {toCreate() ? 'Générer les fiches' : 'Voir le relevé'}
              </button>
            </Show>
          </div>
          <WaitingInputs
            waiting={waiting}
            hidden={!props.editable || !!open() || !loops().length}
            only={(e) => e.key === props.poste.id}
            onResume={(e) => setOpen({ resumed: e.value })}
          />
          <Show when={open()}>
            {(o) => <GenerationDialog source={s()} {...props} resumed={o().resumed} onClose={() => setOpen(null)} />}
          </Show>
        </Show>
      )}
    </Show>
  );
}

function GenerationDialog(props: {
  source: DexSource;
  projectId: string;
  projectLine: string;
  poste: Installation;
  existing: string[];
  /** The lines taken back after a reload, matched to the loops by their name. */
  resumed?: TypedLoop[];
  onClose: () => void;
  onGenerated: (notice: string) => void;
}) {
  const loops = props.source.loops ?? [];
  const proposed = loops.map((l) => proposed_repere(l.bsp));
  const proposedChecked = loops.map((l) => loop_state(l, proposed_repere(l.bsp), props.existing) !== 'existe');
  const resumedOf = (bsp: string) => props.resumed?.find((r) => r.bsp === bsp);
  const [reperes, setReperes] = createSignal(loops.map((l, i) => resumedOf(l.bsp)?.repere ?? proposed[i]));
  const states = createMemo(() => loops.map((l, i) => loop_state(l, reperes()[i], props.existing)));
  const [checked, setChecked] = createSignal(loops.map((l, i) => resumedOf(l.bsp)?.checked ?? proposedChecked[i]));
  // What is typed is kept on this device from the first key, under the installation. Opened while the installation's
  // input waits, the dialog offers it first and holds its lines until it is answered.
  const typedLoops = (): TypedLoop[] => loops.map((l, i) => ({ bsp: l.bsp, repere: reperes()[i], checked: checked()[i] }));
  const proposedLoops = JSON.stringify(loops.map((l, i) => ({ bsp: l.bsp, repere: proposed[i], checked: proposedChecked[i] })));
  const offered = offered_input<TypedLoop[]>(BSP_GENERATION_FORM, props.projectId, props.resumed ? null : props.poste.id, () => true,
    (v) => JSON.stringify(v) !== proposedLoops);
  const typed = keep_typed_input({
    form: BSP_GENERATION_FORM,
    projectId: props.projectId,
    key: () => props.poste.id,
    held: offered.holding,
    label: () => [`Générer depuis le schéma d’exécution · ${props.poste.name}`, ...reperes().filter((r, i) => r !== proposed[i]).map((r) => r.trim())].join(' · '),
    value: typedLoops,
    dirty: () => !!props.resumed || reperes().some((r, i) => r !== proposed[i]) || checked().some((c, i) => c !== proposedChecked[i]),
  });
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const selected = () => loops.map((_, i) => i).filter((i) => checked()[i] && states()[i] !== 'existe');
  const duplicate = () => {
    const r = selected().map((i) => reperes()[i]);
    return r.some((a, i) => r.some((b, j) => j > i && same_repere(a, b)));
  };
  const blocked = () => !selected().length || selected().some((i) => !reperes()[i].trim()) || duplicate();
  const generate = async () => {
    setBusy(true);
    setError(null);
    const chosen = selected().map((i) => ({ loop: loops[i], repere: reperes()[i] }));
    const toCheck = selected().filter((i) => states()[i] === 'verifier').length;
    const result = await run_generation(
      chosen,
      props.existing,
      (loop, repere) => generated_sheet(loop, repere, props.poste, props.source, props.projectLine),
      (sheet) => maintenance_api.maintenance_save(props.projectId, null, 0, sheet),
      message_of,
    );
    setBusy(false);
    // Whatever was typed is in the sheets once they are all saved; after a failure it stays, for the sheets left.
    if (!result.failure) typed.saved();
    // Whenever a sheet was saved the list must learn it, even after a failure: a rerun would duplicate it.
    if (result.saved > 0) props.onGenerated(generation_notice(result, toCheck));
    if (result.failure) setError(generation_notice(result, toCheck));
    else props.onClose();
  };
  const title = props.source.dossier || props.source.file;
  return (
    <Modal title="Générer depuis le schéma d’exécution" onClose={props.onClose} busy={busy()}>
      <p class="card-text">
        {props.poste.name} · {title}
      </p>
      <InputOffer
        offered={offered}
        revision={0}
        onResume={(v, e) => {
          typed.taken(e.key);
          const of = (bsp: string) => v.find((r) => r.bsp === bsp);
          setReperes(loops.map((l, i) => of(l.bsp)?.repere ?? proposed[i]));
          setChecked(loops.map((l, i) => of(l.bsp)?.checked ?? proposedChecked[i]));
        }}
      />
      <TypedInputFailure input={typed} />
      <fieldset class="form-stack plain-fieldset" disabled={offered.holding()}>
      <label class="check-row">
        <input
          type="checkbox"
          checked={selected().length > 0 && selected().length === states().filter((x) => x !== 'existe').length}
          onChange={(e) => {
            const on = e.currentTarget.checked;
            setChecked(loops.map((_, i) => on && states()[i] !== 'existe'));
          }}
        />{' '}
        Boucles à sauts de phase (BSP) · {plural(loops.length, 'repérée', 'repérées')} · {plural(selected().length, 'sélectionnée', 'sélectionnées')}
      </label>
      <ul class="record-list">
        <For each={loops}>
          {(loop, i) => (
            <li>
              <label class="check-row">
                <input
                  type="checkbox"
                  disabled={states()[i()] === 'existe'}
                  checked={checked()[i()] && states()[i()] !== 'existe'}
                  aria-label={`Générer la fiche ${loop.bsp}`}
                  onChange={(e) => {
                    const on = e.currentTarget.checked;
                    setChecked((c) => c.map((x, k) => (k === i() ? on : x)));
                  }}
                />
              </label>
              <input
                class="input"
                aria-label={`Repère de la fiche ${loop.bsp}`}
                value={reperes()[i()]}
                onInput={(e) => {
                  const v = e.currentTarget.value;
                  setReperes((r) => r.map((x, k) => (k === i() ? v : x)));
                }}
              />
              <span class="card-text">PK {loop.km ?? ''}</span>
              <span class="card-text">{loop_location(loop)}</span>
              <span class="card-text" title={loop_reasons(loop).join(' ; ') || 'Points de mesure lus et contrôlés'}>
                {loop.schema?.points?.length ? loop.schema.points.join(' · ') : 'Points à saisir'}
              </span>
              <span class="badge badge-info">{STATE_LABELS[states()[i()]]}</span>
            </li>
          )}
        </For>
      </ul>
      </fieldset>
      <p class="card-note">
        Chaque fiche reprend le PK, la localisation et l’adresse de la CEP, les bornes et les points de mesure lus dans le DEX. « À vérifier » : une valeur n’a pas pu être lue ou contrôlée, la fiche est créée avec le reste. Une fiche existante n’est jamais modifiée. Autres familles (DCV…) : bientôt.
      </p>
      <Show when={error()}>
        <p class="field-error" role="alert">
          {error()}
        </p>
      </Show>
      <DialogActions
        onCancel={props.onClose}
        cancel="Fermer"
        disabled={busy() || blocked() || offered.holding()}
        title={duplicate() ? 'Deux fiches choisies ont le même repère : corrigez-en un.' : undefined}
        onConfirm={() => void generate()}
      >
        Générer {plural(selected().length, 'fiche', 'fiches')}
      </DialogActions>
    </Modal>
  );
}
