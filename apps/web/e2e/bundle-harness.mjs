// Bundles one browser harness (e2e/harnesses/NAME.ts) into a single classic script for pages that
// cannot load modules from a test server — the desktop window's test hook runs it as page script.
// usage: node e2e/bundle-harness.mjs NAME OUT.js
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const [name, out] = process.argv.slice(2);
if (!name || !out) {
  console.error('usage: node e2e/bundle-harness.mjs NAME OUT.js');
  process.exit(2);
}
const webDir = resolve(fileURLToPath(new URL('..', import.meta.url)));
const dir = mkdtempSync(join(tmpdir(), 'zentu-harness-'));
try {
  await build({
    configFile: false,
    logLevel: 'warn',
    resolve: { alias: { '@': join(webDir, 'src') } },
    // A classic script has no import.meta; the harness hands the module binaries over instead.
    define: { 'process.env.NODE_ENV': JSON.stringify('production'), 'import.meta.url': JSON.stringify('about:blank') },
    build: {
      outDir: dir,
      emptyOutDir: true,
      minify: false,
      assetsInlineLimit: 0,
      lib: { entry: join(webDir, 'e2e', 'harnesses', `${name}.ts`), formats: ['iife'], name: '__harness', fileName: () => 'harness.js' },
    },
  });
  writeFileSync(resolve(out), readFileSync(join(dir, 'harness.js')));
} finally {
  rmSync(dir, { recursive: true, force: true });
}
