// Timeline gestures in chromium with the real mouse and keyboard: dragging clips across tracks, trims,
// box selection, scrubbing and click-to-seek on the ruler, keyframe drags, Escape, and drops of an
// asset from a panel and of a desktop file.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export default async function timelineGestureJourneys({ page, base, journey, log, media }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  const open = async () => {
    await page.goto(`${base}/__e2e__/timeline/`);
    await page.waitForFunction(() => '__timelineE2E' in window);
    await page.evaluate(() => window.__timelineE2E.mount('gestures'));
    await page.waitForSelector('[data-timeline-element="note"]');
  };
  const layout = () => page.evaluate(() => window.__timelineE2E.layout());
  const box = async (selector) => {
    const b = await page.locator(selector).boundingBox();
    assert.ok(b, `${selector} is drawn`);
    return b;
  };
  const pps = async () => 50 * Number(await page.getAttribute('[data-timeline-panel]', 'data-zoom'));
  /** Client x of a timeline time (seconds). */
  const xOf = async (seconds) => {
    const content = await box('[data-timeline-content]');
    return content.x + seconds * (await pps());
  };
  const rowY = async (id) => {
    const b = await box(`[data-track-row="${id}"]`);
    return b.y + b.height / 2;
  };
  const drag = async (from, to, { steps = 12, before } = {}) => {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps });
    if (before) await before();
    await page.mouse.up();
  };
  const selectedOnPage = () => page.evaluate(() => [...document.querySelectorAll('[data-timeline-element][data-selected]')].map((e) => e.dataset.timelineElement));

  await journey('dragging a clip onto another track moves it there in one undo step', async () => {
    await open();
    const before = await layout();
    const note = await box('[data-timeline-element="note"]');
    const start = { x: note.x + 10, y: note.y + note.height / 2 };
    await drag(start, { x: start.x, y: await rowY('titles') });
    const after = await layout();
    assert.deepEqual(after[0], ['title@2+3', 'note@8+2'], `note joins the titles row: ${JSON.stringify(after)}`);
    assert.deepEqual(after[1], ['caption@12+2']);
    assert.deepEqual(await page.evaluate(() => window.__timelineE2E.selected()), ['note']);
    await page.evaluate(() => window.__timelineE2E.undo());
    assert.deepEqual(await layout(), before, 'one undo puts it back');
  });

  await journey('a press moved no further than 5 px is a click; Escape cancels a drag', async () => {
    await open();
    const before = await layout();
    const caption = await box('[data-timeline-element="caption"]');
    const at = { x: caption.x + 20, y: caption.y + 10 };
    await drag(at, { x: at.x + 5, y: at.y }, { steps: 5 });
    assert.deepEqual(await layout(), before);
    assert.deepEqual(await selectedOnPage(), ['caption']);
    await drag(at, { x: at.x + 120, y: at.y }, { before: () => page.keyboard.press('Escape') });
    assert.deepEqual(await layout(), before, 'Escape leaves the clip where it was');
    await page.waitForFunction(() => !document.querySelector('[data-snap-indicator]'));
  });

  await journey("trimming a clip's end by its handle changes its duration, snapping to an edge", async () => {
    await open();
    await page.click('[data-timeline-element="song"]');
    const handle = await box('[data-timeline-element="song"] [data-resize-handle="right"]');
    const from = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
    // song runs 1 s to 7 s; pull its end to about 5.1 s, where the title's end (5 s) attracts it
    await drag(from, { x: from.x - 1.9 * (await pps()), y: from.y }, {
      before: async () => assert.ok(await page.locator('[data-snap-indicator]').count(), 'snap line while trimming'),
    });
    assert.ok((await layout())[3].includes('song@1+4'), JSON.stringify(await layout()));
    await page.evaluate(() => window.__timelineE2E.undo());
    assert.ok((await layout())[3].includes('song@1+6'));
  });

  await journey('a box drawn from the rows background selects the clips it touches', async () => {
    await open();
    const y = await rowY('captions');
    await drag({ x: await xOf(6), y }, { x: await xOf(12.5), y: y + 30 });
    // from the captions row down into the main row, 6 s to 12.5 s: only the note and the caption lie there
    assert.deepEqual((await selectedOnPage()).sort(), ['caption', 'note']);
    // a plain click on the background afterwards clears the selection and seeks there
    await page.mouse.click(await xOf(6), y);
    assert.deepEqual(await selectedOnPage(), []);
    assert.ok(Math.abs((await page.evaluate(() => window.__timelineE2E.playhead())) - 6) < 0.05);
  });

  await journey('the ruler seeks on click and its drags snap to element edges', async () => {
    await open();
    const ruler = await box('[data-timeline-ruler]');
    const y = ruler.y + ruler.height / 2;
    await page.mouse.click(await xOf(3), y);
    const playhead = await page.evaluate(() => window.__timelineE2E.playhead());
    assert.ok(Math.abs(playhead - 3) <= 1 / 30 + 1e-6, `click seeks to the frame under the pointer (${playhead})`);
    // drag to 3 px short of the note's start (8 s): the edge attracts the playhead
    await drag({ x: await xOf(3), y }, { x: (await xOf(8)) - 3, y });
    assert.equal(await page.evaluate(() => window.__timelineE2E.playhead()), 8);
    const line = await box('[data-timeline-playhead]');
    assert.ok(Math.abs(line.x + line.width / 2 - (await xOf(8))) <= 1.5, 'the line follows');
  });

  await journey('dragging a keyframe diamond retimes it by whole frames', async () => {
    await open();
    await page.click('[data-timeline-element="title"]');
    const diamonds = page.locator('[data-timeline-element="title"] [data-keyframe-diamond]');
    assert.equal(await diamonds.count(), 2);
    const second = await diamonds.nth(1).boundingBox();
    const from = { x: second.x + second.width / 2, y: second.y + second.height / 2 };
    await drag(from, { x: from.x + (await pps()), y: from.y });
    assert.deepEqual(await page.evaluate(() => window.__timelineE2E.keyTimes('title')), [0, 2]);
    await page.evaluate(() => window.__timelineE2E.undo());
    assert.deepEqual(await page.evaluate(() => window.__timelineE2E.keyTimes('title')), [0, 1]);
  });

  await journey("the element menu opens an element's keyframe lanes, which grow its row", async () => {
    await open();
    const before = (await box('[data-track-row="titles"]')).height;
    await page.click('[data-timeline-element="title"]', { button: 'right' });
    const items = await page.locator('[data-element-menu] [role="menuitem"]').allTextContents();
    assert.deepEqual(items.map((t) => t.replace(/[A-Z ]+$/, '').trim()), ['分割', '拷贝', '复制', '隐藏', '展开关键帧', '删除文字']);
    assert.ok(items[1].endsWith('CTRL C'), items[1]);
    await page.getByRole('menuitem', { name: '展开关键帧' }).click();
    await page.waitForSelector('[data-keyframe-lanes]');
    assert.equal((await box('[data-track-row="titles"]')).height, before + 20);
    assert.deepEqual(await page.locator('[data-track-label="titles"]').innerText().then((t) => t.trim()), 'Opacity');
    const lane = page.locator('[data-lane="opacity"] [data-keyframe-diamond]');
    assert.equal(await lane.count(), 2);
    await page.keyboard.press('Escape');
    // a row's own menu: the main track cannot be deleted
    const menuAt = async (id, seconds) => {
      await page.mouse.click(await xOf(seconds), await rowY(id), { button: 'right' });
      const texts = await page.locator('[data-track-menu] [role="menuitem"]').allTextContents();
      await page.keyboard.press('Escape');
      return texts;
    };
    assert.deepEqual(await menuAt('captions', 5), ['Paste elements', 'Hide track', 'Delete track']);
    assert.deepEqual(await menuAt('music', 10), ['Paste elements', 'Mute track', 'Delete track']);
    assert.deepEqual(await menuAt(await page.evaluate(() => document.querySelectorAll('[data-track-row]')[2].dataset.trackRow), 6), ['Paste elements', 'Mute track', 'Hide track']);
  });

  await journey('dragging the volume line previews the gain and commits one step on release', async () => {
    await open();
    const original = await page.evaluate(() => window.__timelineE2E.param('song', 'volume') ?? null);
    const handle = await box('[data-timeline-element="song"] [data-volume-handle]');
    const from = { x: handle.x + 40, y: handle.y + handle.height / 2 };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x, from.y - 12, { steps: 4 });
    const tip = await page.locator('[data-timeline-element="song"] >> text=/dB$/').innerText();
    const previewed = await page.evaluate(() => window.__timelineE2E.param('song', 'volume'));
    assert.equal(tip, `${Number(previewed.toFixed(1))} dB`);
    assert.ok(previewed > 0, `raised above 0 dB: ${previewed}`);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.__timelineE2E.param('song', 'volume')), previewed);
    assert.deepEqual(await selectedOnPage(), ['song']);
    await page.evaluate(() => window.__timelineE2E.undo());
    assert.equal(await page.evaluate(() => window.__timelineE2E.param('song', 'volume') ?? null), original);
  });

  await journey('an asset dragged from the media panel lands where it is dropped', async () => {
    await open();
    const rows = await box('[data-timeline-rows]');
    await page.dragAndDrop('#media-source', '[data-timeline-rows]', { targetPosition: { x: 9 * (await pps()), y: (await rowY('music')) - rows.y } });
    const audio = (await layout()).slice(3).flat();
    const dropped = audio.map((e) => /@([\d.]+)\+6$/.exec(e)).filter(Boolean).map((m) => Number(m[1])).filter((s) => s > 7);
    assert.equal(dropped.length, 1, `one new 6 s audio element: ${JSON.stringify(audio)}`);
    assert.ok(Math.abs(dropped[0] - 9) <= 0.05, `at about 9 s: ${dropped[0]}`);
  });

  await journey('a desktop file dropped on the timeline is imported and placed; the page never opens it', async () => {
    await open();
    const bytes = [...readFileSync(join(media, 'tone.wav'))];
    const rows = await box('[data-timeline-rows]');
    const prevented = await page.evaluate(
      async ({ bytes, x, y }) => {
        const file = new File([new Uint8Array(bytes)], 'tone.wav', { type: 'audio/wav' });
        const transfer = new DataTransfer();
        transfer.items.add(file);
        const target = document.querySelector('[data-timeline-rows]');
        const fire = (type, where = target) => {
          const event = new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: transfer });
          where.dispatchEvent(event);
          return event.defaultPrevented;
        };
        // the toolbar is not a drop zone: the page still refuses to navigate to the file there
        const outside = document.querySelector('[data-timeline-toolbar]');
        return { over: fire('dragenter') && fire('dragover'), drop: fire('drop'), outsideOver: fire('dragover', outside), outsideDrop: fire('drop', outside) };
      },
      { bytes, x: rows.x + 200, y: rows.y + rows.height - 10 },
    );
    assert.deepEqual(prevented, { over: true, drop: true, outsideOver: true, outsideDrop: true });
    await page.waitForFunction(() => window.__timelineE2E.layout().flat().some((e) => e.startsWith('tone') || e.includes('+1.5')));
    log(`  after the file drop: ${JSON.stringify(await layout())}`);
  });
}
