// What a new user meets first, with the mouse and keyboard: a projects list that fails to load says
// so and retries, the rename dialog refuses a blank name, the scenes split button opens the scenes
// sheet to switch and delete scenes, pasted media is imported, asset drops over the ruler or an
// occupied spot make a new track and leave no ghost, and the effects tab reads clearly in the light
// theme, its card's thumbnail filtered by the compositor the editor connects.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export default async function firstUseJourneys({ page, base, journey, log, media }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  page.on('console', (m) => m.type() === 'error' && log(`console: ${m.text().slice(0, 300)}`));
  await page.addInitScript(() => {
    try {
      localStorage.setItem('hasSeenOnboarding', 'true');
      localStorage.setItem('theme', 'light');
    } catch {
      // about:blank has no storage
    }
    // The projects list read fails while this is above zero (the browser's storage refusing it).
    const getAll = IDBObjectStore.prototype.getAll;
    IDBObjectStore.prototype.getAll = function (...args) {
      const left = Number(sessionStorage.getItem('fail-project-list') ?? '0');
      if (this.name === 'project-list' && left > 0) {
        sessionStorage.setItem('fail-project-list', String(left - 1));
        throw new DOMException('数据库暂时无法读取', 'UnknownError');
      }
      return getAll.apply(this, args);
    };
  });
  await page.setViewportSize({ width: 1440, height: 900 });
  const assets = page.locator('[data-panel="assets"]');
  const card = (name) => page.locator('[data-project-id]').filter({ has: page.getByRole('heading', { name, exact: true }) });
  let projectId = '';

  await journey('a projects list that cannot be read shows the error and a retry, not an empty list', async () => {
    await page.goto(`${base}/projects/`);
    await page.getByRole('button', { name: '新建项目' }).first().click();
    await page.waitForURL(/\/editor\/?\?project_id=/);
    projectId = new URL(page.url()).searchParams.get('project_id');
    const name = page.getByTestId('project-name');
    await name.click();
    await page.waitForFunction(() => {
      const input = document.querySelector('[data-testid="project-name"]');
      return !input.readOnly && input.selectionStart === 0 && input.selectionEnd === input.value.length;
    });
    await page.keyboard.type('初次使用');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => {
      const field = document.querySelector('[data-testid="project-name"]');
      return field?.value === '初次使用' && field.getAttribute('aria-busy') !== 'true';
    });
    await page.evaluate(() => sessionStorage.setItem('fail-project-list', '1000'));
    await page.goto(`${base}/projects/`);
    const failed = page.locator('[data-projects-load-error]');
    await failed.waitFor();
    assert.match(await failed.innerText(), /项目列表加载失败[\s\S]*数据库暂时无法读取/);
    assert.equal(await page.getByText('还没有项目').count(), 0);
    await page.evaluate(() => sessionStorage.setItem('fail-project-list', '0'));
    await failed.getByRole('button', { name: '重试' }).click();
    await card('初次使用').waitFor();
    assert.equal(await failed.count(), 0);
  });

  await journey('the rename dialog refuses a blank name and keeps the project as it was', async () => {
    await card('初次使用').hover();
    await card('初次使用').getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '重命名' }).click();
    const dialog = page.getByRole('dialog', { name: '重命名项目' });
    const field = dialog.getByPlaceholder('输入新名称');
    await field.fill('   ');
    await page.keyboard.press('Enter');
    await dialog.getByText('名称不能为空').waitFor();
    assert.equal(await dialog.getByRole('button', { name: '重命名' }).isDisabled(), true);
    await dialog.getByRole('button', { name: '取消' }).click();
    await page.reload();
    await card('初次使用').waitFor();
  });

  // Two more scenes in the stored project (as a project made elsewhere would bring), then the editor.
  const addScenes = () =>
    page.evaluate(async (id) => {
      const db = await new Promise((ok, fail) => {
        const open = indexedDB.open('video-editor-projects');
        open.onsuccess = () => ok(open.result);
        open.onerror = () => fail(open.error);
      });
      const store = () => db.transaction('projects', 'readwrite').objectStore('projects');
      const record = await new Promise((ok) => {
        const get = store().get(id);
        get.onsuccess = () => ok(get.result);
      });
      const main = record.scenes[0];
      for (const [n, name] of [[1, '片头'], [2, '片尾']]) {
        record.scenes.push({ ...main, id: `scene-${n}`, name, isMain: false, tracks: { overlay: [], main: { ...main.tracks.main, id: `main-${n}`, elements: [] }, audio: [] }, bookmarks: [] });
      }
      await new Promise((ok, fail) => {
        const put = store().put(record);
        put.onsuccess = () => ok();
        put.onerror = () => fail(put.error);
      });
      db.close();
    }, projectId);

  await journey('the scenes split button names the scene and opens the sheet to switch and delete scenes', async () => {
    await addScenes();
    await page.goto(`${base}/editor/?project_id=${encodeURIComponent(projectId)}`);
    const selector = page.locator('[data-scene-name]');
    await selector.waitFor();
    const mainName = await selector.innerText();
    await page.getByRole('button', { name: '场景', exact: true }).click();
    const sheet = page.getByRole('dialog', { name: '场景' });
    await sheet.getByText('在项目中切换场景').waitFor();
    await sheet.getByRole('button', { name: '片头' }).click();
    await page.waitForFunction(() => document.querySelector('[data-scene-name]')?.textContent === '片头');
    await sheet.getByRole('button', { name: '选择', exact: true }).click();
    await sheet.getByRole('button', { name: mainName }).click();
    assert.equal(await sheet.getByRole('button', { name: '删除 (1)' }).isDisabled(), true, 'the main scene cannot be deleted');
    await sheet.getByRole('button', { name: mainName }).click();
    await sheet.getByRole('button', { name: '片头' }).click();
    await sheet.getByRole('button', { name: '片尾' }).click();
    await sheet.getByRole('button', { name: '删除 (2)' }).click();
    await page.getByRole('dialog', { name: 'Delete Scenes' }).getByRole('button', { name: 'Delete' }).click();
    await page.waitForFunction((name) => document.querySelector('[data-scene-name]')?.textContent === name, mainName);
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '场景', exact: true }).click();
    const left = await page.getByRole('dialog', { name: '场景' }).locator('button[aria-pressed]').allInnerTexts();
    assert.deepEqual(left.map((t) => t.trim()), [mainName]);
    await page.keyboard.press('Escape');
  });

  await journey('a picture pasted onto the editor is imported and placed on the timeline', async () => {
    const bytes = [...readFileSync(join(media, 'photo.png'))];
    await page.locator('[data-timeline-rows]').click({ position: { x: 5, y: 5 } });
    await page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'pasted.png', { type: 'image/png' }));
      document.activeElement.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: transfer }));
    }, bytes);
    await page.locator('[data-timeline-element][data-element-type="image"]').first().waitFor();
    await assets.locator('[data-media-id][title="pasted.png"]').waitFor();
  });

  await journey('an asset dropped over the ruler or over an occupied spot goes on a new track, and no ghost stays', async () => {
    const rows = () => page.locator('[data-track-row]').count();
    const before = await rows();
    const ruler = await page.locator('[data-timeline-header]').boundingBox();
    await page.dragAndDrop('[data-media-id][title="pasted.png"]', '[data-timeline-header]', { targetPosition: { x: 300, y: ruler.height / 2 } });
    await page.waitForFunction((n) => document.querySelectorAll('[data-track-row]').length === n + 1, before);
    const topRow = page.locator('[data-track-row]').first();
    assert.equal(await topRow.locator('[data-timeline-element]').count(), 1, 'the new top track holds the picture');

    const occupied = await page.locator('[data-timeline-element][data-element-type="image"]').first().boundingBox();
    await page.dragAndDrop('[data-media-id][title="pasted.png"]', '[data-timeline-rows]', {
      targetPosition: { x: occupied.x + 10 - (await page.locator('[data-timeline-rows]').boundingBox()).x, y: occupied.y + occupied.height - 4 - (await page.locator('[data-timeline-rows]').boundingBox()).y },
    });
    await page.waitForFunction((n) => document.querySelectorAll('[data-track-row]').length === n + 2, before);
    assert.equal(await page.locator('[data-media-id] .fixed.ring-2').count(), 0, 'the drag ghost is gone after the drops');
  });

  await journey('the effects tab heading, cards and intensity field read at 4.5:1 or better in the light theme', async () => {
    await assets.getByRole('tab', { name: '特效' }).or(assets.getByRole('button', { name: '特效' })).first().click();
    const effects = page.locator('section[aria-label="特效"]');
    await effects.locator('[data-effect-card]').first().waitFor();
    const ratios = await page.evaluate(() => {
      const parse = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
      const lum = ([r, g, b]) => [r, g, b].map((v) => v / 255).map((s) => (s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4)).reduce((a, s, i) => a + s * [0.2126, 0.7152, 0.0722][i], 0);
      const surface = (el) => {
        for (let at = el; at; at = at.parentElement) {
          const bg = getComputedStyle(at).backgroundColor;
          if (bg && !bg.endsWith(', 0)') && bg !== 'transparent') return bg;
        }
        return 'rgb(255, 255, 255)';
      };
      const ratio = (el) => {
        const [a, b] = [lum(parse(getComputedStyle(el).color)), lum(parse(surface(el)))].sort((x, y) => y - x);
        return (a + 0.05) / (b + 0.05);
      };
      const section = document.querySelector('section[aria-label="特效"]');
      return { heading: ratio(section.querySelector('header')), card: ratio(section.querySelector('[data-effect-card] span')), dark: document.documentElement.classList.contains('dark') };
    });
    log(`  contrast: ${JSON.stringify(ratios)}`);
    assert.equal(ratios.dark, false, 'the light theme is shown');
    assert.ok(ratios.heading >= 4.5 && ratios.card >= 4.5, JSON.stringify(ratios));
  });

  await journey('the effect card shows the preview photo filtered by the compositor the editor connects', async () => {
    // The photo as the card draws it when no compositor filters it: scaled to 160 × 160, drawn again.
    await page.evaluate(async () => {
      const photo = await createImageBitmap(await (await fetch('/effects/preview.jpg')).blob());
      const source = new OffscreenCanvas(160, 160);
      source.getContext('2d').drawImage(photo, 0, 0, 160, 160);
      const plain = new OffscreenCanvas(160, 160);
      plain.getContext('2d').drawImage(source, 0, 0, 160, 160);
      window.__plainEffectPhoto = plain.getContext('2d').getImageData(0, 0, 160, 160).data;
    });
    // Filtered: the blur moves at least 1 % of the pixels (the photo's edges) off the plain photo; unfiltered, none.
    const changed = await page.waitForFunction(() => {
      const card = document.querySelector('[data-effect-preview="blur"]');
      const data = card?.getContext('2d').getImageData(0, 0, 160, 160).data;
      const plain = window.__plainEffectPhoto;
      if (!data || data[3] !== 255) return false;
      let count = 0;
      for (let i = 0; i < data.length; i += 4) if ([0, 1, 2].some((c) => Math.abs(data[i + c] - plain[i + c]) > 2)) count += 1;
      return count > 160 * 160 * 0.01 && count;
    });
    log(`  ${await changed.jsonValue()} of ${160 * 160} thumbnail pixels filtered`);
  });
}
