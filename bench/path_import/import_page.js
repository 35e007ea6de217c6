// Run by the shell's test hook after a page load (see bench_path_import.py): authorizes the clip's
// folder, waits for the page's agent bridge and imports the clip by path, noting when each stage
// of the import began (milliseconds from the call). Then it imports the clip again as a picked
// file: the File the web view's file chooser gives the page, as the 导入 dialog does (named and
// typed as the dialog's would be), through the agent bridge's in-page file import, which runs the
// same processing and the same storage of the asset as the 导入 button.
if (window.__zentuBenchDone) return { again: true };
window.__zentuBenchDone = true;
const core = window.__ZENTU_SHELL__.core;
await core.invoke('authorize_media_folder', { path: window.__zentuBenchFolder });
for (let i = 0; i < 300 && !(window.zentuAI && window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready'); i += 1) {
  await new Promise((resolve) => setTimeout(resolve, 100));
}
// The bench takes the processes' level at rest in these seconds.
await new Promise((resolve) => setTimeout(resolve, 4000));
async function timedImport(item) {
  const started = performance.now();
  const stages = [];
  let last = '';
  const result = await window.zentuAI.importMedia({
    media: [item],
    options: {
      onProgress: (p) => {
        const stage = p.stage === 'fetching' && p.progress === 100 ? 'read' : p.stage;
        if (stage !== last) stages.push([stage, Math.round(performance.now() - started)]);
        last = stage;
      },
    },
  });
  stages.push(['done', Math.round(performance.now() - started)]);
  const first = result.imported[0] || {};
  return { stages, imported: result.imported.length, failed: result.failed, durationSeconds: first.durationSeconds, width: first.width, height: first.height, hasAudio: first.hasAudio };
}
const byPath = await timedImport({ id: 'big', name: 'big.mp4', tauriPath: window.__zentuBenchClip });
let picked = null;
if (typeof core.localMediaFile === 'function') {
  const { file } = await core.localMediaFile(window.__zentuBenchClip);
  picked = await timedImport({ id: 'picked', name: 'big.mp4', mimeType: 'video/mp4', file: new File([file], 'big.mp4', { type: 'video/mp4' }) });
}
return { ...byPath, picked };
