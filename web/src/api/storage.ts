// The storage of this workstation.
import { call } from '../bridge';

export interface StorageItem {
  id: string;
  label: string;
  hint: string;
  bytes: number;
  cleanable: number;
}

export interface StorageUsage {
  total: number;
  items: StorageItem[];
  cleanable: number;
  backups: number;
  freed?: number;
}

export const storage_api = {
  storage_usage: () => call<StorageUsage>('storage_usage'),
  storage_clean: () => call<StorageUsage>('storage_clean'),
};
