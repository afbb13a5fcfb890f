// The sheets of one type in the maintenance panel: the group's heading and tools, its cards (split by centre when
// the poste has centres and none is chosen), the choice of several sheets for one PDF or one deletion, and the
// deletion dialog of those sheets.
import { For, Show, createSignal, createUniqueId } from 'solid-js';
import { Modal } from '../ui/modal';
import { plural } from '../ui/format';
import type { Centre } from '../ui/record_rules';
import { completion, iso_to_french } from './rules';
import { bulk_delete_texts, selection_text, sheet_name, type CentrePart } from './list_rules';
import { sheet_type, type SheetType } from './catalogue';
import type { MaintenancePanelState, Stored } from './panel_state';
import { DialogActions } from '../ui/dialog_actions';

export interface TypeGroupData {
  type: SheetType;
  sheets: Stored[];
  parts: CentrePart[];
  split: boolean;
}

export function TypeGroup(props: { s: MaintenancePanelState; group: TypeGroupData }) {
  const { s } = props;
  const g = () => props.group;
  const choosing = () => s.selecting() === g().type.id;
  const chosen = () => g().sheets.filter((x) => s.selected().has(x.id));
  const all = () => g().sheets.length > 0 && chosen().length === g().sheets.length;
  const posteName = () => s.poste()?.name ?? '';
  return (
    <section class="card" aria-label={g().type.label}>
      <h2 class="card-title">{g().type.label}</h2>
      <p class="card-text">
        {plural(g().sheets.length, 'fiche', 'fiches')}
        {g().type.symbole ? ` · Sy ${g().type.symbole}` : ''}
      </p>
      <div class="toolbar">
        <Show when={g().sheets.length > 1 && !choosing()}>
          <button type="button" class="button secondary" onClick={() => s.select(g().type.id)}>
            Sélectionner plusieurs fiches {g().type.label}
          </button>
        </Show>
        <Show when={s.listing()?.settings.footers[g().type.id]}>
          <span class="badge badge-info" title="Bas de page imprimé sur toutes ces fiches">
            {s.listing()!.settings.footers[g().type.id]}
          </span>
        </Show>
        <Show when={s.editable()}>
          <button type="button" class="button secondary" onClick={() => s.setFooterOf(g().type)}>
            Bas de page des fiches {g().type.label}
          </button>
        </Show>
        <Show when={g().type.ready}>
          <button type="button" class="button secondary" disabled={s.busy()} onClick={() => void s.exportSheets(g().sheets, `${posteName()} - ${g().type.label}`)}>
            PDF des fiches {g().type.label}
          </button>
        </Show>
        <Show when={s.editable() && g().type.repere && g().type.ready}>
          <button type="button" class="button secondary" onClick={() => s.createSheet(g().type)}>
            Nouvelle fiche {g().type.label}
          </button>
        </Show>
      </div>
      <Show when={choosing()}>
        <div class="toolbar selection-bar" role="group" aria-label={`Sélection des fiches ${g().type.label}`}>
          <label class="check-row">
            <input type="checkbox" checked={all()} onChange={(e) => {
              const on = e.currentTarget.checked;
              for (const x of g().sheets) s.toggle(x.id, on);
            }} /> Tout cocher
          </label>
          <span role="status">{selection_text(chosen().length)}</span>
          <Show when={g().type.ready}>
            <button type="button" class="button secondary" disabled={s.busy() || chosen().length === 0}
              onClick={() => void s.exportSheets(chosen(), `${posteName()} - ${g().type.label} (${chosen().length})`)}>
              PDF
            </button>
          </Show>
          <Show when={s.editable()}>
            <button type="button" class="button danger" disabled={chosen().length === 0} onClick={() => s.setDeleting(chosen())}>
              Supprimer
            </button>
          </Show>
          <button type="button" class="button secondary" onClick={() => s.select(null)}>
            Annuler
          </button>
        </div>
      </Show>
      <For each={g().parts}>
        {(part) => (
          <>
            <Show when={g().split}>
              <h3 class="setting-title">{part.centre ? part.centre.n : 'Sans centre'}</h3>
            </Show>
            <ul class="folder-grid" aria-label={g().split ? `${g().type.label} · ${part.centre ? part.centre.n : 'Sans centre'}` : undefined}>
              <For each={part.sheets}>{(x) => <SheetCard s={s} type={g().type} stored={x} choosing={choosing()} />}</For>
            </ul>
          </>
        )}
      </For>
    </section>
  );
}

