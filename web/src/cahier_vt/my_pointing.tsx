// "Mon pointage": the visa and function the person pointing signs with, and the picture of his signature
// kept under his visa ("Ajouter ma signature").
import { Show, createSignal, onMount } from 'solid-js';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { normalise_visa, restamp_visa, type CahierVt } from './model';
import type { OpenBook } from './book_session';
import { Action, DialogActions } from '../ui/dialog_actions';

const MAX_SIGNATURE_BYTES = 40_000;

export function MyPointing(props: { s: OpenBook; me: string }) {
  const [drawing, setDrawing] = createSignal(false);
  const book = () => props.s.book();
  const stored = () => book().signatures?.[props.s.visa()];
  return (
    <fieldset class="fieldset">
      <legend>Mon pointage</legend>
      <div class="field-row">
        <div class="field">
          <label class="field-label" for="vt-visa">Visa</label>
          <input
            id="vt-visa"
            class="input"
            maxLength={12}
            value={props.s.visa()}
            onInput={(e) => props.s.setVisa(normalise_visa(e.currentTarget.value))}
            onChange={() => {
              // What this user signed with a visa takes the new one.
              const next = restamp_visa(book(), props.me, props.s.visa());
              if (next !== book() && props.s.writable()) props.s.change(next);
            }}
          />
        </div>
        <div class="field">
          <label class="field-label" for="vt-function">Fonction</label>
          <input id="vt-function" class="input" maxLength={60} value={props.s.fn()} onInput={(e) => props.s.setFn(e.currentTarget.value)} />
        </div>
      </div>
      <Show when={props.s.writable() && props.s.visa().trim()}>
        <div class="toolbar">
          <Show when={stored()}>{(src) => <img src={src()} alt={`Signature ${props.s.visa()}`} height={40} />}</Show>
          <button type="button" class="button secondary" onClick={() => setDrawing(true)}>Ajouter ma signature</button>
        </div>
      </Show>
      <Show when={drawing()}>
        <SignaturePad
          onClose={() => setDrawing(false)}
          onSave={(png) => {
            const signatures: CahierVt['signatures'] = { ...(book().signatures ?? {}), [props.s.visa()]: png };
            props.s.change({ ...book(), signatures });
            setDrawing(false);
          }}
        />
      </Show>
    </fieldset>
  );
}

function SignaturePad(props: { onClose: () => void; onSave: (png: string) => void }) {
  let canvas!: HTMLCanvasElement;
  const [empty, setEmpty] = createSignal(true);
  const [error, setError] = createSignal('');
  let last: [number, number] | null = null;
  onMount(() => {
    const ctx = canvas.getContext('2d')!;
    ctx.lineWidth = 2;
    ctx.lineCap = 'round';
    ctx.strokeStyle = '#10243e';
  });
  const at = (e: PointerEvent): [number, number] => {
    const r = canvas.getBoundingClientRect();
    return [((e.clientX - r.left) * canvas.width) / r.width, ((e.clientY - r.top) * canvas.height) / r.height];
  };
  const save = () => {
    const png = canvas.toDataURL('image/png');
    if (png.length > MAX_SIGNATURE_BYTES) return setError('Signature trop détaillée : effacez-la et tracez-la plus simplement.');
    props.onSave(png);
  };
  return (
    <Modal title="Ajouter ma signature" onClose={props.onClose}>
      <canvas
        ref={canvas}
        width={360}
        height={120}
        class="signature-pad"
        aria-label="Zone de signature"
        onPointerDown={(e) => { last = at(e); canvas.setPointerCapture(e.pointerId); }}
        onPointerMove={(e) => {
          if (!last) return;
          const ctx = canvas.getContext('2d')!;
          const p = at(e);
          ctx.beginPath();
          ctx.moveTo(...last);
          ctx.lineTo(...p);
          ctx.stroke();
          last = p;
          setEmpty(false);
        }}
        onPointerUp={() => (last = null)}
      />
      <FieldError message={error()} />
      <DialogActions
        actions={
          <>
            <Action tone="secondary" onClick={() => { canvas.getContext('2d')!.clearRect(0, 0, canvas.width, canvas.height); setEmpty(true); setError(''); }}>Effacer</Action>
            <Action disabled={empty()} onClick={save}>Enregistrer la signature</Action>
          </>
        }
      />
    </Modal>
  );
}
