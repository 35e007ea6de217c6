// A frame renderer whose code loads at its first use, so that the pages that start with the editor
// (the projects page) do not load the render pipeline, the exporter and the compositor.
import type { FrameRenderer } from '../lifecycle';
import type { ExportJob } from '../lifecycle/renderer-actions';

/**
 * `load` runs at the first call, and again at the next call after a failed load; an export
 * cancelled before the code has loaded starts nothing.
 */
export function deferredFrameRenderer(load: () => Promise<FrameRenderer>): FrameRenderer {
  let loaded: Promise<FrameRenderer> | null = null;
  const renderer = () =>
    (loaded ??= load().catch((error: unknown) => {
      loaded = null;
      throw error;
    }));
  return {
    renderStill: async (args) => (await renderer()).renderStill(args),
    mixAudio: async () => (await renderer()).mixAudio(),
    startExport(args): ExportJob {
      let job: ExportJob | null = null;
      let cancelled = false;
      const result = renderer().then((real) => {
        if (cancelled) return null;
        job = real.startExport(args);
        return job.result;
      });
      return {
        result,
        cancel() {
          cancelled = true;
          job?.cancel();
        },
      };
    },
  };
}
