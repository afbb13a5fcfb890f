// The stories that the rules of `children.ts` run on purpose, one failing, one whose worker is killed, one that
// forgets its process: run by `children_rules.test.ts`, never by the suite itself (their names are not `*.test.ts`).
export default {
  testDir: '.',
  testMatch: '*.story.ts',
  reporter: 'list',
  workers: 1,
  retries: 0,
  timeout: 30_000,
};
