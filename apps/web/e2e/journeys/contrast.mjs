// Text measured where the page draws it, in chromium, in both themes: the colours the page computes
// for a toast of every type, the captions panel's error box, the bookmark popover's Delete at rest
// and under the pointer, and the delete dialog's destructive button at rest and under the pointer
// are pairs of the contrast table that the unit test computes from the style sheets, and each
// reads at 4.5:1 as drawn.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { contrast, contrastTable, describeRow, MIN_CONTRAST, opaque } from '../../test/theme/contrast-table.mjs';
import { asDesktopShell, importToTimeline, waitForStored } from '../support.mjs';

const TABLE = contrastTable();

/**
 * The colours the page draws for an element once nothing moves them: its text colour, and the
 * surface behind it, composed (in a canvas, as the page blends) from the element's own background up
 * to the first opaque one. With `toastType`, the element's toast is read as a toast of that type.
 */
async function drawn(page, locator, toastType) {
  const handle = await locator.elementHandle();
  await page.waitForFunction(
    (el) => !document.getAnimations().some((a) => a.playState === 'running' && a.effect?.target instanceof Element && a.effect.target.contains(el)),
    handle,
  );
  return handle.evaluate((el, type) => {
    if (!el.isConnected) throw new Error('the element left the page before it was read');
    const toast = type ? el.closest('[data-sonner-toast]') : null;
    const kept = toast?.getAttribute('data-type');
    if (toast) toast.setAttribute('data-type', type);
    try {
      const paint = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
      const pixel = () => [...paint.getImageData(0, 0, 1, 1).data];
      const layers = [];
      for (let at = el; at; at = at.parentElement) {
        const color = getComputedStyle(at).backgroundColor;
        paint.clearRect(0, 0, 1, 1);
        paint.fillStyle = color;
        paint.fillRect(0, 0, 1, 1);
        const alpha = pixel()[3];
        if (alpha > 0) layers.unshift(color);
        if (alpha === 255) break;
      }
      paint.fillStyle = '#fff';
      paint.fillRect(0, 0, 1, 1);
      for (const color of layers) {
        paint.fillStyle = color;
        paint.fillRect(0, 0, 1, 1);
      }
      const surface = pixel();
      paint.fillStyle = getComputedStyle(el).color;
      paint.fillRect(0, 0, 1, 1);
      const hex = (rgba) => `#${rgba.slice(0, 3).map((v) => v.toString(16).padStart(2, '0')).join('')}`;
      return { text: hex(pixel()), surface: hex(surface), dark: document.documentElement.classList.contains('dark'), panel: !!el.closest('.panel') };
    } finally {
      if (toast) toast.setAttribute('data-type', kept);
    }
  }, toastType ?? null);
}

/** Asserts that what the page drew is a row of the table for `text` in its theme, reading at 4.5:1; logs it. */
function expectTableRow(log, what, seen, text) {
  const theme = `${seen.dark ? 'dark' : 'light'}${seen.panel && !text.startsWith('toast ') ? ' panel' : ''}`;
  const near = (a, b) => [1, 3, 5].every((i) => Math.abs(parseInt(a.slice(i, i + 2), 16) - parseInt(b.slice(i, i + 2), 16)) <= 2);
  const row = TABLE.find((r) => r.theme === theme && r.text === text && near(opaque(r.textColor, r.surfaceColor), seen.text) && near(opaque(r.surfaceColor), seen.surface));
  const ratio = contrast(seen.text, seen.surface);
  log(`  ${theme}: ${what}: ${seen.text} on ${seen.surface} ${ratio.toFixed(2)} = ${row ? describeRow(row) : 'no row of the table'}`);
  assert.ok(row, `${what} in the ${theme} theme draws ${seen.text} on ${seen.surface}, which the contrast table does not hold`);
  assert.ok(ratio >= MIN_CONTRAST, `${what} in the ${theme} theme reads at ${ratio.toFixed(2)}`);
}

