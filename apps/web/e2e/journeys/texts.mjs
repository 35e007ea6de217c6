// The editor speaks Chinese to the end: the projects page, the editor with each view of the assets
// panel, the export popover (an empty project's 导出失败 among them), the feedback popover, the
// shortcuts dialog and the scenes sheet, as chromium draws them, show no English text of ours beyond
// README's list of the texts the design keeps. What is read: every text node shown, and the names
// read aloud, titles, placeholders and alternative texts of shown elements; names that are data (the
// library's sounds and stickers) are left out.
import assert from 'node:assert/strict';
import { unkeptEnglish } from '../../test/texts/kept-english.mjs';
import { asDesktopShell } from '../support.mjs';

/** Where the page shows data rather than texts of its own. */
const DATA = '[data-sound-id], [data-sticker-id], [data-media-id]';

/** The texts the page shows now, each with the tag of the element that shows it. */
function shownTexts(page) {
  return page.evaluate((data) => {
    const shown = (el) => el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) && !el.closest(data);
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (el && !['SCRIPT', 'STYLE', 'NOSCRIPT'].includes(el.tagName) && node.data.trim() && shown(el)) found.push([node.data, el.tagName]);
    }
    for (const el of document.body.querySelectorAll('[aria-label], [title], [placeholder], [alt], [aria-description]')) {
      if (!shown(el)) continue;
      for (const name of ['aria-label', 'title', 'placeholder', 'alt', 'aria-description']) {
        const value = el.getAttribute(name);
        if (value?.trim()) found.push([value, `${el.tagName}[${name}]`]);
      }
    }
    return found;
  }, DATA);
}

export default async function textsJourneys({ page, base, journey, log }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await asDesktopShell(page);
  await page.setViewportSize({ width: 1440, height: 900 });
  const assets = page.locator('[data-panel="assets"]');
  const seen = new Map();
  /** Reads the screen as it is now; fails naming the English texts the list does not keep. */
  const census = async (where) => {
    const texts = await shownTexts(page);
    for (const [text, tag] of texts) if (!seen.has(text)) seen.set(text, `${where} (${tag})`);
    const unkept = unkeptEnglish(texts.map(([text]) => text));
    assert.deepEqual(unkept.map((text) => `${text}  — ${seen.get(text.trim()) ?? where}`), [], `English texts on ${where}`);
  };
  let projectId = '';

  await journey('the projects page and its dialogs show only Chinese and the kept English texts', async () => {
    await page.goto(`${base}/projects/`);
    await page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
    projectId = (await page.evaluate(() => window.zentuAI.createProject({ name: '中文界面' }))).id;
    await page.goto(`${base}/projects/`);
    const card = page.locator(`[data-project-id="${projectId}"]`);
    await card.waitFor();
    await card.hover();
    await census('the projects page');
    await card.getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '信息' }).click();
    const info = page.getByRole('dialog', { name: '中文界面' });
    await info.waitFor();
    await census('the information dialog');
    await info.getByRole('button', { name: 'Done' }).click();
    await info.waitFor({ state: 'detached' });
    await card.hover();
    await card.getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '删除' }).click();
    const remove = page.getByRole('dialog', { name: "Delete '中文界面'?" });
    await remove.waitFor();
    await census('the delete dialog');
    await remove.getByRole('button', { name: 'Cancel' }).click();
    await remove.waitFor({ state: 'detached' });
  });

  await journey('the editor and every view of the assets panel show only Chinese and the kept English texts', async () => {
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(projectId)}`);
    await assets.getByText('拖拽视频、照片和音频文件到此处').waitFor();
    await census('the editor');
    for (const [tab, ready] of [
      ['音效', '[data-panel="assets"] input[placeholder="搜索音效"]'],
      ['文字', null],
      ['贴纸', '[data-panel="assets"] [data-section]'],
      ['特效', null],
      ['转场', null],
      ['字幕', '[data-testid="captions-view"]'],
      ['调整', null],
      ['设置', null],
    ]) {
      await assets.locator(`[role=tab][aria-label="${tab}"]`).click();
      await assets.locator(`[role=tab][aria-label="${tab}"][aria-selected="true"]`).waitFor();
      if (ready) await page.locator(ready).first().waitFor();
      // What the view loads has come: no spinner is left in the panel.
      await page.waitForFunction(() => !document.querySelector('[data-panel="assets"] [role=status]'));
      await census(`the assets panel's ${tab}`);
    }
    await assets.getByRole('tab', { name: '背景' }).click();
    await census("the settings' 背景");
  });

  await journey('an empty project fails to export in Chinese, and the header popovers, shortcuts and scenes are Chinese or kept', async () => {
    await page.locator('[data-export-trigger]').click();
    const popover = page.locator('[data-export-popover]');
    await popover.locator('[data-export-start]').waitFor();
    await census('the export popover');
    await popover.locator('[data-export-start]').click();
    await popover.getByText('导出失败').waitFor();
    assert.equal(await popover.locator('[data-export-error] p').textContent(), '项目是空的：时间线上还没有可以导出的内容，请先把素材添加到时间线。');
    await census('the export failure');
    await page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: '发送反馈' }).click();
    await page.getByPlaceholder('想法、Bug、建议...').waitFor();
    await census('the feedback popover');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '快捷键' }).click();
    const shortcuts = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await shortcuts.waitFor();
    await census('the shortcuts dialog');
    await page.keyboard.press('Escape');
    await shortcuts.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: '场景', exact: true }).click();
    const scenes = page.getByRole('dialog', { name: '场景' });
    await scenes.getByText('在项目中切换场景').waitFor();
    await census('the scenes sheet');
    await page.keyboard.press('Escape');
    log(`  read ${seen.size} distinct texts`);
  });
}
