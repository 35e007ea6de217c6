// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) as the body of an async function after a
// page load. compositor_e2e.py puts the module binaries (window.__zentuCompositorWasm) and the
// bundled compositor harness in front of this text; the harness renders its table of frames with
// WebGL2 in this window and holds each against the CPU reference.
if (window.__zentuCompositorDone) return { again: true };
window.__zentuCompositorDone = true;
const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const h = window.__compositorE2E;
const out = {};
try {
  out.version = await h.ready({
    module: bytes(window.__zentuCompositorWasm.module),
    reference: bytes(window.__zentuCompositorWasm.reference),
  });
  out.table = h.runTable();
  out.featherKept = h.featherKept();
  out.uploads = await h.uploads();
  out.orientation = h.orientation();
  out.readBack = h.readBack();
  out.errors = h.errors();
  out.standalone = h.standalone();
  out.yuvUploads = h.yuvUploads();
  out.partialLayers = h.partialLayers();
  const clips = {};
  for (const [name, text] of Object.entries(window.__zentuCompositorClips || {})) clips[name] = bytes(text);
  out.decodedRoads = await h.decodedRoads(clips);
  if (window.__zentuCompositorBench) out.bench = h.benchmark(window.__zentuCompositorBench, window.__zentuCompositorBenchOnly || '');
  out.contextLoss = await h.contextLoss();
  out.onScreen = await h.leaveOnScreen();
} catch (error) {
  out.error = String((error && error.stack) || error);
}
return out;
