// The AI panel in a real editor page against the cloud stand-in: signed out it asks for sign-in,
// then it analyses an imported clip, shows the cloud's advice, writes the planning checklist and
// lays a rough cut on the timeline.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export default async function aiPanelJourneys({ page, base, journey, log, media, standin }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await page.setViewportSize({ width: 1440, height: 900 });
  // The page plays the desktop shell: its cloud is the stand-in, and opening the sign-in address in
  // the system browser is a fetch of it (the stand-in's authorisation page completes the sign-in).
  await page.addInitScript((origin) => {
    window.__ZENTU_PAGE_ENV__ = Object.freeze({ NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN: origin });
    const invoke = async (cmd, args) => {
      if (cmd === 'open_external_url') {
        await fetch(args.url, { mode: 'no-cors' });
        return null;
      }
      return null;
    };
    window.__ZENTU_SHELL__ = { core: Object.freeze({ invoke }) };
    try {
      localStorage.setItem('hasSeenOnboarding', 'true');
    } catch {
      // about:blank has no storage
    }
  }, standin.origin);
  const assets = page.locator('[data-panel="assets"]');
  const panel = page.getByTestId('ai-panel');

  await journey('signed out, the AI panel starts nothing and 解析 asks for sign-in', async () => {
    await page.goto(`${base}/projects/`);
    await page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: 'AI 面板' }));
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(made.id)}`);
    const button = assets.getByTestId('ai-video-analysis');
    await button.waitFor();
    assert.equal(await button.isDisabled(), true, 'no media: the button is disabled');
    const chooser = page.waitForEvent('filechooser');
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles(join(media, 'clip.webm'));
    await assets.locator('[data-media-id]').first().waitFor();
    await button.click();
    await panel.getByText('当前有 1 个可分析素材。', { exact: false }).waitFor();
    assert.equal(await panel.getByTestId('ai-analysis-item').count(), 0);
    await panel.getByRole('button', { name: '解析' }).click();
    await page.getByRole('dialog').getByText('登录后才能使用 AI 视频理解、云端建议和 AI 重剪', { exact: false }).waitFor();
    await page.getByRole('button', { name: '打开墨维商城账号授权' }).click();
    await page.getByText('商城账号授权成功').waitFor();
  });

  await journey('解析 reports on the clip with the cloud advice, then the checklist and a rough cut', async () => {
    if (!(await panel.isVisible())) await assets.getByTestId('ai-video-analysis').click();
    await panel.getByRole('button', { name: '解析' }).click();
    const card = panel.getByTestId('ai-analysis-item');
    await card.waitFor({ timeout: 120000 });
    await card.getByText('clip.webm：开头 3 秒先给结果画面。', { exact: false }).waitFor();
    await card.getByText('tix9 已上传').waitFor();
    assert.equal(await card.getByText('可用镜头').count(), 1);

    await panel.getByRole('button', { name: '交给龙虾策划' }).click();
    await panel.getByTestId('lobster-plan').getByText('字幕：用短句强字幕，每行控制在 18 字以内，重点词单独成行。').waitFor();

    await panel.getByRole('button', { name: '按建议生成粗剪' }).click();
    await page.getByText('已按建议生成粗剪').waitFor();
    const snapshot = await page.evaluate(() => window.zentuAI.getProjectSnapshot());
    const elements = [...snapshot.timeline.main, ...snapshot.timeline.overlay, ...snapshot.timeline.audio];
    assert.ok(elements.some((e) => e.type === 'video'), 'the rough cut placed the clip');
  });

  await journey('生成预览 checks the preview pipeline and shows its state', async () => {
    await panel.getByRole('button', { name: '生成预览' }).click();
    await page.getByText('Quorlen 预览已生成').waitFor();
    const card = panel.getByTestId('quorlen-readiness');
    assert.equal(await card.getAttribute('data-status'), 'ready');
    await card.getByText('最近预览').waitFor();
    await card.getByText('可审片').waitFor();
    await card.getByText('1 步闭环').waitFor();
  });
  // The stand-in keeps the browser sign-in for the whole run: later journeys start signed out.
  await fetch(`${standin.origin}/__standin/reset`, { method: 'POST' });
}
