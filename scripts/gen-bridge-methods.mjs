#!/usr/bin/env node
// Writes the page's typed copy of the bridge method table (apps/desktop/src/bridge/bridge_methods.json),
// each row with the table's defaults filled in. Run it after changing the table; the engine's Vitest
// suite fails while the generated file and the table disagree.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const table = JSON.parse(readFileSync(join(root, 'apps/desktop/src/bridge/bridge_methods.json'), 'utf8'));
// The columns the page reads (the native waits bound how long the page lets a call wait for the person).
const COLUMNS = ['name', 'args', 'answer', 'access', 'project', 'front', 'fallback', 'readyMs', 'callMs', 'holdMs', 'nativeWait', 'routeWait'];
const rows = table.methods.map((row) => {
  const full = { ...table.defaults, project: null, routeWait: null, ...row };
  return Object.fromEntries(COLUMNS.map((column) => [column, full[column]]));
});
// Every bound but the table's own note.
const { about: _about, ...bounds } = table.inputBounds;
const union = (names) => names.map((name) => `'${name}'`).join(' | ');
const text = `// Generated from apps/desktop/src/bridge/bridge_methods.json by scripts/gen-bridge-methods.mjs. Do not edit.

/** Every bridge method an agent can call, in the order of the capabilities answer. */
export const BRIDGE_METHOD_NAMES = [
${rows.map((row) => `  '${row.name}',`).join('\n')}
] as const;

/** The name of a bridge method. */
export type BridgeMethodName = (typeof BRIDGE_METHOD_NAMES)[number];

/** One row of the table as the page reads it (the defaults filled in). */
export interface BridgeMethodRow {
  name: BridgeMethodName;
  args: 'none' | 'object' | 'path' | 'seconds';
  answer: 'result' | 'ok' | 'engine';
  access: 'read' | 'write';
  project: 'current' | 'choose' | null;
  front: 'storage' | 'editor';
  fallback: 'serves' | 'answers' | 'refuses';
  readyMs: number;
  /** How long the engine lets the method run before it answers the call as timed out. */
  callMs: number;
  holdMs: number;
  /** Seconds an MCP tool (or the desktop's workflow) waits for the call. */
  nativeWait: number;
  /** Seconds the method's own HTTP route waits for it; null when it has no route. */
  routeWait: number | null;
}

/** The rows of the table, in its order. */
export const BRIDGE_METHODS: readonly BridgeMethodRow[] = [
${rows.map((row) => `  ${JSON.stringify(row)},`).join('\n')}
];

/** The methods whose arguments are one record of named arguments (the table's args "object"). */
export type BridgeRecordArgsMethodName = ${union(rows.filter((row) => row.args === 'object').map((row) => row.name))};

/** The top-level members of the page's bridge object: top-level methods, namespaces and page members. */
export type BridgeTopMemberName = ${union([...new Set([...rows.map((row) => row.name), ...table.pageMembers].map((name) => name.split('.')[0]))])};

/** Members of the page's bridge object that agents do not reach. */
export const BRIDGE_PAGE_MEMBERS = ${JSON.stringify(table.pageMembers)} as const;

/** How long a call waits for the editor's own bridge when it is not there yet (the table's default). */
export const BRIDGE_HOLD_MS = ${table.defaults.holdMs};

/**
 * The most items a list in agents' arguments may hold, by the list's member name (\`otherLists\` for
 * any other list), the most captions and clips that may overlap at one moment (counting those already
 * on their tracks), the most clips one call may lay by looping one source, and the longest project name.
 */
export const BRIDGE_INPUT_BOUNDS = ${JSON.stringify(bounds, null, 2)} as const;
`;
writeFileSync(join(root, 'apps/web/src/editor/ai-editing/automation/bridge-methods.generated.ts'), text);
