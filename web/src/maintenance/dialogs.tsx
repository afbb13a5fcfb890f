// The dialogs of the maintenance panel: a new sheet (its type searched by name, its poste), the footer text of a
// sheet type, the logo of the sheets or of one sheet, and the deletion of a sheet.
import { For, Show, createSignal, createUniqueId, onCleanup, untrack } from 'solid-js';
import type { MaintenanceSettings, StoredSheet } from '../api/maintenance';
import { Modal } from '../ui/modal';
import { Logo } from '../ui/logo';
import { plural } from '../ui/format';
import { CATALOGUE, FAMILIES, sheet_name, sheet_type, type Installation, type SheetType } from './catalogue';
import { iso_to_french } from './rules';
import { Action, DialogActions } from '../ui/dialog_actions';

/** The logo printed on sheets: none (the way without one), or one of the companies' logos. */
export function LogoDialog(props: {
  title: string;
  text: string;
  /** The choice of no logo of its own. */
  none: string;
  chosen: string | null | undefined;
  choices: { name: string; hash: string }[];
  onChoose: (hash: string | null) => void;
  onClose: () => void;
}) {
  return (
    <Modal title={props.title} onClose={props.onClose}>
      <p class="card-text">{props.text}</p>
      <div class="toolbar">
        <button type="button" class="button secondary" aria-pressed={!props.chosen} onClick={() => props.onChoose(null)}>
          {props.none}
        </button>
        <For each={props.choices}>
          {(c) => (
            <button type="button" class="button secondary" aria-pressed={props.chosen === c.hash} onClick={() => props.onChoose(c.hash)}>
              <Logo hash={c.hash} label={c.name} size={28} /> {c.name}
            </button>
          )}
        </For>
      </div>
      <p class="card-note">Les logos des entreprises se gèrent dans Entreprises.</p>
    </Modal>
  );
}

export function DeleteDialog(props: { stored: StoredSheet; onClose: () => void; onDelete: () => Promise<void> }) {
  const id = createUniqueId();
  const type = sheet_type(props.stored.sheet.typeId);
  const expected = props.stored.sheet.repere || type?.label || 'Fiche';
  const [typed, setTyped] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const releves = props.stored.sheet.releves;
  const last = [...releves].map((r) => r.date).sort().pop();
  // The text to type, copied to be pasted; "Copié" says so for 2 s.
  const [copied, setCopied] = createSignal(false);
  let copiedTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(copiedTimer));
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(expected);
    } catch {
      // A refused clipboard copies nothing: the text is still there to be typed.
      return;
    }
    setCopied(true);
    clearTimeout(copiedTimer);
    copiedTimer = setTimeout(() => setCopied(false), 2000);
  };
  return (
    <Modal title={`Supprimer la fiche « ${sheet_name(props.stored.sheet)} » ?`} onClose={props.onClose} busy={busy()}>
      <p class="card-text">Suppression définitive : elle ne peut pas être annulée.</p>
      <ul class="card-text">
        <li>{[type?.label, props.stored.sheet.poste, props.stored.sheet.repere].filter(Boolean).join(' · ')}</li>
        <li>{plural(releves.length, 'relevé', 'relevés')}{last ? ` · dernier le ${iso_to_french(last)}` : ''}</li>
        <li>Historique des versions de la fiche</li>
        <li>Effacée sur ce poste et pour toute l’équipe du chantier</li>
      </ul>
      <div class="field">
        <label class="field-label" for={id}>Recopiez « {expected} » pour confirmer</label>
        <div class="input-row">
          <input id={id} class="input" value={typed()} onInput={(e) => setTyped(e.currentTarget.value)} />
          <button type="button" class="button secondary" title={`Copier « ${expected} » pour le coller ci-contre`} onClick={() => void copy()}>
            {copied() ? 'Copié' : 'Copier'}
          </button>
        </div>
      </div>
      <DialogActions
        danger
        disabled={busy() || typed().trim().toLowerCase() !== expected.trim().toLowerCase()}
        onConfirm={async () => {
          setBusy(true);
          await props.onDelete();
          setBusy(false);
        }}
      >
        Supprimer définitivement
      </DialogActions>
    </Modal>
  );
}

