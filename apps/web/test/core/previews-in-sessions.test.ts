// The check that nothing shows an uncommitted change of the project except through a preview
// session: the managers keep no preview writer, and no code of the page writes around the sessions
// (a preview writer, a raw write of a scene's tracks outside the editor's commands and managers, a
// write that leaves no undo step from the interface). A planted tree shows the scan catches each.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, sep } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ProjectManager } from '@/editor/managers/project-manager';
import { TimelineManager } from '@/editor/managers/timeline-manager';

const SRC = join(__dirname, '../../src');

/** What writes around the sessions, and where it may stand (a path under src/, '/' separated). */
const RULES: Array<{ what: string; pattern: RegExp; allowedIn?: (path: string) => boolean }> = [
  { what: 'a timeline preview writer', pattern: /\.(previewElements|commitPreview|discardPreview)\(/ },
  { what: "a raw write of a scene's tracks", pattern: /\b(scenes\.updateSceneTracks|timeline\.updateTracks)\(/, allowedIn: (path) => path.startsWith('editor/') },
  { what: 'a write without an undo step', pattern: /pushHistory:\s*false/, allowedIn: (path) => !path.startsWith('ui/') },
];

function sources(root: string): string[] {
  return readdirSync(root, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && /\.(ts|tsx)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name))
    .map((e) => relative(root, join(e.parentPath, e.name)).split(sep).join('/'))
    .sort();
}

/** Each file under `root` with what it writes around the sessions ("path: what"). */
function writesAroundSessions(root: string): string[] {
  const found: string[] = [];
  for (const path of sources(root)) {
    const text = readFileSync(join(root, path), 'utf8');
    for (const rule of RULES) if (rule.pattern.test(text) && !rule.allowedIn?.(path)) found.push(`${path}: ${rule.what}`);
  }
  return found;
}

const previewMembers = (prototype: object) => Object.getOwnPropertyNames(prototype).filter((name) => /preview/i.test(name)).sort();

describe('previews only through sessions', () => {
  it('the timeline and project managers only read what the sessions show, or say that it changed', () => {
    expect(previewMembers(TimelineManager.prototype)).toEqual(['getPreviewTracks', 'isPreviewActive', 'previewChanged']);
    expect(previewMembers(ProjectManager.prototype)).toEqual(['getPreviewSettings', 'previewChanged']);
  });

  it('no code of the page writes around the sessions, beyond the known exceptions, each still needed', () => {
    expect(writesAroundSessions(SRC)).toEqual([]);
  });

  it('the scan finds each kind of write where it may not stand, and leaves tests and the editor its own', () => {
    const root = mkdtempSync(join(tmpdir(), 'previews-'));
    const files: Record<string, string> = {
      'ui/a.tsx': 'editor.timeline.previewElements({ updates });',
      'ui/b.ts': 'editor.timeline.commitPreview();\n',
      'render/c.ts': 'x.discardPreview();',
      'ui/d.ts': 'editor.scenes.updateSceneTracks({ tracks });',
      'model/e.ts': 'editor.timeline.updateTracks(tracks);',
      'ui/f.tsx': "editor.project.updateSettings({ settings, pushHistory:  false });",
      'editor/managers/g.ts': 'this.editor.scenes.updateSceneTracks({ tracks }); updateElements({ updates, pushHistory: false });',
      'ui/h.test.ts': 'editor.scenes.updateSceneTracks({ tracks }); editor.timeline.previewElements({});',
      'ui/i.ts': 'editor.timeline.getPreviewTracks(); editor.interaction.openSession();',
    };
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(join(root, path, '..'), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    expect(writesAroundSessions(root)).toEqual([
      'model/e.ts: a raw write of a scene\'s tracks',
      'render/c.ts: a timeline preview writer',
      'ui/a.tsx: a timeline preview writer',
      'ui/b.ts: a timeline preview writer',
      "ui/d.ts: a raw write of a scene's tracks",
      'ui/f.tsx: a write without an undo step',
    ]);
  });
});
