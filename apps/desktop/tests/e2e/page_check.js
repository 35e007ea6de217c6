// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) after each finished page load, as the
// body of an async function; the shell prints the returned value on stderr.
// Bridge calls announce themselves to the page as the event zentu-mcp-call.
const bridgeEvent = new Promise((resolve) => {
  window.addEventListener('zentu-mcp-call', (e) => resolve(e.detail), { once: true });
  setTimeout(() => resolve(null), window.__zentuE2eHttpPort ? 20000 : 0);
});
if (window.__zentuE2eHttpPort) {
  // Queues a bridge call through the HTTP API; its answer does not matter here.
  fetch(`http://127.0.0.1:${window.__zentuE2eHttpPort}/api/projects`).catch(() => {});
}
const within = (p, ms) => Promise.race([p, new Promise((resolve) => setTimeout(() => resolve('timeout'), ms))]);
const out = { url: location.href, readyState: document.readyState, elements: document.getElementsByTagName('*').length };
const shell = window.__ZENTU_SHELL__;
// The editor's early agent bridge ran at the start of this document (the shell's start script).
out.earlyBridge = typeof window.__ZENTU_AI_BRIDGE_FRONT__ === 'object' && window.__ZENTU_AI_BRIDGE_FRONT__ !== null;
out.hasInvoke = !!(shell && shell.core && typeof shell.core.invoke === 'function');
out.hasDialogOpen = !!(shell && shell.dialog && typeof shell.dialog.open === 'function');
try {
  out.permitted = await shell.core.invoke('desktop_info', {});
} catch (e) {
  out.permittedError = String(e);
}
for (const [key, cmd] of [['refused', 'bridge_status'], ['refusedSave', 'plugin:dialog|save']]) {
  try {
    await shell.core.invoke(cmd, {});
    out[key] = { resolved: true };
  } catch (e) {
    out[key] = { resolved: false, type: typeof e, text: e };
  }
}
// What the editor needs of the web view: WebCodecs (after the warm-up), the origin-private file
// system, storage estimate, Web Audio that resumes, WebGL2.
out.features = {};
try {
  const r = await within(VideoEncoder.isConfigSupported({ codec: 'avc1.42001f', width: 640, height: 360, bitrate: 1000000, framerate: 30 }), 8000);
  out.features.h264Encode = r === 'timeout' ? r : !!r.supported;
} catch (e) {
  out.features.h264Encode = String(e);
}
try {
  const root = await within(navigator.storage.getDirectory(), 5000);
  out.features.opfs = root !== 'timeout' && typeof root.getFileHandle === 'function';
} catch (e) {
  out.features.opfs = String(e);
}
try {
  const est = await within(navigator.storage.estimate(), 5000);
  out.features.estimate = typeof est === 'object' && typeof est.quota === 'number';
} catch (e) {
  out.features.estimate = String(e);
}
try {
  const ctx = new AudioContext();
  out.features.audio = await within(ctx.resume().then(() => ctx.state), 5000);
  await ctx.close();
} catch (e) {
  out.features.audio = String(e);
}
out.features.webgl2 = !!document.createElement('canvas').getContext('webgl2');
if (window.__zentuE2eDialogDir) {
  // The native open dialog, answered by the test through the X server.
  try {
    out.dialog = await within(shell.dialog.open({ directory: true, title: 'E2E 打开文件夹', defaultPath: window.__zentuE2eDialogDir }), 30000);
  } catch (e) {
    out.dialog = { error: String(e) };
  }
}
const db = await new Promise((resolve, reject) => {
  const req = indexedDB.open('zentu-e2e', 1);
  req.onupgradeneeded = () => req.result.createObjectStore('kv');
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => reject(req.error);
});
out.previous = await new Promise((resolve) => {
  const req = db.transaction('kv', 'readonly').objectStore('kv').get('marker');
  req.onsuccess = () => resolve(req.result === undefined ? null : req.result);
  req.onerror = () => resolve(null);
});
await new Promise((resolve, reject) => {
  const tx = db.transaction('kv', 'readwrite');
  tx.objectStore('kv').put(window.__zentuE2eMarker || 'written', 'marker');
  tx.oncomplete = () => resolve();
  tx.onerror = () => reject(tx.error);
});
db.close();
out.bridgeEvent = await bridgeEvent;
if (window.__zentuE2eHttpPort) {
  // A download lands in the user's download folder.
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['zentu-download'], { type: 'application/octet-stream' }));
  a.download = 'e2e-note.txt';
  document.body.appendChild(a);
  const landed = new Promise((resolve) => {
    for (const name of ['zentu-download-saved', 'zentu-download-failed']) window.addEventListener(name, resolve, { once: true });
  });
  a.click();
  // A navigation started meanwhile would cancel the download's own.
  await within(landed, 20000);
  // Another site never replaces the app in the view.
  // (A port the web view allows: it never asks about one it blocks, such as 9.)
  location.assign('https://example.invalid/e2e-navigate');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  out.afterNavigation = location.href;
}
return out;
