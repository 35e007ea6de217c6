// Preview interaction in the real editor page, by mouse and keyboard: dragging a text element moves it
// (the properties panel shows the new position), the rotation handle turns it as one undoable step,
// text edited in place is kept when an agent writes into the project meanwhile and stays in its own
// project when an agent makes another one, the
// pen tool draws a three-point freeform mask that shapes the picture, and every way of seeking dims
// the old picture in the task that shows the new timecode.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { asDesktopShell, importToTimeline, WAIT_MS } from '../support.mjs';

export default async function previewInteractionJourneys({ page, base, journey, log, work, ff }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  await page.setViewportSize({ width: 1600, height: 1000 });
  await asDesktopShell(page);
  const red = join(work, 'red.png');
  ff('-f', 'lavfi', '-i', 'color=c=red:s=640x360', '-frames:v', '1', red);

  const assets = page.locator('[data-panel="assets"]');
  const properties = page.locator('[data-panel="properties"]');
  const scene = page.getByTestId('preview-scene');
  const snapshot = () => page.evaluate(() => window.zentuAI.getProjectSnapshot());

  async function openNewProject(name) {
    await page.goto(`${base}/projects/`);
    await page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
    const made = await page.evaluate((n) => window.zentuAI.createProject({ name: n }), name);
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(made.id)}`);
    await scene.waitFor();
    await page.getByText('这里空空如也').waitFor();
  }
  const sceneBox = async () => {
    const box = await scene.boundingBox();
    assert.ok(box && box.width > 0, 'the preview shows the canvas');
    return box;
  };
  const centreOf = async (locator) => {
    const box = await locator.boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  /** Pixels of the preview as shown on screen, at fractions of the scene rectangle. */
  /**
   * Samples the picture until `holds` accepts it (a render may still be on its way), or gives the
   * last sample at the journeys' common deadline, for the assertion to show.
   */
  const samplePictureUntil = async (box, points, holds) => {
    const deadline = Date.now() + WAIT_MS;
    let pixels = await samplePicture(box, points);
    while (!holds(pixels) && Date.now() < deadline) pixels = await samplePicture(box, points);
    return pixels;
  };
  const samplePicture = async (box, points) => {
    const shot = await page.screenshot({ clip: box });
    return page.evaluate(
      async ({ data, points: at }) => {
        const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
        const canvas = new OffscreenCanvas(image.width, image.height);
        const ctx = canvas.getContext('2d');
        ctx.drawImage(image, 0, 0);
        return at.map(([fx, fy]) => [...ctx.getImageData(Math.round(image.width * fx), Math.round(image.height * fy), 1, 1).data]);
      },
      { data: shot.toString('base64'), points },
    );
  };
  const isRed = (p) => p[0] > 180 && p[1] < 80 && p[2] < 80;
  const fieldValue = (label) => properties.locator(`input[aria-label="${label}"]`).inputValue();

  await journey('dragging a text element on the preview moves it; the transform tab shows the new position', async () => {
    await openNewProject('预览交互');
    await assets.getByRole('tab', { name: '文字' }).click();
    await assets.getByRole('button', { name: '默认文字' }).click();
    await page.waitForFunction(() => JSON.stringify(window.zentuAI.getProjectSnapshot()).includes('"text"'));
    const box = await sceneBox();
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    // A click selects the text under the pointer; its handles appear.
    await page.mouse.click(centre.x, centre.y);
    await page.getByTestId('transform-handle-rotation').waitFor();
    // Shift holds snapping off, so the element lands exactly where it was dragged.
    await page.mouse.move(centre.x, centre.y);
    await page.keyboard.down('Shift');
    await page.mouse.down();
    await page.mouse.move(centre.x + 60, centre.y + 40, { steps: 8 });
    await page.mouse.up();
    await page.keyboard.up('Shift');
    const canvas = (await snapshot()).project.canvasSize;
    const scale = box.width / canvas.width;
    await properties.getByRole('tab', { name: '变换' }).click();
    const x = Number(await fieldValue('X 位置'));
    const y = Number(await fieldValue('Y 位置'));
    assert.ok(Math.abs(x - 60 / scale) < 3 && Math.abs(y - 40 / scale) < 3, `moved by the drag: ${x}, ${y} (expected ${60 / scale}, ${40 / scale})`);
  });

  await journey('the rotation handle turns the text a snapped quarter turn in one step, and undo takes it back', async () => {
    const handle = await centreOf(page.getByTestId('transform-handle-rotation'));
    const outline = await page.getByTestId('transform-outline').locator('polygon').getAttribute('points');
    const corners = outline.split(' ').map((p) => p.split(',').map(Number));
    const viewport = await page.getByTestId('preview-interaction').boundingBox();
    const cx = viewport.x + corners.reduce((s, c) => s + c[0], 0) / 4;
    const cy = viewport.y + corners.reduce((s, c) => s + c[1], 0) / 4;
    const reach = Math.hypot(handle.x - cx, handle.y - cy);
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    // Round to the right, stopping 3 degrees short of a quarter turn: it snaps to 90.
    for (const deg of [20, 45, 70, 87]) {
      const r = (deg * Math.PI) / 180;
      await page.mouse.move(cx + reach * Math.sin(r), cy - reach * Math.cos(r), { steps: 2 });
    }
    await page.mouse.up();
    assert.equal(Number(await fieldValue('旋转')), 90);
    // One undo (the keyboard shortcut) takes the whole rotation back.
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => {
      const value = document.querySelector('[data-panel="properties"] input[aria-label="旋转"]')?.value;
      return value !== undefined && value.trim() !== '' && Number(value) === 0;
    });
  });

  /** Double-clicks the selected text on the preview; answers its in-place box, open. */
  const editInPlace = async () => {
    const outline = await page.getByTestId('transform-outline').locator('polygon').getAttribute('points');
    const corners = outline.split(' ').map((p) => p.split(',').map(Number));
    const viewport = await page.getByTestId('preview-interaction').boundingBox();
    const cx = viewport.x + corners.reduce((s, c) => s + c[0], 0) / 4;
    const cy = viewport.y + corners.reduce((s, c) => s + c[1], 0) / 4;
    await page.mouse.dblclick(cx, cy);
    const box = page.getByRole('textbox', { name: '编辑文字' });
    await box.waitFor();
    return box;
  };

  await journey('a double click edits the text in place; typing previews and Escape keeps it', async () => {
    const box = await editInPlace();
    // All of the text is selected on open, so typing replaces it.
    await page.keyboard.type('你好世界');
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });
    const texts = (await snapshot()).timeline.overlay.map((e) => e.text);
    assert.deepEqual(texts, ['你好世界']);
  });

  await journey("text typed in place while an agent writes into the same project stays the person's: the box stays open, the write commits none of it, and what follows lands too", async () => {
    const box = await editInPlace();
    await page.keyboard.type('手写');
    await page.evaluate(() => window.zentuAI.applyTimeline({ timeline: {} }));
    assert.deepEqual((await snapshot()).timeline.overlay.map((e) => e.text), ['你好世界']);
    assert.ok(await box.evaluate((el) => document.activeElement === el && el.value === '手写'), 'the box is still being typed in');
    await page.keyboard.type('的字');
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });
    assert.deepEqual((await snapshot()).timeline.overlay.map((e) => e.text), ['手写的字']);
  });

  await journey("text typed in place when an agent makes another project stays in its own project, and the person is told", async () => {
    const own = (await snapshot()).project.id;
    const box = await editInPlace();
    await page.keyboard.type('手写的字');
    await page.evaluate(() => window.zentuAI.createProject({ name: '代理的新项目' }));
    await box.waitFor({ state: 'detached' });
    await page.locator('[data-sonner-toast]', { hasText: 'AI 代理已打开项目「代理的新项目」' }).waitFor();
    assert.deepEqual((await snapshot()).timeline.overlay, []);
    await page.evaluate((id) => window.zentuAI.openProject({ id }), own);
    assert.deepEqual((await snapshot()).timeline.overlay.map((e) => e.text), ['手写的字']);
  });

  await journey('the pen tool draws a three-point freeform mask and the picture is masked to it', async () => {
    await openNewProject('钢笔蒙版');
    const chooser = page.waitForEvent('filechooser');
    await assets.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles(red);
    const card = assets.locator('[data-media-id]').first();
    await card.waitFor();
    await card.hover();
    await card.getByRole('button', { name: '添加到时间线' }).click();
    await page.waitForFunction(() => JSON.stringify(window.zentuAI.getProjectSnapshot()).includes('"image"'));
    await page.waitForFunction(() => document.querySelector('[data-testid="preview-scene"]')?.dataset.hasPicture === 'true');
    const box = await sceneBox();
    const P = (fx, fy) => ({ x: box.x + box.width * fx, y: box.y + box.height * fy });
    await page.mouse.click(P(0.2, 0.5).x, P(0.2, 0.5).y);
    await properties.getByRole('tab', { name: '蒙版' }).click();
    await properties.getByText('暂无蒙版').waitFor();
    await properties.getByRole('button', { name: '添加蒙版' }).click();
    // Hovering a kind previews it on the picture: the ellipse hides the corners.
    await page.getByRole('menuitem', { name: 'Ellipse' }).hover();
    const hovered = await samplePictureUntil(box, [[0.5, 0.5], [0.05, 0.05]], (p) => isRed(p[0]) && !isRed(p[1]));
    assert.ok(isRed(hovered[0]) && !isRed(hovered[1]), `the hovered ellipse shows on the picture: ${JSON.stringify(hovered)}`);
    await page.getByRole('menuitem', { name: 'Pen tool' }).click();
    await properties.locator('[data-mask-section="freeform"]').waitFor();
    assert.equal(await page.getByTestId('preview-interaction').getAttribute('data-mask-mode'), 'true');
    for (const [fx, fy] of [[0.3, 0.25], [0.7, 0.25], [0.5, 0.8]]) await page.mouse.click(P(fx, fy).x, P(fx, fy).y);
    const anchors = page.locator('[data-mask-handle^="point:"]');
    assert.equal(await anchors.count(), 3);
    await anchors.first().click();
    // Closed: the segment outlines for inserting points appear.
    await page.locator('[data-mask-handle^="segment:"]').first().waitFor({ state: 'attached' });
    const masked = (p) => isRed(p[0]) && isRed(p[1]) && p.slice(2).every((q) => !isRed(q));
    const pixels = await samplePictureUntil(box, [[0.5, 0.42], [0.45, 0.35], [0.12, 0.85], [0.88, 0.15], [0.5, 0.92]], masked);
    assert.ok(isRed(pixels[0]) && isRed(pixels[1]), `inside the triangle the picture shows: ${JSON.stringify(pixels.slice(0, 2))}`);
    for (const p of pixels.slice(2)) assert.ok(!isRed(p), `outside the triangle the picture is hidden: ${JSON.stringify(pixels)}`);

    // Inverted, the mask shows the outside instead.
    await properties.getByRole('button', { name: 'Toggle Pen tool mask inversion' }).click();
    const inverted = await samplePictureUntil(box, [[0.5, 0.42], [0.12, 0.85]], (p) => !isRed(p[0]) && isRed(p[1]));
    assert.ok(!isRed(inverted[0]) && isRed(inverted[1]), `inverted: ${JSON.stringify(inverted)}`);
  });

  await journey('every way of seeking dims the old picture in the task that shows the new timecode', async () => {
    const clip = join(work, 'bars.mp4');
    ff('-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=30:duration=8', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'ultrafast', clip);
    await openNewProject('寻帧变暗');
    await importToTimeline(page, clip);
    // At every change of the playhead's timecode, in the task that made it (a mutation observer
    // runs before that task ends), what the preview's scene shows: the loading mark and the time of
    // its picture.
    await page.evaluate(() => {
      const toolbar = document.querySelector('[data-testid="preview-toolbar"]');
      const timecode = () => toolbar.querySelector('button[title="Click to edit time"]')?.textContent ?? null;
      let last = timecode();
      window.__seekMarks = [];
      new MutationObserver(() => {
        const now = timecode();
        if (now === null || now === last) return;
        last = now;
        const scene = document.querySelector('[data-testid="preview-scene"]');
        window.__seekMarks.push({ timecode: now, loading: scene?.dataset.loading, frameTime: scene?.dataset.frameTime });
      }).observe(toolbar, { subtree: true, childList: true, characterData: true });
    });
    // The clip runs at 30 frames a second: a frame is 4000 ticks.
    const frameOf = (timecode) => {
      const [h, m, s, f] = timecode.split(':').map(Number);
      return ((h * 60 + m) * 60 + s) * 30 + f;
    };
    // The picture of the frame the timecode shows, undimmed.
    const settled = () =>
      page.waitForFunction(() => {
        const scene = document.querySelector('[data-testid="preview-scene"]');
        const shown = document.querySelector('[data-testid="preview-toolbar"] button[title="Click to edit time"]')?.textContent;
        if (!scene || !shown || scene.dataset.loading !== 'false' || scene.dataset.frameTime === undefined) return false;
        const [h, m, s, f] = shown.split(':').map(Number);
        return Math.floor(Number(scene.dataset.frameTime) / 4000) === ((h * 60 + m) * 60 + s) * 30 + f;
      }, undefined, { timeout: WAIT_MS });
    // A client x over the clip as the timeline shows it, a fraction of the way along the part of
    // it in view, clear of the edges where a drag scrolls the view.
    const over = async (fraction) => {
      const view = await page.locator('[data-timeline-rows]').boundingBox();
      const clipBox = await page.locator('[data-timeline-element]').first().boundingBox();
      const left = Math.max(view.x + 120, clipBox.x);
      const right = Math.min(view.x + view.width - 120, clipBox.x + clipBox.width - 10);
      assert.ok(right - left > 100, `the clip shows too little of itself: ${JSON.stringify({ view, clipBox })}`);
      return left + fraction * (right - left);
    };
    const ruler = await page.locator('[data-timeline-ruler]').boundingBox();
    const rulerY = ruler.y + ruler.height / 2;
    const drag = async (from, to) => {
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 12 });
      await page.mouse.up();
    };
    const ways = [
      ['a click on the ruler', async () => page.mouse.click(await over(0.4), rulerY)],
      ['a drag along the ruler', async () => drag({ x: await over(0.1), y: rulerY }, { x: await over(0.8), y: rulerY })],
      [
        'a drag of the playhead',
        async () => {
          const handle = await page.locator('[data-playhead-handle]').boundingBox();
          const y = handle.y + handle.height / 2;
          await drag({ x: handle.x + handle.width / 2, y }, { x: await over(0.3), y });
        },
      ],
      [
        'the keys',
        async () => {
          await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
          for (const key of ['ArrowRight', 'l', 'ArrowRight', 'j']) {
            await page.keyboard.press(key);
            await settled();
          }
        },
      ],
      [
        'a typed time',
        async () => {
          await page.getByTitle('Click to edit time').click();
          await page.keyboard.press('Control+A');
          await page.keyboard.type('00:00:06:10');
          await page.keyboard.press('Enter');
        },
      ],
      ['an agent', () => page.evaluate(() => window.zentuAI.player.seek(4.2))],
    ];
    for (const [way, seek] of ways) {
      await settled();
      const from = await page.evaluate(() => window.__seekMarks.length);
      await seek();
      await settled();
      const marks = await page.evaluate((n) => window.__seekMarks.slice(n), from);
      assert.ok(marks.length > 0, `${way} moved the playhead`);
      const undimmed = marks.filter((m) => m.loading !== 'true' && Math.floor(Number(m.frameTime) / 4000) !== frameOf(m.timecode));
      log(`  ${way}: ${marks.length} timecodes, ${undimmed.length} over another frame's picture undimmed`);
      assert.deepEqual(undimmed, [], `${way}: the new timecode showed over another frame's picture undimmed`);
    }
  });
}