export default async function contrastJourneys({ page, base, journey, log, media, work }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await asDesktopShell(page);
  const empty = join(work, 'empty.srt');
  writeFileSync(empty, '');
  const assets = page.locator('[data-panel="assets"]');
  let projectId = null;

  const openEditor = async () => {
    await page.goto(`${base}/projects/`);
    await page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
    if (!projectId) projectId = (await page.evaluate(() => window.zentuAI.createProject({ name: '对比度' }))).id;
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(projectId)}`);
    await assets.locator('[role=tab][aria-label="素材"]').or(assets.getByRole('button', { name: '导入' })).first().waitFor();
  };

  for (const theme of ['light', 'dark']) {
    await journey(`in the ${theme} theme the toasts, the captions error and the bookmark's Delete draw the table's pairs at 4.5:1`, async () => {
      await page.goto(`${base}/projects/`);
      await page.evaluate((t) => localStorage.setItem('theme', t), theme);
      await openEditor();
      // The first pass puts a clip on the timeline; the second finds it there.
      if (theme === 'light') await importToTimeline(page, join(media, 'clip.webm'));
      else await page.locator('[data-timeline-element]').first().waitFor();

      // A toast: a pasted file that is no media is refused by name.
      await page.evaluate(() => {
        const transfer = new DataTransfer();
        transfer.items.add(new File(['x'], 'notes.txt', { type: 'text/plain' }));
        document.activeElement.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: transfer }));
      });
      const toast = page.locator('[data-sonner-toast]', { hasText: 'notes.txt' });
      const title = toast.locator('[data-title]');
      // Under the pointer the toast stays until it is read.
      await toast.hover();
      for (const type of ['success', 'info', 'warning', 'error', 'default'])
        expectTableRow(log, `a ${type} toast`, await drawn(page, title, type), `toast ${type === 'default' ? 'normal' : type}`);

      // The captions panel's error box: a subtitle file without cues.
      await assets.locator('[role=tab][aria-label="字幕"]').click();
      const chooser = page.waitForEvent('filechooser');
      await page.locator('[data-testid="captions-view"]').waitFor();
      await assets.getByRole('button', { name: '导入' }).click();
      await (await chooser).setFiles(empty);
      const error = page.locator('[data-testid="captions-view"] [role=alert]');
      await error.waitFor();
      expectTableRow(log, 'the captions error box', await drawn(page, error), 'destructive');

      // The bookmark popover's Delete, at rest and under the pointer.
      if ((await page.locator('[data-bookmark-time]').count()) === 0) {
        const row = await page.locator('[data-bookmark-row]').boundingBox();
        await page.mouse.click(row.x + 60, row.y + row.height / 2);
        await page.getByRole('button', { name: '添加书签' }).click();
        await page.locator('[data-bookmark-time]').first().waitFor();
        await waitForStored(page, projectId, (record) => record.scenes.some((scene) => (scene.bookmarks ?? []).length > 0));
      }
      await page.locator('[data-bookmark-time]').first().dblclick();
      const remove = page.locator('[data-bookmark-popover]').getByRole('button', { name: 'delete bookmark' });
      await remove.waitFor();
      await page.mouse.move(0, 0);
      expectTableRow(log, "the bookmark's Delete", await drawn(page, remove), 'destructive');
      await remove.hover();
      expectTableRow(log, "the bookmark's Delete under the pointer", await drawn(page, remove), 'destructive');
      await page.keyboard.press('Escape');
    });

    await journey(`in the ${theme} theme the delete dialog's destructive button draws the table's pairs at 4.5:1, at rest and under the pointer`, async () => {
      await page.goto(`${base}/projects/`);
      await page.locator('[data-page="projects"]').waitFor();
      const card = page.locator(`[data-project-id="${projectId}"]`);
      await card.hover();
      await card.getByRole('button', { name: '项目菜单' }).click();
      await page.getByRole('menuitem', { name: '删除' }).click();
      const dialog = page.getByRole('dialog', { name: "Delete '对比度'?" });
      await dialog.getByPlaceholder('DELETE').fill('DELETE');
      const confirm = dialog.getByRole('button', { name: 'Delete project' });
      await page.mouse.move(0, 0);
      expectTableRow(log, 'the destructive button', await drawn(page, confirm), 'destructive-foreground');
      await confirm.hover();
      expectTableRow(log, 'the destructive button under the pointer', await drawn(page, confirm), 'destructive-foreground');
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
    });
  }
  await page.evaluate(() => localStorage.removeItem('theme'));
}