export function FooterDialog(props: { type: SheetType; settings: MaintenanceSettings; onClose: () => void; onSave: (text: string) => Promise<void> }) {
  const id = createUniqueId();
  const current = props.settings.footers[props.type.id] ?? '';
  const [text, setText] = createSignal(current);
  const [saving, setSaving] = createSignal(false);
  const save = async (value: string) => {
    setSaving(true);
    await props.onSave(value.trim());
    setSaving(false);
  };
  return (
    <Modal title={`Bas de page des fiches ${props.type.label}`} onClose={props.onClose} busy={saving()}>
      <p class="card-text">Facultatif : imprimé en bas à gauche de toutes les fiches de ce type du chantier, sur chaque page.</p>
      <form onSubmit={(e) => { e.preventDefault(); if (text().trim() !== current) void save(text()); }}>
        <div class="field">
          <label class="field-label" for={id}>Texte du bas de page</label>
          <input id={id} class="input" maxLength={160} value={text()} onInput={(e) => setText(e.currentTarget.value)} />
        </div>
        <p class="card-note">{text().trim()}</p>
        <DialogActions
          actions={
            <>
              <Show when={current}>
                <Action tone="secondary" disabled={saving()} onClick={() => void save('')}>
                  Retirer le bas de page
                </Action>
              </Show>
              <Action submit disabled={saving() || text().trim() === current}>
                Enregistrer
              </Action>
            </>
          }
        />
      </form>
    </Modal>
  );
}

/** Lower case without accents, for the type search. */
export function fold(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

/** The offered types whose label, title, form number, references or repère label hold every typed word. */
export function search_types(types: SheetType[], text: string): SheetType[] {
  const words = fold(text).split(/\s+/).filter(Boolean);
  return types.filter((t) => {
    const hay = fold([t.label, t.titre, t.symbole ? `Sy ${t.symbole}` : '', t.referentiel ?? '', t.repere?.label ?? ''].join(' '));
    return words.every((w) => hay.includes(w));
  });
}

export function NewSheetDialog(props: {
  poste: Installation;
  /** The family shown in the list: its types are offered first. */
  family: 'campagne' | 'poste';
  existing: StoredSheet[];
  onOpen: (s: StoredSheet) => void;
  onCreate: (t: SheetType) => void;
  onClose: () => void;
}) {
  const id = createUniqueId();
  const offered = CATALOGUE.filter((t) => t.ready && !t.legacy);
  const [query, setQuery] = createSignal('');
  const [fam, setFam] = createSignal<'campagne' | 'poste'>(untrack(() => props.family));
  const shown = () => (query().trim() ? search_types(offered, query()) : offered.filter((t) => t.famille === fam()));
  const [choice, setChoice] = createSignal<SheetType | null>(null);
  const chosen = () => {
    const c = choice();
    return c && shown().includes(c) ? c : shown()[0] ?? null;
  };
  const taken = () => {
    const c = chosen();
    return c && !c.repere ? props.existing.find((s) => s.sheet.typeId === c.id) ?? null : null;
  };
  return (
    <Modal title="Nouvelle fiche de maintenance" onClose={props.onClose}>
      <p class="card-text">{props.poste.name} · choisissez le type de fiche</p>
      <input class="input" type="search" aria-label="Rechercher un type de fiche" placeholder="Rechercher un type de fiche (BSP, lampes, Sy 0.018…)" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
      <Show when={!query().trim()}>
        <div role="radiogroup" aria-label="Famille" class="toolbar">
          <For each={FAMILIES}>
            {(f) => (
              <label class="check-row">
                <input type="radio" name={`${id}-famille`} checked={fam() === f.id} onChange={() => setFam(f.id)} /> {f.label} ({offered.filter((t) => t.famille === f.id).length})
              </label>
            )}
          </For>
        </div>
      </Show>
      <Show when={shown().length} fallback={<p class="card-note">{query().trim() ? `Aucun type de fiche ne correspond à « ${query().trim()} ».` : 'Aucun type de fiche de cette famille dans cette version.'}</p>}>
        <fieldset class="field">
          <legend class="field-label">Type de fiche</legend>
          <For each={shown()}>
            {(t) => (
              <label class="check-row">
                <input type="radio" name={`${id}-type`} checked={chosen()?.id === t.id} onChange={() => setChoice(t)} /> {t.label.replace(/\s*\([^)]*\)$/, '')}
              </label>
            )}
          </For>
        </fieldset>
      </Show>
      <Show when={chosen()}>
        {(c) => (
          <Show
            when={taken()}
            fallback={
              <>
                <p class="card-note">
                  {c().repere
                    ? `${c().repere!.label}, voie et PK se renseignent dans la fiche après sa création.`
                    : 'Les informations de la fiche se renseignent dans la fiche après sa création.'}
                </p>
                <DialogActions onConfirm={() => props.onCreate(c())}>Créer la fiche</DialogActions>
              </>
            }
          >
            {(s) => (
              <DialogActions
                actions={
                  <>
                    <p class="card-note">Ce poste a déjà sa fiche « {c().label} ».</p>
                    <Action onClick={() => props.onOpen(s())}>L’ouvrir</Action>
                  </>
                }
              />
            )}
          </Show>
        )}
      </Show>
    </Modal>
  );
}
