// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) after each finished page load, as the
// body of an async function; the shell prints the returned value on stderr.
const out = { url: location.href, readyState: document.readyState, elements: document.getElementsByTagName('*').length };
const shell = window.__ZENTU_SHELL__;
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
return out;
