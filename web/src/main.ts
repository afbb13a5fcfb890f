// Placeholder page until the real interface lands: shows the core's answer to `bootstrap`.
import { call, inShell } from './bridge';

const root = document.getElementById('root')!;

function show(status: 'ok' | 'error', title: string, body: unknown) {
  root.replaceChildren();
  const h1 = document.createElement('h1');
  h1.textContent = 'Quentrovia Studio';
  const p = document.createElement('p');
  p.className = 'front';
  p.textContent = inShell() ? 'Application de bureau' : 'Navigateur (serve)';
  const h2 = document.createElement('h2');
  h2.textContent = title;
  const pre = document.createElement('pre');
  pre.id = 'bootstrap';
  pre.dataset.status = status;
  pre.textContent = JSON.stringify(body, null, 2);
  root.append(h1, p, h2, pre);
}

call('bootstrap')
  .then((answer) => show('ok', 'Réponse de bootstrap', answer))
  .catch((failure: unknown) => show('error', 'bootstrap a répondu par une erreur', failure));
