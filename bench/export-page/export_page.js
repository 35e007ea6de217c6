// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) as the body of an async function after a
// page load; export_page_bench.py puts `const COLLECTOR = 'http://…/';`, `const BLUR = {name,
// intensity} or null;` and `const PROBE = true or false;` in front, and reads what it posts to
// COLLECTOR.
// BLUR: once the bench's project of that name is stored with its clip and another project is open
// (so no save of the editor's can write over the record), the blur effect at that intensity goes
// onto every video clip of its stored record (the bench then opens it again), and
// {blurred: project id} is posted.
// PROBE: times the web view's calls an export makes on the page's thread, by kind, in buckets of
// wall-clock seconds (so the bench keeps those of the export alone), marks the export's stages,
// and posts them once the export's video encoder has flushed. Each wrapped call is timed from its
// call to its return (its settling too, for the ones that return promises: "… async" rows).
if (window.__exportPage) return { again: true };
window.__exportPage = true;
const post = (body) => fetch(COLLECTOR, { method: 'POST', body: JSON.stringify(body), mode: 'no-cors' });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const request = (r) => new Promise((resolve, reject) => { r.onsuccess = () => resolve(r.result); r.onerror = () => reject(r.error); });
if (BLUR) {
  void (async () => {
    for (;;) {
      const list = window.zentuAI && window.zentuAI.listProjects ? await window.zentuAI.listProjects() : [];
      const mine = (Array.isArray(list) ? list : []).find((p) => p.name === BLUR.name && p.durationSeconds > 0);
      const current = mine && window.zentuAI.getCurrentProject ? await window.zentuAI.getCurrentProject() : null;
      if (mine && current && current.id !== mine.id) {
        const db = await request(indexedDB.open('video-editor-projects'));
        const store = db.transaction('projects', 'readwrite').objectStore('projects');
        const record = await request(store.get(mine.id));
        for (const scene of record.scenes) {
          scene.tracks.main.elements = scene.tracks.main.elements.map((element) =>
            element.type !== 'video' ? element : { ...element, effects: [{ id: crypto.randomUUID(), type: 'blur', params: { intensity: BLUR.intensity }, enabled: true }] });
        }
        await request(store.put(record));
        db.close();
        await post({ blurred: mine.id });
        return;
      }
      await sleep(250);
    }
  })();
}
if (!PROBE) return 'no probe';
const probe = (window.__exportProbe = { sync: {}, async: {}, marks: {}, blocked: {} });
const now = () => performance.timeOrigin + performance.now();
const mark = (name) => {
  probe.marks[name] ??= now();
  probe.marks[`${name} (last)`] = now();
};
const add = (table, label, ms) => {
  const second = Math.floor(now() / 1000);
  const row = ((table[label] ??= {})[second] ??= { calls: 0, ms: 0 });
  row.calls += 1;
  row.ms += ms;
};
const wrap = (owner, name, label, { onCall, settled } = {}) => {
  const f = owner && owner[name];
  if (typeof f !== 'function') return;
  owner[name] = function (...args) {
    onCall?.(args);
    const start = performance.now();
    const result = f.apply(this, args);
    add(probe.sync, label, performance.now() - start);
    if (result && typeof result.then === 'function') {
      const done = () => {
        add(probe.async, `${label} async`, performance.now() - start);
        settled?.();
      };
      result.then(done, done);
    }
    return result;
  };
};
const gl = window.WebGL2RenderingContext && WebGL2RenderingContext.prototype;
for (const name of Object.getOwnPropertyNames(gl || {})) {
  const d = Object.getOwnPropertyDescriptor(gl, name);
  if (d && typeof d.value === 'function' && name !== 'constructor') wrap(gl, name, `gl.${name}`);
}
for (const [proto, prefix] of [[window.CanvasRenderingContext2D?.prototype, '2d'], [window.OffscreenCanvasRenderingContext2D?.prototype, 'offscreen2d']]) {
  for (const name of ['drawImage', 'getImageData', 'putImageData', 'fillText', 'strokeText', 'measureText']) wrap(proto, name, `${prefix}.${name}`);
}
wrap(window.VideoFrame?.prototype, 'copyTo', 'VideoFrame.copyTo');
wrap(window.VideoFrame?.prototype, 'close', 'VideoFrame.close');
wrap(window.VideoEncoder?.prototype, 'encode', 'VideoEncoder.encode', { onCall: () => mark('video encode') });
wrap(window.VideoEncoder?.prototype, 'configure', 'VideoEncoder.configure', { onCall: () => mark('video configure') });
wrap(window.VideoEncoder?.prototype, 'flush', 'VideoEncoder.flush', { settled: () => mark('video flushed') });
wrap(window.VideoDecoder?.prototype, 'decode', 'VideoDecoder.decode');
wrap(window.AudioEncoder?.prototype, 'encode', 'AudioEncoder.encode', { onCall: () => mark('audio encode') });
wrap(window.AudioEncoder?.prototype, 'flush', 'AudioEncoder.flush', { settled: () => mark('audio flushed') });
wrap(window.AudioDecoder?.prototype, 'decode', 'AudioDecoder.decode', { onCall: () => mark('audio decode') });
wrap(window.BaseAudioContext?.prototype, 'decodeAudioData', 'decodeAudioData', { onCall: () => mark('decodeAudioData') });
wrap(window.OfflineAudioContext?.prototype, 'startRendering', 'OfflineAudioContext.startRendering');
// The capture: a VideoFrame made from the compositor's canvas.
if (window.VideoFrame) {
  const Original = window.VideoFrame;
  window.VideoFrame = new Proxy(Original, {
    construct(target, args) {
      const start = performance.now();
      const made = Reflect.construct(target, args);
      const from = args[0] && args[0].constructor ? args[0].constructor.name : typeof args[0];
      add(probe.sync, `new VideoFrame(${from})`, performance.now() - start);
      return made;
    },
  });
}
// The page thread's busy time: a 5 ms timer's lateness (time it could not run), by second.
let last = performance.now();
const tick = () => {
  const at = performance.now();
  const second = Math.floor((performance.timeOrigin + at) / 1000);
  probe.blocked[second] = (probe.blocked[second] ?? 0) + Math.max(0, at - last - 5);
  last = at;
  setTimeout(tick, 5);
};
tick();
while (!probe.marks['video flushed']) await sleep(200);
await post({ probe });
return 'probe posted';
