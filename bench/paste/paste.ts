// The paste benchmark's page-free side: an editor with n cues on one text track, all of them copied
// and pasted right after the last one, timed through the clipboard as Ctrl+V runs it, beside the
// track placement of the same n pieces alone. Bundled and run by bench.mjs.
import { readFileSync } from 'node:fs';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { effectsRegistry } from '@/model/effects/registry';
import { graphicsRegistry } from '@/model/graphics/registry';
import { registerFeatureKinds } from '@/model/params/feature-kinds';
import { buildTextElement } from '@/model/timeline/builders';
import { resolveTrackPlacement } from '@/model/timeline/placement';
import type { TextTrack, TimelineElement } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';

const S = 120000;

function editorWithCues(n: number): EditorCore {
  const editor = new EditorCore({
    services: { registerDefaults: () => registerFeatureKinds({ effects: effectsRegistry, graphics: graphicsRegistry }), storage: new MemoryProjectStorage() },
  });
  editor.project.createNewProject({ name: 'bench' });
  const cues = Array.from({ length: n }, (_, i) => ({ ...buildTextElement({ raw: { name: `c${i}`, duration: S }, startTime: i * S }), id: `c${i}` }) as TimelineElement);
  const track = deepFreeze({ id: 'cues', name: 'cues', type: 'text', hidden: false, elements: cues }) as unknown as TextTrack;
  const tracks = editor.scenes.getActiveScene().tracks;
  editor.timeline.updateTracks(deepFreeze({ ...tracks, overlay: [track] }));
  editor.command.clear();
  return editor;
}

/** Milliseconds of copying all n cues, of pasting them after the last, and of placing their n spans on the full track. */
function once(n: number): { copyMs: number; pasteMs: number; placeMs: number } {
  const editor = editorWithCues(n);
  const tracks = editor.scenes.getActiveScene().tracks;
  const spans = tracks.overlay[0].elements.map((e) => ({ startTime: e.startTime + n * S, duration: e.duration }));
  let t = performance.now();
  const placed = resolveTrackPlacement({ tracks, trackType: 'text', timeSpans: spans, strategy: { type: 'aboveSource', sourceTrackIndex: 0 } });
  const placeMs = performance.now() - t;
  if (placed?.kind !== 'existingTrack') throw new Error(`the cues were not placed on their own track: ${JSON.stringify(placed)}`);

  editor.selection.setSelectedElements({ elements: tracks.overlay[0].elements.map((e) => ({ trackId: 'cues', elementId: e.id })) });
  t = performance.now();
  if (!editor.clipboard.copy()) throw new Error('nothing copied');
  const copyMs = performance.now() - t;
  t = performance.now();
  if (!editor.clipboard.paste({ time: n * S })) throw new Error('nothing pasted');
  const pasteMs = performance.now() - t;
  const after = editor.scenes.getActiveScene().tracks;
  if (after.overlay.length !== 1 || after.overlay[0].elements.length !== 2 * n) throw new Error('the paste did not land after the cues on their track');
  return { copyMs, pasteMs, placeMs };
}

const [wasm, sizes, runs] = [process.argv[2], process.argv[3].split(',').map(Number), Number(process.argv[4] ?? 1)];
await loadVistrelModule({ wasmBinary: readFileSync(wasm) });
const result: Record<string, Array<ReturnType<typeof once>>> = {};
for (const n of sizes) result[n] = Array.from({ length: runs }, () => once(n));
process.stdout.write(`${JSON.stringify(result)}\n`);
