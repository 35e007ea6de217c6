// Run by the shell's test hook after a page load, behind picture_probe.js and the constants
// PROJECT_NAME, CLIP_SECONDS, SEEKS (times in seconds), PLAY_SECONDS and SETTLED. On the projects page it waits for the
// agent's project, opens it with a click on its card and then, in the same document, watches the
// preview on every display refresh while the conductor selects the clip on the timeline, seeks to
// each of SEEKS by typing into the timecode beside the play button, types the clip's opacity in its
// blend tab (the project's card picture, rendered at its start, is stored meanwhile), and plays and
// pauses with Space. Each step lets the picture show, undimmed, only frames its playhead has been
// at since it began; the report has every refresh that showed anything else (another time's
// picture, or black), how long a paused playhead stood over a picture of another frame without the
// loading state (`unmarkedMs`), and how long each step took to show its own picture.
if (window.__previewPage) return { again: true };
window.__previewPage = true;
localStorage.setItem('hasSeenOnboarding', 'true');
if (!location.pathname.startsWith('/projects')) return { again: true, reason: location.pathname };

// The agent's project, once its clip is on the timeline.
const project = await (async () => {
  const end = performance.now() + 120000;
  while (performance.now() < end) {
    const list = window.zentuAI && window.zentuAI.listProjects ? await window.zentuAI.listProjects() : [];
    const mine = (Array.isArray(list) ? list : []).find((p) => p.name === PROJECT_NAME && p.durationSeconds >= CLIP_SECONDS);
    if (mine) return mine;
    await sleep(200);
  }
  throw new Error('the agent never made the project');
})();
const storedThumbnail = () =>
  new Promise((resolve, reject) => {
    const open = indexedDB.open('video-editor-projects');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const get = db.transaction('projects', 'readonly').objectStore('projects').get(project.id);
      get.onsuccess = () => {
        db.close();
        resolve(get.result && get.result.metadata ? get.result.metadata.thumbnail ?? null : null);
      };
      get.onerror = () => reject(get.error);
    };
  });

// While playing, and at a pause, a picture may be as far either side of the playhead as the
// preview renders ahead of it (300 ms).
const AHEAD = Math.ceil(0.3 * FPS);
const steps = [];
const step = (name, slack = 0) => steps.push({ name, from: samples.length, at: performance.now(), slack });

const card = await until(() => document.querySelector(`[data-project-id="${project.id}"] a`), 60000, 'the project card');
// With SETTLED, the click waits for the page to have opened its standby project for agents.
if (SETTLED) await window.zentuAI.getCurrentProject();
// The window is found and focused before any step is timed.
await talk('focus');
const stopSampling = startSampling();
await sleep(100);
step('open');
await clickOn(card);
await until(() => location.pathname.startsWith('/editor'), 30000, 'the editor');
await until(latestRight, 60000, 'the first picture');

// The clip selected with a click on the timeline (its blend tab is needed below).
step('select');
await clickOn(await until(() => document.querySelector('[data-timeline-element]'), 10000, 'the clip on the timeline'));
const blendTab = await until(() => document.querySelector('[data-panel="properties"] button[role="tab"][aria-label="混合"]'), 10000, 'the blend tab');
await until(latestRight, 60000, 'the picture after the click');

const two = (n) => String(n).padStart(2, '0');
for (const seconds of SEEKS) {
  const target = Math.round(seconds * FPS);
  const timecode = await until(() => document.querySelector('[data-testid="preview-toolbar"] button[title="Click to edit time"]'), 10000, 'the timecode');
  await clickOn(timecode);
  await until(() => document.activeElement && document.activeElement.tagName === 'INPUT', 10000, 'the timecode field');
  await talk('type', { text: `${two(Math.floor(target / FPS / 3600))}:${two(Math.floor(target / FPS / 60) % 60)}:${two(Math.floor(target / FPS) % 60)}:${two(target % FPS)}` });
  step(`seek to ${seconds} s`);
  await talk('key', { keys: ['Return'] });
  await until(() => latestRight() && samples[samples.length - 1].playhead === target, 60000, `the picture at ${seconds} s`);
}

// The clip's opacity typed in its blend tab, so that the card picture changes and is stored again.
step('edit');
const thumbnailBefore = await storedThumbnail();
await clickOn(blendTab);
await clickOn(await until(() => document.querySelector('[data-panel="properties"] input[aria-label="不透明度"]'), 10000, 'the opacity field'));
await talk('key', { keys: ['ctrl+a'] });
// Typed so that no prefix previews a dark picture (the field previews as it is typed).
await talk('type', { text: '1-0.1' });
await talk('key', { keys: ['Return'] });
let edited = false;
for (const end = performance.now() + 60000; !edited && performance.now() < end; await sleep(100)) edited = (await storedThumbnail()) !== thumbnailBefore;
await until(latestRight, 60000, 'the picture after the edit');

