// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) after a page load: waits until the agent
// import of window.__zentuChunkClip (driven over HTTP by chunked_import_e2e.py) has stored its
// asset, then reports where and which bytes were stored and, read straight through the shell
// command, one byte range of the source file; what the shell's file hand-over refuses; and what
// the shell's local-media address answers: a byte range, a refusal outside the authorized folders
// and a refusal without the page's token.
if (window.__zentuChunkDone) return { again: true };
window.__zentuChunkDone = true;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const deadline = Date.now() + 170000;
let found = null;
while (!found && Date.now() < deadline) {
  try {
    const snapshot = window.zentuAI && window.zentuAI.getProjectSnapshot();
    const media = snapshot && snapshot.media.find((m) => m.name === window.__zentuChunkName);
    if (media) found = { projectId: snapshot.project.id, mediaId: media.id, sizeBytes: media.sizeBytes };
  } catch (error) {
    // no project yet
  }
  if (!found) await sleep(250);
}
if (!found) return { error: 'the imported asset never appeared' };
// The bytes are in the project's file-system folder (streamed through the page) or in its
// IndexedDB store (copied from disk by the storage process).
async function storedInDatabase() {
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('media-files-' + found.projectId + '-fallback');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  try {
    if (!db.objectStoreNames.contains('files')) return null;
    const record = await new Promise((resolve, reject) => {
      const get = db.transaction('files').objectStore('files').get(found.mediaId);
      get.onsuccess = () => resolve(get.result);
      get.onerror = () => reject(get.error);
    });
    return record ? record.file : null;
  } finally {
    db.close();
  }
}
let file = null;
let road = null;
for (; !file && Date.now() < deadline; await sleep(250)) {
  try {
    file = await storedInDatabase();
    road = 'database';
    if (!file) {
      const root = await navigator.storage.getDirectory();
      const dir = await root.getDirectoryHandle('media-files-' + found.projectId);
      file = await (await dir.getFileHandle(found.mediaId)).getFile();
      road = 'file system';
    }
    if (file.size !== found.sizeBytes) file = null; // still being written
  } catch (error) {
    file = null;
  }
}
if (!file) return { ...found, error: 'the stored file was never found' };
const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await file.arrayBuffer()));
const sha256 = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
const range = await window.__ZENTU_SHELL__.core.invoke('read_media_file_base64', {
  path: window.__zentuChunkClip,
  offset: window.__zentuChunkRangeOffset,
  length: 12,
});
const core = window.__ZENTU_SHELL__.core;
const at = window.__zentuChunkRangeOffset;
const ranged = await fetch(core.localMediaUrl(window.__zentuChunkClip), { headers: { Range: `bytes=${at}-${at + 11}` } });
const rangedBytes = new Uint8Array(await ranged.arrayBuffer());
const outside = await fetch(core.localMediaUrl(window.__zentuChunkOutside));
const tokenless = await fetch(core.localMediaUrl(window.__zentuChunkClip).replace(/token=[^&]*/, 'token=guess'));
// The shell hands the page no file outside the authorized folders, nor one reached through a link
// that leads out of them, and leaves no input of the page behind.
const refusedPick = async (path) => core.localMediaFile(path).then(() => 'handed over', (error) => String(error && error.message ? error.message : error));
const picks = {
  outside: await refusedPick(window.__zentuChunkOutside),
  link: await refusedPick(window.__zentuChunkLink),
  inputsLeft: document.querySelectorAll('input[data-zentu-media-pick]').length,
  // A caller without the shell's token is refused before the file is looked at.
  tokenless: JSON.parse(
    await window.webkit.messageHandlers.zentuShell.postMessage(
      JSON.stringify({ token: 'guess', cmd: 'open_local_media_file', args: { path: window.__zentuChunkClip, pick: 'p1' } }),
    ),
  ),
};
const served = {
  status: ranged.status,
  contentRange: ranged.headers.get('content-range'),
  base64: btoa(String.fromCharCode(...rangedBytes)),
  outside: [outside.status, await outside.text()],
  tokenless: tokenless.status,
};
return { ...found, road, picks, served, storedSize: file.size, sha256, range: { offset: range.offset, length: range.length, size: range.size, base64: range.base64 } };
