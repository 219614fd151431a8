import { defineConfig } from 'vitest/config';

// Unit tests of the page. They run under node; files that need a DOM ask for
// happy-dom with a `// @vitest-environment happy-dom` comment at the top.
export default defineConfig({
  test: {
    include: ['web/test/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30_000,
    restoreMocks: true,
    unstubGlobals: true,
  },
});
