// Exporting a small project through the export popover, by mouse: the file goes to the download and a
// toast names it and the folder it went to, with an action that asks the shell to open that folder;
// and the scene selector of the (always dark) timeline toolbar is readable in both themes.
// The page here runs as inside the desktop shell; the journey plays the shell's part of the download
// (it saves the file and reports where, as the shell does with "zentu-download-saved").
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

export default async function exportToastJourneys({ page, base, journey, log, media, work }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await page.addInitScript(() => {
    window.__shellCalls = [];
    window.__ZENTU_SHELL__ = {
      core: {
        invoke: async (command, args) => {
          window.__shellCalls.push([command, args ?? null]);
          return null;
        },
      },
    };
    try {
      localStorage.setItem('hasSeenOnboarding', 'true');
    } catch {
      // about:blank has no storage
    }
  });
  const folder = join(work, 'downloads');
  mkdirSync(folder, { recursive: true });

  await journey('an export through the popover ends in a toast that names the file and opens its folder', async () => {
    await page.goto(`${base}/projects/`);
    await page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: '导出提示' }));
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(made.id)}`);
    const assets = page.locator('[data-panel="assets"]');
    const chooser = page.waitForEvent('filechooser');
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles(join(media, 'clip.webm'));
    const card = assets.locator('[data-media-id]').first();
    await card.waitFor();
    await card.hover();
    await card.getByRole('button', { name: '添加到时间线' }).click();
    await page.locator('[data-timeline-element]').first().waitFor();

    await page.locator('[data-export-trigger]').click();
    const popover = page.locator('[data-export-popover]');
    await popover.getByText('格式').click();
    await popover.getByLabel('WebM (VP9) - 更小的文件大小').check();
    await popover.getByText('质量').click();
    await popover.getByLabel('低 - 最小文件大小').check();
    const download = page.waitForEvent('download', { timeout: 120000 });
    const started = Date.now();
    await popover.locator('[data-export-start]').click();
    await popover.locator('[data-export-progress]').waitFor();
    const file = await download;
    log(`  exported ${file.suggestedFilename()} in ${Date.now() - started} ms`);
    assert.equal(file.suggestedFilename(), '导出提示.webm');
    // The shell's part: the file is saved, then the page hears where.
    const path = join(folder, file.suggestedFilename());
    await file.saveAs(path);
    const seconds = Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path]).toString());
    assert.ok(Math.abs(seconds - 2) < 0.2, `the exported file lasts the clip's 2 s: ${seconds}`);
    // Upright: its first picture is far nearer the clip's first picture than to that picture upside down.
    const gray = (file) => execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-frames:v', '1', '-vf', 'scale=32:18,format=gray', '-f', 'rawvideo', '-']);
    const [exported, source] = [gray(path), gray(join(media, 'clip.webm'))];
    const distance = (flipped) => exported.reduce((sum, v, i) => sum + Math.abs(v - source[(flipped ? 17 - Math.floor(i / 32) : Math.floor(i / 32)) * 32 + (i % 32)]), 0);
    assert.ok(distance(false) * 2 < distance(true), `the exported picture is upright: ${distance(false)} against ${distance(true)} upside down`);
    await page.evaluate((detail) => window.dispatchEvent(new CustomEvent('zentu-download-saved', { detail })), {
      path,
      folder,
      fileName: file.suggestedFilename(),
    });

    const toast = page.locator('[data-sonner-toast]', { hasText: '已导出 导出提示.webm' });
    await toast.waitFor();
    assert.match(await toast.textContent(), new RegExp(`保存在 ${folder.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    await popover.waitFor({ state: 'hidden' });
    await toast.getByRole('button', { name: '打开文件夹' }).click();
    const calls = await page.evaluate(() => window.__shellCalls.filter(([command]) => command === 'open_folder'));
    assert.deepEqual(calls, [['open_folder', { path: folder }]]);
  });

  await journey('the scene selector in the dark timeline toolbar reads at 4.5:1 or better in both themes', async () => {
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => localStorage.setItem('theme', t), theme);
      await page.reload();
      await page.locator('[data-scene-name]').waitFor();
      const name = await textContrast(page, '[data-scene-name] span');
      const half = await textContrast(page, '[data-timeline-toolbar] button[aria-label="场景"]');
      log(`  ${theme}: name ${name.ratio.toFixed(2)}, sheet half ${half.ratio.toFixed(2)}`);
      assert.equal(name.dark, theme === 'dark');
      assert.ok(name.ratio >= 4.5 && half.ratio >= 4.5, `${theme}: ${name.ratio} / ${half.ratio}`);
    }
    await page.evaluate(() => localStorage.removeItem('theme'));
  });
}

/** The contrast of an element's text against the first painted surface behind it, read in the page. */
export function textContrast(page, selector) {
  return page.evaluate((sel) => {
    const paint = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    const rgba = (css) => {
      paint.clearRect(0, 0, 1, 1);
      paint.fillStyle = '#000';
      paint.fillStyle = css;
      paint.fillRect(0, 0, 1, 1);
      return [...paint.getImageData(0, 0, 1, 1).data];
    };
    const el = document.querySelector(sel);
    let surface = [255, 255, 255, 255];
    for (let at = el; at; at = at.parentElement) {
      const bg = getComputedStyle(at).backgroundColor;
      if (bg === 'transparent' || /,\s*0\)$/.test(bg) || / \/ 0\)$/.test(bg)) continue;
      surface = rgba(bg);
      break;
    }
    const lum = ([r, g, b]) => [r, g, b].map((v) => v / 255).map((s) => (s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4)).reduce((a, s, i) => a + s * [0.2126, 0.7152, 0.0722][i], 0);
    const [hi, lo] = [lum(rgba(getComputedStyle(el).color)), lum(surface)].sort((x, y) => y - x);
    return { ratio: (hi + 0.05) / (lo + 0.05), dark: document.documentElement.classList.contains('dark') };
  }, selector);
}
