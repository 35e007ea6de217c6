// The floors check: the editor's own src/ has no upward import, and a planted one is caught.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
// @ts-expect-error plain script without type declarations
import { upwardImports } from '../scripts/check-floors.mjs';

function plant(files: Record<string, string>): string {
  const root = mkdtempSync(join(tmpdir(), 'floors-'));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(root, path, '..'), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

describe('floors', () => {
  it('finds no upward import in src/', () => {
    expect(upwardImports()).toEqual([]);
  });

  it('catches upward imports by alias, relative path and mock, and stray folders', () => {
    const root = plant({
      'model/a.ts': "import { b } from '@/ui/b';\nimport type { C } from '../editor/c';\nvi.mock('@/app/page');\nimport { d } from '@/base/d';\n",
      'ui/b.ts': "import { a } from '@/model/a';\n",
      'editor/c.ts': '',
      'base/d.ts': '',
      'app/page.tsx': '',
      'misc/e.ts': '',
    });
    const problems: string[] = upwardImports(root);
    expect(problems).toEqual([
      'src/misc/ is not one of the floors base, model, render, editor, ui, app',
      "model/a.ts (model) imports @/ui/b (ui)",
      "model/a.ts (model) imports ../editor/c (editor)",
      "model/a.ts (model) imports @/app/page (app)",
    ]);
  });
});
