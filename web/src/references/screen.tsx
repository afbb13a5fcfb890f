// The area "Référentiels": the local library of reference documents (notices, editions, files, links,
// classification, usages) with its catalogue editor for managers, the full-text search in the indexed PDF
// pages, and the exchange with the official library of the documentary server. Each tab and each dialog is a
// file of this folder.
import { Match, Switch, createSignal, createUniqueId, onMount } from 'solid-js';
import { references_api, type Library } from '../api/references';
import { message_of } from '../bridge';
import { NOT_DONE, type Run } from './failures';
import { BUS, emit } from '../events';
import { PageHeader } from '../ui/page_header';
import { Catalogue } from './catalogue';
import { Official } from './official';
import '../library.css';
import { FieldError, Notice as StatusNotice } from '../ui/alerts';
import { Tabs } from '../ui/tabs';

export function ReferencesScreen() {
  const id = createUniqueId();
  const [tab, setTab] = createSignal<'catalogue' | 'official'>('catalogue');
  const [library, setLibrary] = createSignal<Library | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  const reload = async () => {
    try {
      setLibrary(await references_api.reference_library());
      setError(null);
    } catch (failure) {
      setLibrary((l) => l ?? { documents: [], categories: [], canManage: false });
      setError(message_of(failure));
    }
  };
  onMount(() => void reload());
  // An action answers NOT_DONE when the user stopped it at a question: nothing was done, nothing is told.
  const run: Run = async (f, done) => {
    try {
      if ((await f()) === NOT_DONE) return false;
      setNotice(done ?? null);
      setError(null);
      await reload();
      // The other screens that read the library (the NS1 catalogue's sources) read it again.
      emit(BUS.referencesChanged);
      return true;
    } catch (failure) {
      // The line of an earlier success is no longer what the screen has to say.
      setNotice(null);
      setError(message_of(failure));
      return false;
    }
  };
  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title="Référentiels" subtitle="Bibliothèque des documents de référence, de leurs éditions et de leurs PDF." />
      <Tabs
        label="Espaces des référentiels"
        tabs={[{ id: 'catalogue' as const, label: 'Catalogue' }, { id: 'official' as const, label: 'Bibliothèque officielle' }]}
        selected={tab()}
        onSelect={(t) => {
          setTab(t);
          // The official library may have brought or removed notices meanwhile.
          if (t === 'catalogue') void reload();
        }}
      />
      <FieldError message={error()} />
      <StatusNotice message={notice()} />
      <Switch>
        <Match when={tab() === 'catalogue'}>
          <Catalogue library={library()} run={run} setNotice={setNotice} />
        </Match>
        <Match when={tab() === 'official'}>
          <Official />
        </Match>
      </Switch>
    </section>
  );
}
