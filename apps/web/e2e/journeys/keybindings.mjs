// Editor shortcuts in a real editor page, by mouse and keyboard: split at the playhead with its key,
// delete a selected clip and undo it, rebind a shortcut in the shortcuts dialog and use it after a
// reload, Space in a focused text field types instead of playing, and Space on the focused play
// button toggles playback once per press.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { asDesktopShell, waitForStored } from '../support.mjs';

export default async function keybindingJourneys({ page, base, journey, log, media, ff }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await asDesktopShell(page);
  const videoIds = () =>
    page.evaluate(() => [...document.querySelectorAll('[data-timeline-element][data-element-type="video"]')].map((e) => e.getAttribute('data-timeline-element')));
  const elementCount = () => page.locator('[data-timeline-element]').count();
  const waitForCount = (n) => page.waitForFunction((want) => document.querySelectorAll('[data-timeline-element]').length === want, n);
  const player = () => page.evaluate(() => window.zentuAI.player.getState());
  const bridgeReady = () => page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
  /** Clicks an empty spot of the header, so that no control has focus. */
  const blurAll = () => page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());

  await journey('a clip on the timeline splits at the playhead with "s"', async () => {
    await page.goto(`${base}/projects/`);
    await bridgeReady();
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: '快捷键测试' }));
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(made.id)}`);
    const assets = page.locator('[data-panel="assets"]');
    const chooser = page.waitForEvent('filechooser');
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles(join(media, 'clip.webm'));
    const card = assets.locator('[data-media-id]').first();
    await card.waitFor();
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
    });
    if ((await player()).isPlaying) {
      await page.keyboard.press('k');
      await page.waitForFunction(() => !window.zentuAI.player.getState().isPlaying);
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
    }, seconds);
    if ((await player()).isPlaying) await page.keyboard.press('Space');
  });

  await journey('Space on the focused play button pauses what the click started, and plays again', async () => {
    // A clip long enough that playback cannot reach the end while the journey looks.
    ff('-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=5:duration=40', '-c:v', 'libvpx-vp9', '-b:v', '50k', '-deadline', 'realtime', join(media, 'long.webm'));
    const assets = page.locator('[data-panel="assets"]');
    const chooser = page.waitForEvent('filechooser');
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles(join(media, 'long.webm'));
    const card = assets.locator('[data-media-id]', { hasText: 'long' });
    await card.waitFor();
    const before = await elementCount();
    await card.hover();
    await card.getByRole('button', { name: '添加到时间线' }).click();
    await waitForCount(before + 1);
    await page.waitForFunction(() => window.zentuAI.player.getState().totalDurationSeconds >= 40);
    await blurAll();
    await page.keyboard.press('Home');

    const playing = (want) => page.waitForFunction((w) => window.zentuAI.player.getState().isPlaying === w, want);
    // Two painted frames: long enough for a button activation that fires on key release to land.
    const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const play = page.locator('[data-testid="preview-toolbar"] .flex-1 > button');
    await play.click();
    await playing(true);
    assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-testid="preview-toolbar"]') !== null), true, 'the play button keeps the focus');

    await page.keyboard.press('Space');
    await playing(false);
    await settle();
    const paused = await player();
    assert.equal(paused.isPlaying, false, 'one press pauses, and the button does not start it again');
    assert.ok(paused.currentTimeSeconds < paused.totalDurationSeconds - 1, `paused before the end: ${paused.currentTimeSeconds} s`);

    await page.keyboard.press('Space');
    await playing(true);
    await settle();
    assert.equal((await player()).isPlaying, true, 'the next press plays again');
    await page.keyboard.press('Space');
    await playing(false);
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
    await page.getByText('Key "s" is already bound to "split"').waitFor();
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

    // The reload finds every element the timeline shows once the editor has saved them.
    const shown = await elementCount();
    const projectId = new URL(page.url()).searchParams.get('project_id');
    await waitForStored(page, projectId, (record, n) => record.scenes.reduce((sum, scene) => sum + [scene.tracks.main, ...scene.tracks.overlay, ...scene.tracks.audio].reduce((s, t) => s + t.elements.length, 0), 0) === n, shown);
    await page.reload();
    await bridgeReady();
    await page.locator('[data-timeline-element]').first().waitFor();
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
