// Captions journeys: the real export's recognition worker starts from the app's own files and reports
// the missing model through the bridge while the old captions stay, and its captions panel names the
// missing model file and its folder; the captions panel, with a stand-in recogniser, turns a clip's
// sound into a caption track and imports an SRT file.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { asDesktopShell, importToTimeline } from '../support.mjs';

const SRT = '1\n00:00:01,000 --> 00:00:02,500\n第一句\n\n2\n00:00:03,000 --> 00:00:04,000\n第二句\n';

export default async function captionsJourneys({ page, context, base, journey, log, media, work }) {
  page.on('pageerror', (error) => log(`page error: ${error.message}`));

  await journey('the recognition files are served by the app itself, and a missing model is refused naming its folder while the old captions stay', async () => {
    const requests = [];
    const onRequest = (request) => requests.push(request.url());
    context.on('request', onRequest);
    try {
      await asDesktopShell(page);
      await page.goto(`${base}/projects/`);
      await page.waitForFunction(() => window.__ZENTU_AI_BRIDGE_STATUS__ === 'ready' && !!window.zentuAI);
      await page.evaluate(() => window.zentuAI.createProject({ name: '字幕项目' }));
      const imported = await page.evaluate((srtText) => window.zentuAI.importSrt({ srtText }), SRT);
      assert.equal(imported.insertedCount, 2);
      const refusal = await page.evaluate(() =>
        window.zentuAI.replaceCaptionsFromNativeAudio({ modelId: 'whisper-tiny' }).then(
          (result) => ({ result }),
          (error) => ({ error: String(error?.message ?? error) }),
        ),
      );
      assert.ok(refusal.error, JSON.stringify(refusal));
      log(`missing model: ${refusal.error}`);
      assert.match(refusal.error, /^没有安装语音识别模型 whisper-tiny.*\$XDG_DATA_HOME\/ai\.zentu\.desktop\/models\/onnx-community\/whisper-tiny\/.*config\.json/);
      const overlay = (await page.evaluate(() => window.zentuAI.getProjectSnapshot())).timeline.overlay;
      assert.deepEqual(overlay.map((e) => [e.text, e.startSeconds]), [['第一句', 1], ['第二句', 3]]);
      // Everything the page and its worker asked for came from the app's own origin.
      const foreign = requests.filter((url) => !url.startsWith(base) && !url.startsWith('data:') && !url.startsWith('blob:'));
      assert.deepEqual(foreign, []);
      assert.ok(requests.some((url) => url.endsWith('/models/onnx-community/whisper-tiny/config.json')), requests.join('\n'));
      // The worker and the runtime it is pointed at are served here; the runtime is valid WebAssembly.
      const runtime = await page.evaluate(async () => {
        const worker = await fetch('/workers/transcription.worker.js');
        const wasm = await fetch('/ort/ort-wasm-simd-threaded.asyncify.wasm');
        const loader = await fetch('/ort/ort-wasm-simd-threaded.asyncify.mjs');
        return { worker: worker.ok, wasm: WebAssembly.validate(new Uint8Array(await wasm.arrayBuffer())), loader: loader.ok };
      });
      assert.deepEqual(runtime, { worker: true, wasm: true, loader: true });
    } finally {
      context.off('request', onRequest);
    }
  });

  await journey('the captions panel of the real editor names the missing model file and the folder it goes in', async () => {
    const made = await page.evaluate(() => window.zentuAI.createProject({ name: '缺少模型' }));
    await page.evaluate((to) => window.next.router.push(to), `/editor/?project_id=${encodeURIComponent(made.id)}`);
    await importToTimeline(page, join(media, 'clip.webm'));
    await page.locator('[data-panel="assets"] [role=tab][aria-label="字幕"]').click();
    await page.getByRole('button', { name: '生成转录' }).click();
    const error = page.locator('[data-testid="captions-view"] [role=alert]');
    await error.waitFor();
    const folder = 'onnx-community/whisper-small/';
    assert.equal(
      await error.textContent(),
      `缺少语音识别模型文件 config.json，无法生成转录：请把它放进文件夹 $XDG_DATA_HOME/ai.zentu.desktop/models/${folder}` +
        `（未设置 XDG_DATA_HOME 时为 ~/.local/share/ai.zentu.desktop/models/${folder}）。` +
        '这个文件夹需要 config.json、generation_config.json、preprocessor_config.json、tokenizer.json、tokenizer_config.json、' +
        'onnx/encoder_model_q4.onnx、onnx/decoder_model_merged_q4.onnx，放好后重试。',
    );
    assert.equal(await page.locator('[data-timeline-element][data-element-type="text"]').count(), 0, 'no caption was inserted');
  });

  await page.goto(`${base}/__e2e__/captions/`);
  await page.waitForFunction(() => '__captionsE2E' in window);
  await page.evaluate(() => window.__captionsE2E.mount());

  await journey('the captions panel transcribes a clip into a caption track', async () => {
    await page.getByRole('combobox', { name: '语言' }).click();
    await page.getByRole('option', { name: 'Chinese' }).click();
    await page.getByRole('button', { name: '生成转录' }).click();
    await page.waitForFunction(() => window.__captionsE2E.captions().length === 1);
    assert.deepEqual(await page.evaluate(() => window.__captionsE2E.captions()), [{ type: 'text', cues: [['你好', 0.2, 0.8], ['世界', 1, 0.8]] }]);
    const [heard] = await page.evaluate(() => window.__captionsE2E.heard());
    // Two seconds of the clip's sine, mixed and brought to 16 kHz mono.
    assert.equal(heard.language, 'zh');
    assert.ok(Math.abs(heard.samples - 32000) <= 16, JSON.stringify(heard));
    assert.ok(heard.peak > 0.1, JSON.stringify(heard));
    await page.getByRole('button', { name: '生成转录' }).waitFor();
  });

  await journey('a muted timeline disables transcription and says why', async () => {
    await page.evaluate(() => window.__captionsE2E.muteClip(true));
    await page.getByRole('button', { name: 'No audio detected. Add a clip with audio to the timeline first.' }).waitFor();
    assert.equal(await page.getByRole('button', { name: '生成转录' }).isDisabled(), true);
    await page.evaluate(() => window.__captionsE2E.muteClip(false));
    await page.getByRole('button', { name: '生成转录' }).and(page.locator(':enabled')).waitFor();
  });

  await journey('importing an SRT file adds its cues and notes the skipped block', async () => {
    const file = join(work, 'cues.srt');
    writeFileSync(file, `${SRT}\n3\nnot a timing line\nx\n`);
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: '导入' }).click();
    await (await chooser).setFiles(file);
    await page.getByText('Imported 2 subtitle cue(s) and skipped 1 malformed cue(s).').waitFor();
    const tracks = await page.evaluate(() => window.__captionsE2E.captions());
    assert.deepEqual(tracks[0].cues, [['第一句', 1, 1.5], ['第二句', 3, 1]]);
  });

  await journey('long captions keep every word and their ink stays inside the safe area', async () => {
    const cases = [
      ['Welcome to the product demo. Today we look at three quick features.', 1080, 1920],
      ['Welcome to the product demo. Today we look at three quick features.', 640, 360],
      ['欢迎来到产品演示，今天我们一起来看三个非常实用的快捷功能，以及它们在日常剪辑中的用法。', 1080, 1920],
      ['欢迎来到 Morvi 产品演示，今天我们看 three quick features 和 AI字幕 的用法。', 1920, 1080],
    ];
    for (const [text, width, height] of cases) {
      const { content, ink } = await page.evaluate((a) => window.__captionsE2E.captionInk(a), { text, width, height });
      assert.equal(content.replace(/\s/g, ''), text.replace(/\s/g, ''), content);
      if (/^[ -~]+$/.test(text)) assert.equal(content.replace(/\n/g, ' '), text);
      // The preset's side margins are 0.08 of the width; the outline may reach a pixel or two past a glyph's advance.
      const slack = 3;
      assert.ok(ink, `nothing drawn for ${text}`);
      assert.ok(ink.minX >= 0.08 * width - slack && ink.maxX <= width - 0.08 * width + slack, `${width}x${height} ${JSON.stringify(ink)} ${content}`);
      assert.ok(ink.minY > 0 && ink.maxY <= height - 0.085 * height + slack, `${width}x${height} ${JSON.stringify(ink)}`);
    }
  });
}
