// The side panels in a real editor page: import through the assets panel's file picker, add at the
// playhead, the media context menu, the canvas size in the settings view, and the properties empty state.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { asDesktopShell } from '../support.mjs';

export default async function panelsJourneys({ page, base, journey, log, media, work, ff }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await asDesktopShell(page);
  const snapshot = () => page.evaluate(() => window.zentuAI.getProjectSnapshot());
  const assets = page.locator('[data-panel="assets"]');

  await journey('the editor shows the assets panel and the empty properties panel', async () => {
    await page.goto(`${base}/projects/`);
    await page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: '面板测试' }));
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(made.id)}`);
    await assets.getByText('拖拽视频、照片和音频文件到此处').waitFor();
    await page.getByText('这里空空如也').waitFor();
    await page.getByText('点击时间轴上的元素来编辑其属性').waitFor();
  });

  await journey('导入 opens the file picker and the imported video lands in the list, then at the playhead', async () => {
    const chooser = page.waitForEvent('filechooser');
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles(join(media, 'wide.mp4'));
    const card = assets.locator('[data-media-id]').first();
    await card.waitFor();
    assert.match(await card.getAttribute('title'), /wide\.mp4/);
    await card.hover();
    await card.getByRole('button', { name: '添加到时间线' }).click();
    await page.waitForFunction(() => JSON.stringify(window.zentuAI.getProjectSnapshot()).includes('"video"'));
    const text = JSON.stringify(await snapshot());
    assert.ok(text.includes('wide.mp4'), 'the element names the imported file');
  });

  await journey('the context menu removes the media item', async () => {
    const card = assets.locator('[data-media-id]').first();
    await card.click({ button: 'right' });
    await page.getByRole('menuitem', { name: '删除' }).click();
    await assets.getByText('拖拽视频、照片和音频文件到此处').waitFor();
  });

  await journey('a box drawn over the media and released outside the view ends at the release', async () => {
    const chooser = page.waitForEvent('filechooser');
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles([join(media, 'wide.mp4'), join(media, 'tone.wav')]);
    await assets.locator('[data-media-id]').nth(1).waitFor();
    const surface = await assets.getByRole('listbox', { name: '素材' }).boundingBox();
    const preview = await page.locator('[data-testid="preview-panel"]').boundingBox();
    // From the list's padding, across both items, to a release over the preview.
    await page.mouse.move(surface.x + 3, surface.y + 3);
    await page.mouse.down();
    await page.mouse.move(surface.x + surface.width - 4, surface.y + 60, { steps: 5 });
    await page.mouse.move(preview.x + preview.width / 2, preview.y + preview.height / 2, { steps: 5 });
    await page.mouse.up();
    // The box and the page-wide text-selection lock are gone; what it crossed stays selected.
    await page.waitForFunction(() => document.body.style.userSelect !== 'none');
    assert.equal(await page.locator('[aria-hidden="true"].border-sky-400').count(), 0, 'the box is gone');
    assert.equal(await assets.locator('[role="option"][aria-selected="true"]').count(), 2);
  });

  await journey('pictures removed together come back with their pictures on undo', async () => {
    const second = join(work, 'second.png');
    ff('-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=1', '-frames:v', '1', second);
    const chooser = page.waitForEvent('filechooser');
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles([join(media, 'photo.png'), second]);
    const cards = ['photo.png', 'second.png'].map((name) => assets.locator(`[data-media-id][title="${name}"]`));
    // Each card's picture once loaded (or failed): its natural width, 0 for a broken image.
    const pictures = async () => {
      const handles = await Promise.all(cards.map((card) => card.locator('img').elementHandle()));
      await page.waitForFunction((imgs) => imgs.every((img) => img.complete), handles);
      return page.evaluate((imgs) => imgs.map((img) => img.naturalWidth), handles);
    };
    await cards[1].waitFor();
    assert.ok((await pictures()).every((width) => width > 0), 'both pictures show after the import');
    await cards[0].click();
    await cards[1].click({ modifiers: ['Shift'] });
    await cards[1].click({ button: 'right' });
    await page.getByRole('menuitem', { name: '删除 2 项' }).click();
    await cards[0].waitFor({ state: 'detached' });
    await cards[1].waitFor({ state: 'detached' });
    await page.locator('[data-testid="preview-panel"]').click();
    await page.keyboard.press('Control+z');
    await cards[1].waitFor();
    const back = await pictures();
    assert.ok(back.every((width) => width > 0), `a picture came back broken (natural widths ${back})`);
  });

  await journey('the settings view switches to a preset and to a custom canvas width', async () => {
    await assets.getByRole('tab', { name: '设置' }).click();
    await assets.getByRole('button', { name: '9:16' }).click();
    await page.waitForFunction(() => JSON.stringify(window.zentuAI.getProjectSnapshot()).includes('1080') );
    await assets.getByRole('button', { name: '自定义' }).click();
    const width = assets.getByRole('textbox', { name: '画布宽度' });
    await width.fill('abc');
    await width.blur();
    assert.equal(await width.inputValue(), '1080', 'letters leave the canvas as it was');
    await width.fill('1280');
    await width.press('Enter');
    await page.waitForFunction(() => /1280/.test(JSON.stringify(window.zentuAI.getProjectSnapshot())));
    assert.equal(await assets.getByRole('textbox', { name: '画布高度' }).inputValue(), '1920');
    await page.screenshot({ path: process.env.PANELS_SHOT ?? join(work, 'panels-settings.png') });
  });
}
