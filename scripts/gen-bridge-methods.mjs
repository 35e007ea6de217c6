#!/usr/bin/env node
// Writes the page's TypeScript union of bridge method names from the bridge method table
// (apps/desktop/src/bridge/bridge_methods.json). Run it after changing the table; the engine's
// Vitest suite fails while the generated file and the table disagree.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const table = JSON.parse(readFileSync(join(root, 'apps/desktop/src/bridge/bridge_methods.json'), 'utf8'));
const names = table.methods.map((row) => row.name);
const text = `// Generated from apps/desktop/src/bridge/bridge_methods.json by scripts/gen-bridge-methods.mjs. Do not edit.

/** Every bridge method an agent can call, in the order of the capabilities answer. */
export const BRIDGE_METHOD_NAMES = [
${names.map((name) => `  '${name}',`).join('\n')}
] as const;

/** The name of a bridge method. */
export type BridgeMethodName = (typeof BRIDGE_METHOD_NAMES)[number];
`;
writeFileSync(join(root, 'apps/web/src/editor/ai-editing/automation/bridge-methods.generated.ts'), text);
