// Battery discharge tests of a project and the serial test bench. One method per command of the core.
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';

export type BatteryDoc = Record<string, unknown>;

export interface BatteryItem {
  id: string;
  revision: number;
  doc: BatteryDoc;
}

export const battery_api = {
  battery_test_list: (projectId: string) =>
    call<{ items: BatteryItem[]; unreadable: UnreadableRow[]; canEdit: boolean }>('battery_test_list', { projectId }),
  battery_test_save: (projectId: string, id: string | null, expectedRevision: number, doc: BatteryDoc, localOnly: boolean) =>
    call<BatteryItem>('battery_test_save', { projectId, id, expectedRevision, doc, localOnly }),
  battery_test_delete: (projectId: string, id: string, expectedRevision: number) =>
    call<unknown>('battery_test_delete', { projectId, id, expectedRevision }),
  battery_test_save_file: (projectId: string, bytes: number[], fileNameHint: string) =>
    call<string | null>('battery_test_save_file', { projectId, bytes, fileNameHint }),
  battery_ports: () => call<{ name: string }[]>('battery_ports'),
  battery_live_start: (port: string) => call<{ capture?: string } | null>('battery_live_start', { port }),
  battery_live_stop: () => call<unknown>('battery_live_stop'),
  battery_live_autosave: (name: string, content: string) => call<string | null>('battery_live_autosave', { name, content }),
  battery_live_quit: () => call<unknown>('battery_live_quit'),
};
