// The projects page and the editor shell with the mouse and keyboard: create, rename in place and in
// the dialog, open, leave, duplicate, search, sort, views, delete (one and all), the first-run guide,
// and a project made over the agent bridge opened in the editor and kept across a reload; the primary
// buttons read at 4.5:1 or better in both themes.
import assert from 'node:assert/strict';
import { textContrast } from './export-toast.mjs';

export default async function projectsJourneys({ page, base, journey, log }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await page.setViewportSize({ width: 1280, height: 800 });

  const nameField = () => page.getByTestId('project-name');
  // The name shows at once; it is stored once the field is no longer busy.
  const waitName = (name) =>
    page.waitForFunction(
      (want) => {
        const field = document.querySelector('[data-testid="project-name"]');
        return field?.value === want && field.getAttribute('aria-busy') !== 'true';
      },
      name,
    );
  // A click makes the name editable and selects it on the next frame; type only once it is selected.
  const editName = async () => {
    await nameField().click();
    await page.waitForFunction(() => {
      const input = document.querySelector('[data-testid="project-name"]');
      return !input.readOnly && input.selectionStart === 0 && input.selectionEnd === input.value.length;
    });
  };
  const card = (name) => page.locator('[data-project-id]').filter({ has: page.getByRole('heading', { name, exact: true }) });
  const names = () => page.locator('[data-project-id] h3').allInnerTexts();
  const openProjects = async () => {
    await page.goto(`${base}/projects/`);
    await page.locator('[data-page="projects"]').waitFor();
    await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'));
  };
  const itemMenu = async (name, entry) => {
    await card(name).hover();
    await card(name).getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: entry }).click();
  };

  await journey('新建项目 opens the editor on 新项目 and the first-run guide walks its three steps once', async () => {
    await page.goto(`${base}/projects/`);
    await page.evaluate(() => localStorage.removeItem('hasSeenOnboarding'));
    await openProjects();
    await page.getByRole('button', { name: '新建项目' }).click();
    await page.waitForURL(/\/editor\/?\?project_id=/);
    await waitName('新项目');
    for (const [title, button] of [['欢迎使用墨维AI剪辑', '下一步'], ['本地剪辑，更安心', '下一步'], ['开始创作', '完成']]) {
      const dialog = page.getByRole('dialog', { name: title });
      await dialog.waitFor();
      await dialog.getByRole('button', { name: button }).click();
    }
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => localStorage.getItem('hasSeenOnboarding')), 'true');
    for (const slot of ['assets', 'preview', 'properties', 'timeline']) assert.ok(await page.locator(`[data-panel-slot="${slot}"]`).isVisible(), slot);
  });

  await journey('the name renames in place with Enter, keeps across a reload, and Escape or blanks restore it', async () => {
    await editName();
    await page.keyboard.type('旅行 Vlog');
    await page.keyboard.press('Enter');
    await waitName('旅行 Vlog');
    await page.reload();
    await waitName('旅行 Vlog');
    assert.equal(await page.getByRole('dialog').count(), 0, 'the guide stays closed');
    await editName();
    await page.keyboard.type('不要保存');
    await page.keyboard.press('Escape');
    await waitName('旅行 Vlog');
    await editName();
    await page.keyboard.press('Backspace');
    await page.keyboard.type('   ');
    await page.keyboard.press('Enter');
    await waitName('旅行 Vlog');
  });

  await journey('退出项目 in the project menu goes back to the list, which shows the renamed project', async () => {
    await page.getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '退出项目' }).click();
    await page.waitForURL(/\/projects\/?$/);
    await card('旅行 Vlog').waitFor();
    assert.match(await card('旅行 Vlog').innerText(), /创建于 [A-Z][a-z]{2} \d{1,2}, \d{4}/);
  });

  await journey('rename from the item menu, duplicate from the context menu, open the copy and come back', async () => {
    await itemMenu('旅行 Vlog', '重命名');
    const dialog = page.getByRole('dialog', { name: '重命名项目' });
    assert.equal(await dialog.getByPlaceholder('输入新名称').inputValue(), '旅行 Vlog');
    await dialog.getByPlaceholder('输入新名称').fill('Beach day');
    await page.keyboard.press('Enter');
    await card('Beach day').waitFor();
    await card('Beach day').click({ button: 'right' });
    await page.getByRole('menuitem', { name: '复制' }).click();
    await card('(1) Beach day').waitFor();
    await card('(1) Beach day').locator('a').click();
    await page.waitForURL(/\/editor\/?\?project_id=/);
    await waitName('(1) Beach day');
    await page.goBack();
    await card('(1) Beach day').waitFor();
  });

  await journey('search ignores case, no match offers 清除搜索; name ascending puts capitals first; list view persists', async () => {
    await openProjects();
    await page.getByRole('button', { name: '新建项目' }).click();
    await waitName('新项目');
    await editName();
    await page.keyboard.type('apple');
    await page.keyboard.press('Enter');
    await waitName('apple');
    await openProjects();
    const search = page.locator('input[type=search]:visible');
    await search.fill('BEACH');
    await page.waitForFunction(() => document.querySelectorAll('[data-project-id]').length === 2);
    await search.fill('zzz');
    await page.getByText('搜索 "zzz" 没有返回任何结果。').waitFor();
    await page.getByRole('button', { name: '清除搜索' }).click();
    assert.equal(await search.inputValue(), '');
    await page.getByRole('button', { name: '修改时间' }).click();
    await page.getByRole('menuitemcheckbox', { name: '名称' }).click();
    await page.getByRole('button', { name: 'Sort descending' }).click();
    await page.getByRole('button', { name: 'Sort ascending' }).waitFor();
    const sorted = await names();
    assert.ok(sorted.indexOf('Beach day') < sorted.indexOf('apple'), sorted.join(' | '));
    await page.getByRole('button', { name: '列表视图' }).first().click();
    await page.locator('[data-view-mode="list"]').waitFor();
    await page.reload();
    await page.locator('[data-view-mode="list"]').waitFor();
    assert.deepEqual(await page.locator('[data-project-id] span.truncate').allInnerTexts(), sorted);
    await page.getByRole('button', { name: '网格视图' }).first().click();
  });

  await journey('delete waits for DELETE typed exactly; shift-click selects a range; delete all leaves the empty state', async () => {
    await itemMenu('apple', '删除');
    const dialog = page.getByRole('dialog', { name: "Delete 'apple'?" });
    await dialog.getByPlaceholder('DELETE').fill('delete');
    await dialog.getByRole('button', { name: 'Delete project' }).click();
    assert.ok(await dialog.isVisible(), 'lower-case does not confirm');
    await dialog.getByPlaceholder('DELETE').fill('DELETE');
    await dialog.getByRole('button', { name: 'Delete project' }).click();
    await card('apple').waitFor({ state: 'detached' });

    const all = await page.locator('[data-project-id]').count();
    assert.ok(all >= 2, `${all} projects`);
    const boxes = page.locator('[data-project-id] [role="checkbox"]');
    await page.locator('[data-project-id]').first().hover();
    await boxes.first().click();
    await page.locator('[data-project-id]').nth(all - 1).hover();
    await boxes.nth(all - 1).click({ modifiers: ['Shift'] });
    assert.equal(await page.locator('[data-project-id][data-selected]').count(), all);
    assert.equal(await page.getByRole('checkbox', { name: '全选' }).getAttribute('data-state'), 'checked');
    await page.getByRole('button', { name: '删除' }).click();
    const bulk = page.getByRole('dialog', { name: `Delete ${all} projects?` });
    await bulk.getByPlaceholder('DELETE').fill('DELETE');
    await bulk.getByRole('button', { name: 'Delete project' }).click();
    await page.getByText('还没有项目').waitFor();
    assert.ok(await page.getByText('开始创建你的第一个项目。导入素材、编辑并导出视频。完全私密。').isVisible());
    // The two primary buttons read at 4.5:1 or better in both themes.
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => localStorage.setItem('theme', t), theme);
      await page.reload();
      await page.getByText('还没有项目').waitFor();
      for (const [probe, name] of [['create', '新建项目'], ['first', '创建你的第一个项目']]) {
        await page.getByRole('button', { name }).evaluate((b, p) => b.setAttribute('data-contrast-probe', p), probe);
        const { ratio, dark } = await textContrast(page, `[data-contrast-probe="${probe}"]`);
        log(`  ${theme}: ${name} ${ratio.toFixed(2)}`);
        assert.equal(dark, theme === 'dark');
        assert.ok(ratio >= 4.5, `${name} in the ${theme} theme: ${ratio.toFixed(2)}`);
      }
    }
    await page.evaluate(() => localStorage.removeItem('theme'));
    await page.reload();
    await page.getByText('还没有项目').waitFor();
    await page.getByRole('button', { name: '创建你的第一个项目' }).click();
    await waitName('新项目');
  });

  await journey('the editor opens a project made over the bridge, and a reload keeps it', async () => {
    await page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: '桥接项目' }));
    await page.goto(`${base}/editor/?id=${encodeURIComponent(made.id)}`);
    await waitName('桥接项目');
    await page.reload();
    await waitName('桥接项目');
    await openProjects();
    await card('桥接项目').waitFor();
  });

  await journey('dragging the timeline up stops at 70 % of the height, and a reload restores the sizes', async () => {
    await card('桥接项目').locator('a').click();
    await waitName('桥接项目');
    const timelineShare = () =>
      page.evaluate(() => {
        const timeline = document.querySelector('[data-panel-slot="timeline"]').getBoundingClientRect().height;
        const upper = document.querySelector('[data-panel-slot="preview"]').getBoundingClientRect().height;
        return timeline / (timeline + upper);
      });
    assert.ok(Math.abs((await timelineShare()) - 0.5) < 0.02, 'starts at the default half');
    const handle = page.locator('[role="separator"][aria-orientation="horizontal"]');
    const box = await handle.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, 60, { steps: 12 });
    await page.mouse.up();
    assert.ok(Math.abs((await timelineShare()) - 0.7) < 0.02, `timeline share ${await timelineShare()}`);
    await page.waitForFunction(() => Math.round(JSON.parse(localStorage.getItem('panel-sizes')).state.panels.timeline) === 70);
    await page.reload();
    await page.locator('[data-panel-slot="timeline"]').waitFor();
    assert.ok(Math.abs((await timelineShare()) - 0.7) < 0.02, `after reload ${await timelineShare()}`);
  });

  // Last: the init script below stays on this page.
  await journey('without WebGL2 the editor shows the degraded banner until it is closed', async () => {
    await page.addInitScript(() => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === 'webgl2' ? null : getContext.call(this, kind, ...rest);
      };
    });
    await page.reload();
    await waitName('桥接项目');
    const banner = page.getByText('为获得最佳体验，请使用 Chrome 浏览器打开墨维AI剪辑。');
    await banner.waitFor();
    await page.getByRole('button', { name: '关闭' }).click();
    await banner.waitFor({ state: 'detached' });
  });
}