function SheetCard(props: { s: MaintenancePanelState; type: SheetType; stored: Stored; choosing: boolean }) {
  const c = () => completion(props.type, props.stored.sheet);
  const last = () => [...props.stored.sheet.releves].map((r) => r.date).sort().pop();
  const name = () => sheet_name(props.stored, props.type.label);
  const body = () => (
    <>
      <span>{name()}{c().percent === 100 ? ' ✓' : ''}</span>
      <span class="card-text">
        {last() ? `Dernier relevé ${iso_to_french(last()!)}` : 'Aucun relevé'}
        {c().percent === 100 ? ' · terminée' : ` · ${c().percent} %`}
      </span>
    </>
  );
  const title = () => (c().percent === 100 ? 'Fiche remplie à 100 %' : `Fiche remplie à ${c().percent} % · reste : ${c().missing.slice(0, 6).join(', ')}…`);
  return (
    <li>
      <Show
        when={props.choosing}
        fallback={
          <button type="button" class="folder" title={title()} onClick={() => props.s.setOpen(props.stored)}>
            {body()}
          </button>
        }
      >
        <label class="folder folder-check" title={title()}>
          <input type="checkbox" aria-label={name()} checked={props.s.selected().has(props.stored.id)} onChange={(e) => props.s.toggle(props.stored.id, e.currentTarget.checked)} />
          <span class="folder-check-text">{body()}</span>
        </label>
      </Show>
    </li>
  );
}

/** "Supprimer N fiche(s) ?": the sheets go one after the other once the user ticked what they delete. */
export function BulkDeleteDialog(props: { sheets: Stored[]; onClose: () => void; onDelete: (sheets: Stored[]) => Promise<void> }) {
  const id = createUniqueId();
  const texts = bulk_delete_texts(props.sheets, sheet_type(props.sheets[0]?.sheet.typeId ?? '')?.label ?? 'Fiche');
  const [sure, setSure] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  return (
    <Modal title={texts.title} onClose={props.onClose} busy={busy()}>
      <div class="form-stack">
        <p class="card-text">Suppression définitive : elle ne peut pas être annulée.</p>
        <ul class="record-list" aria-label="Fiches à supprimer">
          <For each={texts.names}>{(name) => <li>{name}</li>}</For>
        </ul>
        <label class="check-row" for={id}>
          <input id={id} type="checkbox" checked={sure()} onChange={(e) => setSure(e.currentTarget.checked)} /> {texts.confirm}
        </label>
        <DialogActions
          onCancel={() => props.onClose()}
          danger
          busy={busy()}
          disabled={!sure()}
          onConfirm={async () => {
            setBusy(true);
            await props.onDelete(props.sheets);
            setBusy(false);
          }}
        >
          {busy() ? 'Suppression…' : 'Supprimer définitivement'}
        </DialogActions>
      </div>
    </Modal>
  );
}

/** The centres of the poste shown: every centre, or one with its zone, sheets and PK. */
export function CentreChoice(props: { centres: Centre[]; chosen: string | null; count: (id: string) => number; onChoose: (id: string | null) => void }) {
  return (
    <div class="toolbar" role="group" aria-label="Centres du poste">
      <button type="button" class="button secondary" aria-pressed={props.chosen === null} onClick={() => props.onChoose(null)}>
        Tous les centres
      </button>
      <For each={props.centres}>
        {(c) => (
          <button type="button" class="button secondary" aria-pressed={props.chosen === c.id} title={`Zone d’action ${c.de || '?'} → ${c.a || '?'}`} onClick={() => props.onChoose(c.id)}>
            {c.n} <span class="card-text">{plural(props.count(c.id), 'fiche', 'fiches')}{c.pk ? ` · PK ${c.pk}` : ''}</span>
          </button>
        )}
      </For>
    </div>
  );
}