// Space plays (the picture follows the clock) and pauses (the picture stays).
const viewport = document.querySelector('[data-testid="preview-viewport"]').getBoundingClientRect();
await talk('click', { x: viewport.left + 4, y: viewport.top + 4 });
step('play', AHEAD);
const playFrom = samples.length;
await talk('key', { keys: ['space'] });
await until(() => samples.slice(playFrom).some((s) => s.playing), 20000, 'playing');
const startFrame = samples[playFrom].playhead;
const shownWhilePlaying = () => new Set(samples.slice(playFrom).filter((s) => s.playing && s.picture.kind === 'frame').map((s) => s.picture.frame)).size;
await until(() => samples[samples.length - 1].playhead >= startFrame + PLAY_SECONDS * FPS && shownWhilePlaying() >= 3, 60000, 'the picture following the clock');
step('pause', AHEAD);
await talk('key', { keys: ['space'] });
await until(() => !samples[samples.length - 1].playing, 20000, 'paused');
await until(latestRight, 60000, 'the paused picture');
await sleep(200);
stopSampling();

const wrong = [];
const report = steps.map((at, n) => {
  const end = n + 1 < steps.length ? steps[n + 1].from : samples.length;
  // A step starts from what the one before it left on screen.
  let lo = at.from > 0 ? samples[at.from - 1].playhead : 0;
  let hi = lo;
  let wrongMs = 0;
  let blackMs = 0;
  let unmarkedMs = 0;
  let rightAt = null;
  const final = samples[end - 1].playhead;
  for (let i = at.from; i < end; i++) {
    const s = samples[i];
    const span = i + 1 < samples.length ? samples[i + 1].t - s.t : 0;
    if (s.playhead !== null) {
      lo = Math.min(lo, s.playhead);
      hi = Math.max(hi, s.playhead);
    }
    if (rightAt === null && rightPicture(s) && !s.playing && s.playhead === final) rightAt = s.t;
    if (s.loading || s.picture.kind === 'none') continue;
    if (!s.playing && s.playhead !== null && s.picture.kind === 'frame' && s.picture.frame !== s.playhead) unmarkedMs += span;
    const black = s.picture.kind === 'black';
    if (black) blackMs += span;
    if (black || s.picture.frame < lo - at.slack || s.picture.frame > hi + at.slack) {
      wrongMs += span;
      wrong.push({ step: at.name, t: Math.round(s.t), playhead: s.playhead, picture: s.picture });
    }
  }
  const list = samples.slice(at.from, end);
  const loadingMs = list.reduce((sum, s, i) => sum + (s.loading && i + 1 < list.length ? list[i + 1].t - s.t : 0), 0);
  // When the editor, the preview's scene and its first picture appeared (ms into the step).
  const first = (test) => {
    const found = list.find(test);
    return found ? Math.round(found.t - at.at) : null;
  };
  // The longest time between two display refreshes the page saw: how long it stood still.
  const stalledMs = Math.round(list.reduce((most, s, i) => (i > 0 ? Math.max(most, s.t - list[i - 1].t) : most), 0));
  const reached = { route: first((s) => s.route), spinner: first((s) => s.spinner), spinnerGone: first((s) => s.route && !s.spinner && s.editor), editor: first((s) => s.editor), scene: first((s) => s.scene), picture: first((s) => s.picture.kind === 'frame') };
  return { step: at.name, rightAfterMs: rightAt === null ? null : Math.round(rightAt - at.at), wrongMs: Math.round(wrongMs), blackMs: Math.round(blackMs), unmarkedMs: Math.round(unmarkedMs), loadingMs: Math.round(loadingMs), stalledMs, reached };
});
const playing = samples.slice(playFrom).filter((s) => s.playing);
const playSeconds = playing.length > 1 ? (playing[playing.length - 1].t - playing[0].t) / 1000 : 0;
const changes = playing.filter((s, i) => i > 0 && s.picture.kind === 'frame' && s.picture.frame !== playing[i - 1].picture.frame).length;
return {
  projectId: project.id,
  edited,
  steps: report,
  picturesWhilePlaying: shownWhilePlaying(),
  picturesPerSecond: playSeconds > 0 ? changes / playSeconds : 0,
  samples: samples.length,
  wrong: wrong.slice(0, 12),
  wrongCount: wrong.length,
};
