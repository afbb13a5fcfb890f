// An annotated copy of a reserve photo: arrows, frames and texts drawn over it, kept as a photo of its own
// named "<name> (annoté).jpg" (the original stays as it was).
import { For, Show, createSignal, onMount } from 'solid-js';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { message_of } from '../bridge';
import { compress_photo } from './photos';

type Tool = 'arrow' | 'frame' | 'text';
interface Mark {
  tool: Tool;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  text?: string;
}

const INK = '#e53935';

/** The annotated copy's name: the picture's name without extension, then " (annoté).jpg". */
export function annotated_name(name: string): string {
  return `${name.replace(/\.[^.]*$/, '').replace(/ \(annoté\)$/, '')} (annoté).jpg`;
}

function draw(ctx: CanvasRenderingContext2D, image: HTMLImageElement, marks: Mark[]) {
  const { width, height } = ctx.canvas;
  ctx.drawImage(image, 0, 0, width, height);
  const w = Math.max(3, Math.round(Math.max(width, height) / 250));
  ctx.strokeStyle = INK;
  ctx.fillStyle = INK;
  ctx.lineWidth = w;
  ctx.lineCap = 'round';
  for (const m of marks) {
    if (m.tool === 'frame') ctx.strokeRect(Math.min(m.x1, m.x2), Math.min(m.y1, m.y2), Math.abs(m.x2 - m.x1), Math.abs(m.y2 - m.y1));
    if (m.tool === 'arrow') {
      const angle = Math.atan2(m.y2 - m.y1, m.x2 - m.x1);
      const head = w * 5;
      ctx.beginPath();
      ctx.moveTo(m.x1, m.y1);
      ctx.lineTo(m.x2, m.y2);
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(m.x2, m.y2);
      ctx.lineTo(m.x2 - head * Math.cos(angle - 0.45), m.y2 - head * Math.sin(angle - 0.45));
      ctx.lineTo(m.x2 - head * Math.cos(angle + 0.45), m.y2 - head * Math.sin(angle + 0.45));
      ctx.closePath();
      ctx.fill();
    }
    if (m.tool === 'text' && m.text) {
      ctx.font = `bold ${w * 8}px sans-serif`;
      ctx.lineWidth = w;
      ctx.strokeStyle = '#ffffff';
      ctx.strokeText(m.text, m.x1, m.y1);
      ctx.fillText(m.text, m.x1, m.y1);
      ctx.strokeStyle = INK;
    }
  }
}

export function PhotoAnnotator(props: { source: string; name: string; onClose: () => void; onSave: (name: string, bytes: Uint8Array) => Promise<void> }) {
  let canvas!: HTMLCanvasElement;
  const image = new Image();
  const [tool, setTool] = createSignal<Tool>('arrow');
  const [marks, setMarks] = createSignal<Mark[]>([]);
  const [text, setText] = createSignal('');
  const [error, setError] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  let start: [number, number] | null = null;
  const redraw = (extra?: Mark) => draw(canvas.getContext('2d')!, image, extra ? [...marks(), extra] : marks());
  onMount(() => {
    image.onload = () => {
      const scale = Math.min(1, 2048 / Math.max(image.naturalWidth, image.naturalHeight));
      canvas.width = Math.max(1, Math.round(image.naturalWidth * scale));
      canvas.height = Math.max(1, Math.round(image.naturalHeight * scale));
      redraw();
    };
    image.onerror = () => setError('Photo illisible : elle ne peut pas être annotée.');
    image.src = props.source;
  });
  const at = (e: PointerEvent): [number, number] => {
    const r = canvas.getBoundingClientRect();
    return [((e.clientX - r.left) * canvas.width) / r.width, ((e.clientY - r.top) * canvas.height) / r.height];
  };
  const mark = (end: [number, number]): Mark => ({ tool: tool(), x1: start![0], y1: start![1], x2: end[0], y2: end[1], text: text().trim() });
  const save = async () => {
    setBusy(true);
    setError('');
    try {
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.85));
      if (!blob) throw { message: 'Photo illisible : elle ne peut pas être annotée.' };
      const name = annotated_name(props.name);
      await props.onSave(name, await compress_photo(new File([blob], name, { type: 'image/jpeg' })));
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title={`Annoter « ${props.name} »`} onClose={props.onClose} busy={busy()} wide>
      <div class="form-stack vt-form">
        <div class="toolbar" role="group" aria-label="Outil">
          <For each={[['arrow', 'Flèche'], ['frame', 'Cadre'], ['text', 'Texte']] as [Tool, string][]}>
            {([k, label]) => (
              <button type="button" class="button" classList={{ primary: tool() === k, secondary: tool() !== k }} aria-pressed={tool() === k} onClick={() => setTool(k)}>{label}</button>
            )}
          </For>
          <Show when={tool() === 'text'}>
            <label class="visually-hidden" for="vt-annotate-text">Texte à placer</label>
            <input id="vt-annotate-text" class="input" maxLength={60} placeholder="Texte à placer" value={text()} onInput={(e) => setText(e.currentTarget.value)} />
          </Show>
          <button type="button" class="button secondary" disabled={marks().length === 0} onClick={() => { setMarks(marks().slice(0, -1)); redraw(); }}>Annuler le dernier tracé</button>
        </div>
        <canvas
          ref={canvas}
          class="signature-pad vt-annotate"
          aria-label={`Photo « ${props.name} » à annoter`}
          onPointerDown={(e) => {
            start = at(e);
            canvas.setPointerCapture(e.pointerId);
            if (tool() === 'text' && text().trim()) {
              setMarks([...marks(), mark(start)]);
              start = null;
              redraw();
            }
          }}
          onPointerMove={(e) => start && tool() !== 'text' && redraw(mark(at(e)))}
          onPointerUp={(e) => {
            if (start && tool() !== 'text') setMarks([...marks(), mark(at(e))]);
            start = null;
            redraw();
          }}
        />
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} onConfirm={() => void save()} busy={busy()} disabled={marks().length === 0}>
          Enregistrer la copie annotée
        </DialogActions>
      </div>
    </Modal>
  );
}
