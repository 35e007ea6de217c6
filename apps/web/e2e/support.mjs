// What journeys share beyond the runner's context: the one deadline of every wait, the page playing
// the desktop shell, reading the page's stored projects, and putting a file on the timeline by mouse.

/**
 * How long any wait of a journey may take before it fails. Waits wait for a state, never for a
 * time: this is only the point at which a state that never comes counts as a failure, set far
 * above what a busy 2-core machine takes, so that only a fault reaches it.
 */
export const WAIT_MS = 60000;

/**
 * Has every document the page loads play the desktop shell, whose commands answer nothing, with the
 * onboarding already seen.
 */
export function asDesktopShell(page) {
  return page.addInitScript(() => {
    window.__ZENTU_SHELL__ = { core: { invoke: async () => null } };
    try {
      localStorage.setItem('hasSeenOnboarding', 'true');
    } catch {
      // about:blank has no storage
    }
  });
}

/** The project record as IndexedDB holds it now (undefined when none is stored under the id). */
export function storedProject(page, id) {
  return page.evaluate(async (projectId) => {
    const db = await new Promise((ok, fail) => {
      const open = indexedDB.open('video-editor-projects');
      open.onsuccess = () => ok(open.result);
      open.onerror = () => fail(open.error);
    });
    try {
      return await new Promise((ok, fail) => {
        const get = db.transaction('projects', 'readonly').objectStore('projects').get(projectId);
        get.onsuccess = () => ok(get.result);
        get.onerror = () => fail(get.error);
      });
    } finally {
      db.close();
    }
  }, id);
}

/**
 * Waits until the stored record of project `id` satisfies `holds` (called with the record and
 * `arg`), so that a reload finds what the editor has saved: the save's debounce and its write take
 * what they take on a busy machine. Fails at the page's default deadline with the last record seen.
 */
export async function waitForStored(page, id, holds, arg) {
  const deadline = Date.now() + WAIT_MS;
  let record;
  for (;;) {
    record = await storedProject(page, id);
    if (record && holds(record, arg)) return record;
    if (Date.now() > deadline) throw new Error(`the stored project ${id} never held what was waited for: ${JSON.stringify(record)?.slice(0, 400)}`);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  }
}

/**
 * Imports a file through the assets panel's 导入 and adds it to the timeline with its tile's
 * 添加到时间线, by mouse, as a person does; answers once the timeline shows an element.
 */
export async function importToTimeline(page, path) {
  const assets = page.locator('[data-panel="assets"]');
  const chooser = page.waitForEvent('filechooser');
  await assets.getByRole('button', { name: '导入' }).click();
  await (await chooser).setFiles(path);
  const card = assets.locator('[data-media-id]').first();
  await card.hover();
  await card.getByRole('button', { name: '添加到时间线' }).click();
  await page.locator('[data-timeline-element]').first().waitFor();
}
