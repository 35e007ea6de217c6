// Bookmarks, guides and the graph editor in chromium, by mouse and keyboard: a bookmark gets a note and a
// colour, is dragged and survives a reload; a drop onto another bookmark's frame is refused; the notes
// and a stored guide are drawn over the preview; an easing preset and a handle drag change the value.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { asDesktopShell, waitForStored } from '../support.mjs';

export default async function bookmarksGraphJourneys({ page, base, journey, log, media, ff }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await asDesktopShell(page);
  const ten = join(media, 'ten.mp4');
  ff('-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=30:duration=10', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'ultrafast', ten);

  const row = page.locator('[data-bookmark-row]');
  const marker = (seconds) => page.getByRole('button', { name: `Bookmark at ${seconds}s`, exact: true });
  const zoom = () => page.evaluate(() => Number(document.querySelector('[data-timeline-panel]').dataset.zoom));
  /** The screen x of a time on the bookmark row. */
  const xAt = async (seconds) => (await row.boundingBox()).x + seconds * 50 * (await zoom());
  const clickRowAt = async (seconds) => {
    const box = await row.boundingBox();
    await page.mouse.click(await xAt(seconds), box.y + box.height / 2);
  };
  const addBookmarkAt = async (seconds) => {
    await clickRowAt(seconds);
    await page.getByRole('button', { name: '添加书签' }).click();
    await marker(seconds).waitFor();
  };
  const dragMarker = async (from, toSeconds) => {
    const box = await marker(from).boundingBox();
    const startX = box.x + 6; // the tag's point, on the bookmark's time
    const y = box.y + box.height / 2;
    const endX = startX + (await xAt(toSeconds)) - (await xAt(from));
    await page.mouse.move(startX, y);
    await page.mouse.down();
    for (let i = 1; i <= 10; i += 1) await page.mouse.move(startX + ((endX - startX) * i) / 10, y);
    const blocked = await page.locator('[data-bookmark-time][data-dragging]').getAttribute('data-blocked');
    await page.mouse.up();
    return blocked === 'true';
  };
  /** Zooms the timeline out until the whole 10 s fit in the view. */
  const zoomOutFully = async () => {
    for (let i = 0; i < 8; i += 1) await page.getByRole('button', { name: '缩小' }).click();
  };
  const markerTimes = () => page.locator('[data-bookmark-time]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));

  await journey('a bookmark gets a note and a colour, is dragged, and is still there after a reload', async () => {
    await page.goto(`${base}/projects/`);
    await page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: '书签测试' }));
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(made.id)}`);
    const assets = page.locator('[data-panel="assets"]');
    await assets.getByText('拖拽视频、照片和音频文件到此处').waitFor();
    const chooser = page.waitForEvent('filechooser');
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles(ten);
    const card = assets.locator('[data-media-id]').first();
    await card.waitFor();
    await card.hover();
    await card.getByRole('button', { name: '添加到时间线' }).click();
    await page.locator('[data-timeline-element]').first().waitFor();
    await zoomOutFully();

    await addBookmarkAt(2);
    await marker(2).dblclick();
    const popover = page.locator('[data-bookmark-popover]');
    await popover.waitFor();
    const [tag, box] = [await marker(2).boundingBox(), await popover.boundingBox()];
    assert.ok(box.y >= tag.y + tag.height && box.y < tag.y + tag.height + 20, `the popover opens below its marker (${JSON.stringify([tag, box])})`);
    assert.ok(Math.abs(box.x + box.width / 2 - (tag.x + tag.width / 2)) < 2 || box.x <= tag.x, 'and around it');
    assert.equal(Math.round(box.width), 256);
    const playhead = () => page.locator('[data-timeline-playhead]').evaluate((e) => e.style.transform);
    const before = await playhead();
    await popover.getByPlaceholder('添加备注...').click();
    await popover.getByPlaceholder('添加备注...').fill('开场');
    assert.equal(await playhead(), before, 'a click inside the popover does not move the playhead');
    const hex = popover.getByRole('textbox', { name: '十六进制颜色' });
    await hex.fill('FF0000');
    await hex.press('Enter');
    await popover.getByRole('spinbutton', { name: 'Duration' }).fill('99');
    await popover.getByRole('spinbutton', { name: 'Duration' }).press('Enter');
    assert.equal(await popover.getByRole('spinbutton', { name: 'Duration' }).inputValue(), '8', 'a duration past the end is clamped to the time left');
    await page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });
    const colour = await marker(2).locator('span').first().evaluate((e) => getComputedStyle(e).backgroundColor);
    assert.equal(colour, 'rgb(255, 0, 0)');
    assert.equal(await marker(2).locator('[data-bookmark-range]').count(), 1, 'the 8 s range is drawn');

    assert.equal(await dragMarker(2, 5), false);
    await marker(5).waitFor();
    assert.deepEqual(await markerTimes(), ['Bookmark at 5s']);
    await waitForStored(page, made.id, (record) => record.scenes.some((scene) => (scene.bookmarks ?? []).some((b) => b.time === 5 * 120000)));
    await page.reload();
    await marker(5).waitFor();
    await zoomOutFully();
    await marker(5).dblclick();
    assert.equal(await page.locator('[data-bookmark-popover]').getByPlaceholder('添加备注...').inputValue(), '开场');
    await page.keyboard.press('Escape');
  });

  await journey('a drop onto the frame of another bookmark is refused and the marker returns', async () => {
    await addBookmarkAt(3);
    assert.equal(await dragMarker(5, 3), true, 'the marker shows the drop would be refused');
    assert.deepEqual(await markerTimes(), ['Bookmark at 3s', 'Bookmark at 5s']);
    await marker(3).dblclick();
    await page.locator('[data-bookmark-popover]').getByPlaceholder('添加备注...').fill('第二个');
    await page.keyboard.press('Escape');
    await marker(5).dblclick();
    assert.equal(await page.locator('[data-bookmark-popover]').getByPlaceholder('添加备注...').inputValue(), '开场', 'each bookmark keeps its own note');
    await page.keyboard.press('Escape');
  });

  await journey('the notes of the bookmark at the playhead show over the preview and the context menu hides them', async () => {
    await clickRowAt(1);
    assert.equal(await page.locator('[data-bookmark-notes]').count(), 0, 'no note at 1 s');
    await marker(5).focus();
    await page.keyboard.press('Enter'); // Enter on a marker seeks to it
    const notes = page.locator('[data-bookmark-notes]');
    await notes.waitFor();
    assert.equal(await notes.innerText(), '开场');
    await page.locator('[data-testid="preview-viewport"]').click({ button: 'right' });
    await page.getByRole('menuitemcheckbox', { name: 'Show bookmark notes' }).click();
    await notes.waitFor({ state: 'detached' });
    await page.locator('[data-testid="preview-viewport"]').click({ button: 'right' });
    await page.getByRole('menuitemcheckbox', { name: 'Show bookmark notes' }).click();
    await notes.waitFor();
  });

  await journey('a guide kept in the preview settings is drawn over the picture', async () => {
    const stored = (activeGuide, gridConfig) =>
      page.evaluate(([g, c]) => localStorage.setItem('preview-settings', JSON.stringify({ state: { activeGuide: g, overlays: {}, gridConfig: c }, version: 6 })), [activeGuide, gridConfig]);
    await stored('grid', { rows: 4, cols: 6 });
    await page.reload();
    const grid = page.locator('[data-overlay="guide-grid"] [data-guide-grid]');
    await grid.waitFor();
    assert.equal(await grid.locator('[data-grid-line="vertical"]').count(), 5);
    assert.equal(await grid.locator('[data-grid-line="horizontal"]').count(), 3);
    const [scene, overlay] = await page.evaluate(() =>
      ['[data-testid="preview-scene"]', '[data-overlay="guide-grid"]'].map((s) => JSON.stringify(document.querySelector(s).getBoundingClientRect())),
    );
    assert.equal(overlay, scene, 'the grid covers the scene exactly');
    if (process.env.BOOKMARKS_SHOT) await page.screenshot({ path: process.env.BOOKMARKS_SHOT });
    await stored('tiktok', { rows: 3, cols: 3 });
    await page.reload();
    await page.locator('[data-overlay="guide-tiktok"] [data-guide-tiktok]').waitFor();
    await stored('myspace', { rows: 3, cols: 3 });
    await page.reload();
    await page.locator('[data-bookmark-time]').first().waitFor();
    assert.equal(await page.locator('[data-overlay^="guide-"]').count(), 0, 'an unknown guide draws nothing');
  });

  await journey('an easing preset and a handle drag in the graph editor change the interpolated value', async () => {
    await page.goto(`${base}/__e2e__/graph-editor/`);
    await page.waitForFunction(() => '__graphEditorE2E' in window);
    await page.evaluate(() => window.__graphEditorE2E.mount());
    const readout = page.locator('#readout');
    const shown = async () => Number(await readout.getAttribute('data-shown'));
    const stored = async () => Number(await readout.getAttribute('data-stored'));
    assert.equal(await stored(), 0.5);

    await page.getByRole('button', { name: 'Open graph editor' }).click();
    const graph = page.locator('[data-graph-editor] svg[data-bezier-graph]');
    await graph.waitFor();
    assert.equal(await graph.getAttribute('data-bezier-graph'), '0.000,0.000,1.000,1.000');
    await page.locator('[data-preset="ease-out"]').click();
    await page.waitForFunction(() => Number(document.querySelector('#readout').dataset.stored) > 0.5);
    const easedOut = await stored();
    log(`  ease out: opacity at the middle ${easedOut}`);
    assert.equal(await page.locator('[data-preset="ease-out"]').getAttribute('aria-pressed'), 'true');
    if (process.env.GRAPH_SHOT) await page.screenshot({ path: process.env.GRAPH_SHOT });
    await page.getByRole('tab', { name: 'Saved' }).click();
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    const custom = page.locator('[data-graph-editor] button[aria-pressed]', { hasText: 'Custom 1' });
    await custom.waitFor();
    assert.equal(await custom.getAttribute('aria-pressed'), 'false', 'the built-in match is marked first');
    const [kept] = JSON.parse(await page.evaluate(() => localStorage.getItem('graph-editor-presets')));
    assert.deepEqual([kept.label, kept.value.map((v) => +v.toFixed(6))], ['Custom 1', [0, 0, 0.2, 1]]);
    await page.getByRole('tab', { name: 'Presets' }).click();

    // Drag the first handle to the bottom-right corner: the segment eases in, below the line.
    const box = await graph.boundingBox();
    const toScreen = (u, v) => ({ x: box.x + ((12 + u * 140) / 164) * box.width, y: box.y + ((12 + (1 - v) * 94) / 118) * box.height });
    const handle = await page.locator('[data-bezier-handle="1"]').boundingBox();
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    const target = toScreen(0.9, 0.02);
    await page.mouse.move(target.x, target.y, { steps: 8 });
    assert.ok((await shown()) < 0.5, `the preview shows the new curve (${await shown()})`);
    assert.equal(await stored(), easedOut, 'nothing is stored before the release');
    await page.mouse.up();
    await page.waitForFunction(() => Number(document.querySelector('#readout').dataset.stored) < 0.5);
    assert.match(await graph.getAttribute('data-bezier-graph'), /^0\.900,0\.000,/, 'the handle snapped to the bottom line');

    // Escape during a drag closes the popover and restores the stored curve.
    const committed = await stored();
    const again = await page.locator('[data-bezier-handle="1"]').boundingBox();
    await page.mouse.move(again.x + again.width / 2, again.y + again.height / 2);
    await page.mouse.down();
    const up = toScreen(0.1, 1.4);
    await page.mouse.move(up.x, up.y, { steps: 6 });
    assert.ok((await shown()) > 0.5);
    await page.keyboard.press('Escape');
    await page.locator('[data-graph-editor]').waitFor({ state: 'detached' });
    await page.mouse.up();
    assert.equal(await shown(), committed);
    assert.equal(await stored(), committed);
    await page.evaluate(() => window.__graphEditorE2E.undo());
    assert.equal(await stored(), easedOut, 'the drag was one undo step');
  });
}
