// The page's main road through the real router: landing → projects → editor → projects, with the
// agent bridge asked at each step which project it serves. The desktop shell global is faked so the
// projects page's start sequence runs as in the app window.
import assert from 'node:assert/strict';
import { asDesktopShell } from '../support.mjs';

const STANDBY = 'AI代理待命项目';

export default async function mainRoadJourneys({ page, base, journey, log }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await asDesktopShell(page);

  const bridgeReady = () =>
    page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
  const current = () => page.evaluate(() => window.zentuAI.getCurrentProject());
  const pushRoute = (href) => page.evaluate((to) => window.next.router.push(to), href);

  let target;
  await journey('the projects page publishes the bridge for the standby project', async () => {
    await page.goto(`${base}/`);
    await page.getByRole('link', { name: '开始剪辑' }).click();
    await page.waitForURL(/\/projects\/$/);
    await bridgeReady();
    assert.equal((await current()).name, STANDBY);
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: '旅行短片' }));
    target = { made };
    assert.equal((await current()).id, made.id);
    // Back to the standby project, so opening the editor must switch projects.
    const standbyId = (await page.evaluate(() => window.zentuAI.listProjects())).find((p) => p.name === STANDBY).id;
    await page.evaluate((id) => window.zentuAI.openProject({ id }), standbyId);
    assert.equal((await current()).name, STANDBY);
  });

  await journey('the editor opens the project in its address and the bridge answers for it', async () => {
    await pushRoute(`/editor/?project_id=${encodeURIComponent(target.made.id)}`);
    await page.waitForURL(/\/editor\/\?project_id=/);
    await page.waitForFunction((want) => document.querySelector('[data-testid="project-name"]')?.value === want, '旅行短片');
    await bridgeReady();
    const summary = await current();
    assert.equal(summary.id, target.made.id);
    assert.equal(summary.isCurrent, true);
  });

  await journey('leaving by 退出项目 closes the project and the projects page serves the standby project', async () => {
    await page.getByRole('button', { name: '项目菜单' }).click();
    await page.getByRole('menuitem', { name: '退出项目' }).click();
    await page.waitForURL(/\/projects\/$/);
    await page.waitForFunction((name) => window.zentuAI?.getCurrentProject?.().name === name, STANDBY);
    const list = await page.evaluate(() => window.zentuAI.listProjects());
    assert.deepEqual(list.filter((p) => p.isCurrent).map((p) => p.name), [STANDBY]);
  });

  await journey('browser back returns to the editor for the same project, forward to the list again', async () => {
    await page.goBack();
    await page.waitForURL(/\/editor\/\?project_id=/);
    await page.waitForFunction((want) => document.querySelector('[data-testid="project-name"]')?.value === want, '旅行短片');
    await page.waitForFunction((id) => window.zentuAI?.getCurrentProject?.().id === id, target.made.id);
    await page.goBack();
    await page.waitForURL(/\/projects\/$/);
    await bridgeReady();
    // Leaving without 退出项目 keeps the open project open; the bridge serves it, not a stale one.
    assert.equal((await current()).id, target.made.id);
  });

  await journey('a direct load of the editor publishes the bridge; an unknown id becomes a new 未命名项目', async () => {
    await page.goto(`${base}/editor/?project_id=${encodeURIComponent(target.made.id)}`);
    await page.waitForFunction((want) => document.querySelector('[data-testid="project-name"]')?.value === want, '旅行短片');
    await bridgeReady();
    assert.equal((await current()).id, target.made.id);

    await page.goto(`${base}/editor/?project_id=no-such-project`);
    await page.waitForFunction((want) => document.querySelector('[data-testid="project-name"]')?.value === want, '未命名项目');
    await page.waitForURL((url) => url.searchParams.get('project_id') !== 'no-such-project');
    const id = new URL(page.url()).searchParams.get('project_id');
    await page.waitForFunction((want) => window.zentuAI?.getCurrentProject?.().id === want, id);
    assert.equal((await current()).name, '未命名项目');
  });

  await journey('without a project id the editor says so', async () => {
    await page.goto(`${base}/editor/`);
    await page.getByRole('heading', { name: '未找到项目' }).waitFor();
    assert.ok(await page.getByText('请从项目列表打开一个项目。').isVisible());
  });

  await journey('the manifest, favicon and icons are served and decode at their declared sizes', async () => {
    await page.goto(`${base}/projects/`);
    const checked = await page.evaluate(async () => {
      const manifest = await (await fetch('/manifest.json')).json();
      const load = (src) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve({ src, width: img.naturalWidth, height: img.naturalHeight });
          img.onerror = () => resolve({ src, width: 0, height: 0 });
          img.src = src;
        });
      const icons = await Promise.all(manifest.icons.map(async (icon) => ({ ...(await load(icon.src)), sizes: icon.sizes })));
      const favicon = await load('/favicon.ico');
      const linked = [...document.querySelectorAll('link[rel~="icon"], link[rel="manifest"]')].map((l) => l.getAttribute('href'));
      return { manifest, icons, favicon, linked };
    });
    assert.equal(checked.manifest.name, '墨维AI剪辑');
    assert.equal(checked.manifest.description, '面向中文内容创作的智能视频剪辑工具。');
    assert.equal(checked.manifest.display, 'standalone');
    assert.equal(checked.manifest.start_url, '/');
    assert.equal(checked.icons.length, 6);
    for (const icon of checked.icons) assert.equal(`${icon.width}x${icon.height}`, icon.sizes, icon.src);
    assert.ok(checked.favicon.width >= 16, 'favicon decodes');
    assert.ok(checked.linked.includes('/manifest.json') && checked.linked.includes('/favicon.ico'), JSON.stringify(checked.linked));
  });
}
