// The vite settings a bundle of the editor's own sources takes outside the export's own build
// (the transcription worker, the early agent bridge): no config file and no public folder, the
// `@/` alias for src/, the libraries' production code, minified ES2022 in an emptied `outDir`.
// `build` adds to or overrides the build settings.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');

export function sourceBundle(build) {
  return {
    configFile: false,
    logLevel: 'warn',
    publicDir: false,
    resolve: { alias: { '@': join(webRoot, 'src') } },
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    build: { emptyOutDir: true, minify: true, target: 'es2022', copyPublicDir: false, ...build },
  };
}
