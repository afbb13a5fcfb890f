// The page's source files, for the rule tests that read the code itself.
import { readdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';

export const PAGE_SOURCE = resolve(__dirname, '../../../web/src');

/** Every file below the page's sources whose path `keep` accepts, as absolute paths. */
export function page_files(keep: (path: string) => boolean): string[] {
  const files: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (keep(path)) files.push(path);
    }
  };
  walk(PAGE_SOURCE);
  return files;
}
