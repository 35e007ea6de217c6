import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  test: {
    include: ['test/**/*.test.{ts,tsx,js,mjs}', 'src/**/*.test.{ts,tsx}'],
    environment: 'node',
    setupFiles: ['./test/setup.ts'],
    pool: 'threads',
    // A worker for every processor (Vitest's own default keeps one back, which leaves a two-core
    // machine one worker): a file spends much of its time importing and waiting.
    maxWorkers: availableParallelism(),
    // A test waits for the state it needs; these are only the points at which a state that never
    // comes counts as a failure, far above what a busy 2-core machine takes for one test.
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
