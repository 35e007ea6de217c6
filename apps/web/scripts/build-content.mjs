// Generates the content the editor ships under public/: the font catalogue with its preview
// sprites, the country dataset and the flag SVGs. Run before `next build`; outputs are not committed.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildCountries } from './content/countries.mjs';
import { buildFontAtlas } from './content/font-atlas.mjs';

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const publicDir = join(webRoot, 'public');
const log = (line) => process.stdout.write(`build-content: ${line}\n`);

buildCountries({ publicDir, log });
await buildFontAtlas({ outDir: join(publicDir, 'fonts'), log });
