// Editor shortcuts in a real editor page, by mouse and keyboard: split at the playhead with its key,
// delete a selected clip and undo it, rebind a shortcut in the shortcuts dialog and use it after a
// reload, and Space in a focused text field types instead of playing.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export default async function keybindingJourneys({ page, base, journey, log, media }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await page.addInitScript(() => {
    window.__ZENTU_SHELL__ = { core: { invoke: async () => null } };
    try {
      localStorage.setItem('hasSeenOnboarding', 'true');
    } catch {
      // about:blank has no storage
    }
  });
  const videoIds = () =>
    page.evaluate(() => [...document.querySelectorAll('[data-timeline-element][data-element-type="video"]')].map((e) => e.getAttribute('data-timeline-element')));
  const elementCount = () => page.locator('[data-timeline-element]').count();
  const waitForCount = (n) => page.waitForFunction((want) => document.querySelectorAll('[data-timeline-element]').length === want, n, { timeout: 10000 });
  const player = () => page.evaluate(() => window.zentuAI.player.getState());
  const bridgeReady = () => page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI, undefined, { timeout: 20000 });
  /** Clicks an empty spot of the header, so that no control has focus. */
  const blurAll = () => page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());

  await journey('a clip on the timeline splits at the playhead with "s"', async () => {
    await page.goto(`${base}/projects/`);
    await bridgeReady();
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: '快捷键测试' }));
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(made.id)}`);
    const assets = page.locator('[data-panel="assets"]');
    const chooser = page.waitForEvent('filechooser', { timeout: 20000 });
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles(join(media, 'clip.webm'));
    const card = assets.locator('[data-media-id]').first();
    await card.waitFor({ timeout: 20000 });
    await card.hover();
    await card.getByRole('button', { name: '添加到时间线' }).click();
    await waitForCount(1);
    await blurAll();
    await page.keyboard.press('End');
    const state = await player();
    assert.equal(state.currentTimeSeconds, state.totalDurationSeconds);
    await page.keyboard.press('Home');
    await page.keyboard.press('l');
    assert.equal((await player()).currentTimeSeconds, 1);
    await page.keyboard.press('s');
    await waitForCount(2);
    assert.equal((await videoIds()).length, 2);
  });

  await journey('a selected clip goes with Delete and comes back with Ctrl+Z', async () => {
    const [first] = await videoIds();
    await page.locator(`[data-timeline-element="${first}"]`).click();
    await page.keyboard.press('Delete');
    await waitForCount(1);
    assert.deepEqual((await videoIds()).includes(first), false);
    await page.keyboard.press('Control+z');
    await waitForCount(2);
    assert.ok((await videoIds()).includes(first));
    await page.keyboard.press('Control+Shift+z');
    await waitForCount(1);
    await page.keyboard.press('Control+z');
    await waitForCount(2);
  });

  await journey('Space in a focused text field types; it plays once the field is left', async () => {
    await page.keyboard.press('Home');
    const name = page.locator('[data-testid="project-name"]');
    await name.click();
    await page.keyboard.press('End');
    await page.keyboard.press('Space');
    assert.match(await name.inputValue(), / $/);
    const still = await player();
    assert.equal(still.isPlaying, false);
    assert.equal(still.currentTimeSeconds, 0);
    // The field handles Escape itself (it restores the name) and lets go of the focus.
    await page.keyboard.press('Escape');
    assert.notEqual(await page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'project-name');
    assert.doesNotMatch(await name.inputValue(), / $/);
    // The clip is 2 s long and a busy page may finish it before we look: playing, or moved on, both count.
    await page.keyboard.press('Space');
    await page.waitForFunction(() => {
      const state = window.zentuAI.player.getState();
      return state.isPlaying || state.currentTimeSeconds > 0;
    }, undefined, { timeout: 5000 });
    if ((await player()).isPlaying) {
      await page.keyboard.press('k');
      await page.waitForFunction(() => !window.zentuAI.player.getState().isPlaying, undefined, { timeout: 5000 });
    }
  });

  await journey('the focused playhead moves one frame per arrow key', async () => {
    await page.keyboard.press('Home');
    await page.locator('[data-timeline-playhead]').focus();
    await page.keyboard.press('ArrowRight');
    const seconds = (await player()).currentTimeSeconds;
    log(`  one arrow on the playhead → ${seconds} s`);
    assert.ok(seconds > 0 && seconds < 0.05, `one frame, not two: ${seconds}`);
    // Space is not the playhead's key: it plays.
    await page.keyboard.press('Space');
    await page.waitForFunction((from) => {
      const state = window.zentuAI.player.getState();
      return state.isPlaying || state.currentTimeSeconds > from;
    }, seconds, { timeout: 5000 });
    if ((await player()).isPlaying) await page.keyboard.press('Space');
  });

  await journey('rebinding Undo to Ctrl+S in the shortcuts dialog holds after a reload', async () => {
    await blurAll();
    await page.getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '快捷键' }).click();
    const dialog = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await dialog.waitFor();
    const undoRow = dialog.locator('[data-shortcut-action="undo"]');
    assert.deepEqual(await undoRow.getByRole('button').allTextContents(), ['Ctrl', 'z']);
    // While the dialog is open, shortcuts are off: "s" splits nothing.
    const before = await elementCount();
    await undoRow.getByRole('button', { name: 'z' }).click();
    assert.equal(await undoRow.getByRole('button').first().getAttribute('title'), 'Press any key combination...');
    await page.keyboard.press('s');
    await page.getByText('Key "s" is already bound to "split"').waitFor({ timeout: 5000 });
    assert.deepEqual(await undoRow.getByRole('button').allTextContents(), ['Ctrl', 'z']);
    assert.equal(await undoRow.getByRole('button').first().getAttribute('title'), 'Click to edit shortcut');
    // A click elsewhere ends recording without a change.
    await undoRow.getByRole('button', { name: 'Ctrl' }).click();
    assert.equal(await undoRow.getByRole('button').first().getAttribute('title'), 'Press any key combination...');
    await dialog.getByText('Keyboard shortcuts').click();
    assert.equal(await undoRow.getByRole('button').first().getAttribute('title'), 'Click to edit shortcut');
    await undoRow.getByRole('button', { name: 'Ctrl' }).click();
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => document.querySelector('[data-shortcut-action="undo"]')?.textContent?.includes('s'));
    assert.deepEqual(await undoRow.getByRole('button').allTextContents(), ['Ctrl', 's']);
    assert.equal(await elementCount(), before);
    if (process.env.KEYBINDINGS_SHOT) await page.screenshot({ path: process.env.KEYBINDINGS_SHOT });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });

    await page.waitForTimeout(1500);
    await page.reload();
    await bridgeReady();
    await page.locator('[data-timeline-element]').first().waitFor({ timeout: 20000 });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vistrel-keybindings')));
    assert.equal(stored.version, 7);
    assert.equal(stored.state.keybindings['ctrl+s'], 'undo');
    assert.equal(stored.state.keybindings['ctrl+z'], undefined);
    const count = await elementCount();
    await page.locator('[data-timeline-element]').first().click();
    await page.keyboard.press('Delete');
    await waitForCount(count - 1);
    await page.keyboard.press('Control+z');
    await page.waitForTimeout(300);
    assert.equal(await elementCount(), count - 1, 'Ctrl+Z is no longer bound');
    await page.keyboard.press('Control+s');
    await waitForCount(count);

    // Back to the defaults for whoever comes next.
    await page.getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '快捷键' }).click();
    await dialog.getByRole('button', { name: 'Reset to default' }).click();
    assert.deepEqual(await undoRow.getByRole('button').allTextContents(), ['Ctrl', 'z']);
    await page.keyboard.press('Escape');
  });
}
