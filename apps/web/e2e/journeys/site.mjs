// Site journeys: every route renders its texts without console errors or outside requests, the
// theme choice survives a reload, keyboard use of a dialog and a menu, the small-screen menu, the
// landing title's trim handles and a skill download outside the shell.
import assert from 'node:assert/strict';

const ROUTES = [
  ['/', '墨维AI剪辑', '开始剪辑'],
  ['/ai-editing/', 'AI剪辑 - 墨维AI剪辑', 'AI剪辑工作台'],
  ['/skills/', 'AI Skill - 墨维AI剪辑', 'QwenClaw / OpenClaw 配置'],
  ['/brand/', '品牌 - 墨维AI剪辑', '墨维AI剪辑是墨维团队打造的智能视频剪辑工具。'],
  ['/privacy/', '隐私政策 - 墨维AI剪辑', '最后更新：2026年6月4日'],
  ['/terms/', '使用条款 - 墨维AI剪辑', '请勿使用本产品制作或传播违法违规内容。'],
  ['/projects/', '墨维AI剪辑', null],
];

export default async function siteJourneys({ page, context, base, journey, log }) {
  const problems = [];
  const outside = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(base) && !url.startsWith('data:') && !url.startsWith('blob:')) outside.push(url);
  });
  await page.setViewportSize({ width: 1280, height: 800 });

  await journey('every site route renders its texts without console errors or outside requests', async () => {
    for (const [route, title, text] of ROUTES) {
      problems.length = 0;
      const response = await page.goto(`${base}${route}`, { waitUntil: 'networkidle' });
      assert.equal(response?.status(), 200, route);
      assert.equal(await page.title(), title, route);
      if (text) await page.getByText(text, { exact: false }).first().waitFor();
      assert.deepEqual(problems, [], `${route}: ${problems.join('\n')}`);
    }
    // The framework's not-found page.
    problems.length = 0;
    await page.goto(`${base}/404.html`, { waitUntil: 'networkidle' });
    await page.getByText('This page could not be found.').waitFor();
    assert.equal(await page.locator('meta[name=robots]').first().getAttribute('content'), 'noindex');
    assert.deepEqual(problems, [], problems.join('\n'));
    assert.deepEqual(outside, [], `requests left the page's origin: ${outside.join(', ')}`);
    // The header links move between the pages on the client.
    await page.goto(`${base}/`);
    await page.getByRole('navigation').getByRole('link', { name: '条款' }).click();
    await page.waitForURL(`${base}/terms/`);
    assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), '使用条款');
    // Images drawn at build time are served.
    const logo = await page.evaluate(async () => (await fetch('/brand/qirpzentu.jpg')).status);
    assert.equal(logo, 200);
  });

  await journey('the theme switch persists across a reload', async () => {
    await page.goto(`${base}/`);
    await page.evaluate(() => localStorage.removeItem('theme'));
    await page.reload();
    const toggle = page.getByTestId('theme-toggle').first();
    const before = await page.evaluate(() => document.documentElement.classList.contains('dark'));
    assert.equal(await toggle.textContent(), '深色模式', 'from "system" the toggle offers dark');
    await toggle.click();
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'dark');
    await page.reload();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, 'rgb(13, 13, 13)');
    assert.equal(await page.getByTestId('theme-toggle').first().textContent(), '浅色模式');
    await page.getByTestId('theme-toggle').first().click();
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
    await page.reload();
    assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'light');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
    log(`theme started ${before ? 'dark' : 'light'} under "system"`);
  });

  await journey('a dialog and a menu are used with the keyboard alone', async () => {
    await page.goto(`${base}/__e2e__/ui/`);
    await page.waitForFunction(() => '__uiE2E' in window);
    // A key's effect lands on a later frame: read a value once it has settled (or after 5 s).
    const settled = async (read, expected) => {
      await page.waitForFunction(([fn, want]) => new Function(`return (${fn})()`)() === want, [read.toString(), expected]).catch(() => {});
      return page.evaluate(read);
    };
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: '重命名项目' });
    await dialog.waitFor();
    assert.equal(await settled(() => window.__uiE2E.openOverlays(), 1), 1);
    // Focus stays inside the dialog however far one tabs.
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => Boolean(document.activeElement?.closest('[role=dialog]'))), true, `tab ${i}`);
    }
    await page.getByLabel('项目名称').focus();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.equal(await settled(() => document.querySelector('[data-testid=chosen]')?.textContent, '确定'), '确定');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await settled(() => window.__uiE2E.openOverlays(), 0), 0);

    await page.getByRole('button', { name: '更多操作' }).focus();
    await page.keyboard.press('Enter');
    const menu = page.getByRole('menu');
    await menu.waitFor();
    assert.equal(await settled(() => window.__uiE2E.openOverlays(), 1), 1);
    // The menu focuses its first item once open, and moves focus one task after each arrow: an arrow
    // pressed before the focus has moved starts from the item before.
    assert.equal(await settled(() => document.activeElement?.textContent, '复制'), '复制');
    await page.keyboard.press('ArrowDown');
    assert.equal(await settled(() => document.activeElement?.textContent, '粘贴'), '粘贴');
    await page.keyboard.press('ArrowDown');
    assert.equal(await settled(() => document.activeElement?.textContent, '删除'), '删除');
    await page.keyboard.press('Enter');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await page.getByTestId('chosen').textContent(), '删除');
    assert.equal(await settled(() => window.__uiE2E.openOverlays(), 0), 0);
  });

  await journey('feedback: the draft survives a reload, a refusal keeps the text, a sent message joins the history', async () => {
    await page.goto(`${base}/__e2e__/ui/`);
    await page.waitForFunction(() => '__uiE2E' in window);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.waitForFunction(() => '__uiE2E' in window);
    await page.getByRole('button', { name: '发送反馈' }).click();
    const box = page.getByPlaceholder('想法、Bug、建议...');
    assert.equal(await page.getByRole('button', { name: 'Send' }).isDisabled(), true);
    await box.fill('   ');
    assert.equal(await page.getByRole('button', { name: 'Send' }).isDisabled(), true, 'blank cannot be sent');
    await box.fill('时间线缩放太慢');
    await page.waitForFunction(() => localStorage.getItem('feedback-draft')?.includes('时间线缩放太慢'));
    await page.reload();
    await page.waitForFunction(() => '__uiE2E' in window);
    await page.getByRole('button', { name: '发送反馈' }).click();
    assert.equal(await page.getByPlaceholder('想法、Bug、建议...').inputValue(), '时间线缩放太慢');

    await page.route('**/api/feedback', (route) => route.fulfill({ status: 500, json: { error: '服务繁忙' } }));
    await page.getByRole('button', { name: 'Send' }).click();
    await page.getByText('服务繁忙').waitFor();
    assert.equal(await page.getByPlaceholder('想法、Bug、建议...').inputValue(), '时间线缩放太慢');

    await page.route('**/api/feedback', async (route) => {
      const sent = route.request().postDataJSON();
      await route.fulfill({ json: { entry: { id: 'fb1', message: sent.message, createdAt: new Date().toISOString() } } });
    });
    await page.getByRole('button', { name: 'Send' }).click();
    await page.getByText('反馈已发送').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('feedback-draft')), null);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('feedback-history'))).length, 1);
    await page.getByRole('button', { name: '发送反馈' }).click();
    await page.getByRole('button', { name: '查看反馈记录' }).click();
    await page.getByText('just now').waitFor();
    await page.getByText('← Back').click();
    await page.unrouteAll();
  });

  await journey('the small-screen menu opens, closes with Escape and navigates', async () => {
    await page.setViewportSize({ width: 390, height: 800 });
    await page.goto(`${base}/`);
    await page.getByRole('button', { name: '打开菜单' }).click();
    const overlay = page.getByTestId('mobile-menu');
    await overlay.waitFor();
    await page.getByRole('button', { name: '关闭菜单' }).press('Escape');
    await overlay.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '打开菜单' }).click();
    await overlay.getByTestId('theme-toggle').click();
    assert.equal(await overlay.isVisible(), true, 'the theme toggle does not close the menu');
    await overlay.getByRole('link', { name: 'Skill' }).click();
    await page.waitForURL(`${base}/skills/`);
    await overlay.waitFor({ state: 'detached' });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => localStorage.removeItem('theme'));
  });

  await journey('the landing title handles drag and stop 60 px apart', async () => {
    await page.goto(`${base}/`);
    const left = page.getByRole('slider', { name: '左侧裁剪手柄' });
    const right = page.getByRole('slider', { name: '右侧裁剪手柄' });
    // The frame is measured once the page is interactive.
    await page.waitForFunction(() => Number(document.querySelector('[aria-label=右侧裁剪手柄]')?.getAttribute('aria-valuenow')) > 0);
    const width = Number(await right.getAttribute('aria-valuenow'));
    assert.ok(width > 100, `frame width ${width}`);
    const box = await left.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 40, box.y + box.height / 2, { steps: 4 });
    const moved = Number(await left.getAttribute('aria-valuenow'));
    assert.ok(moved > 10 && moved < width - 60, `moved to ${moved}`);
    await page.mouse.move(box.x + 2000, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
    assert.equal(Number(await left.getAttribute('aria-valuenow')), width - 60);
  });

  await journey('a skill download asks for sign-in, then saves through the browser', async () => {
    await page.goto(`${base}/skills/`);
    const card = page.locator('[data-skill="zentu-editing-assistant.md"]');
    await card.getByRole('button', { name: '下载' }).click();
    await card.getByText('需要先完成云端授权').waitFor();
    await page.getByText('请先登录墨维账号后下载 Skill').waitFor();
    // The sign-in dialog opened for the download; this journey signs in by answering the session.
    await page.getByRole('dialog').getByText('授权登录墨维账号').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    await page.route('**/api/morvi-account/session', (route) =>
      route.fulfill({ json: { authenticated: true, user: { uid: 7, username: 'tester' } } }),
    );
    await page.route('**/api/skills/download/*', (route) => route.fulfill({ body: '# 专业智能剪辑 Skill\n', contentType: 'text/markdown' }));
    const download = page.waitForEvent('download');
    download.catch(() => {});
    await card.getByRole('button', { name: '下载' }).click();
    assert.equal((await download).suggestedFilename(), 'zentu-editing-assistant.md');
    await card.getByText('浏览器已开始下载，请查看浏览器下载列表').waitFor();

    await page.route('**/api/skills/download/*', (route) => route.fulfill({ status: 401, json: { message: '登录已过期' } }));
    await card.getByRole('button', { name: '下载' }).click();
    await card.getByText('HTTP 401 Unauthorized；服务端：登录已过期；授权 cookie 未被服务端识别，请重新打开云端授权。').waitFor();
    await page.unrouteAll();
  });
  void context;
}
