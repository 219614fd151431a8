import { defineConfig } from 'vitest/config';

// End-to-end tests: the real executable plus headless Chromium. One file at a
// time, generous timeouts (a cold Chromium start on a busy machine is slow).
export default defineConfig({
  test: {
    include: ['e2e/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    pool: 'forks',
    poolOptions: { forks: { singleFork: true } },
    testTimeout: 120_000,
    hookTimeout: 120_000,
    teardownTimeout: 30_000,
  },
});
