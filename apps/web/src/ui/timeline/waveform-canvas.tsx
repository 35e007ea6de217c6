// The waveform of an audio element, drawn from the shared waveform cache over the visible span only.
'use client';

import { useEffect, useRef, useState } from 'react';
import type { AudioElement, MediaAsset } from '@/model/timeline/types';
import { getBarFractionFromOutputAmplitude } from '@/model/timeline/audio-display';
import { buildWaveformGainSamples } from '@/model/timeline/audio-state';
import { useTimelineGestures } from './timeline-context';
import { buildWaveformSampleBuckets, buildWaveformSourceKey, sampleSourceWaveformSummary, waveformCache, type SourceWaveformSummary, type WaveformSourceRequest } from '@/editor/services/waveform-cache';
import { getTimelinePixelsPerSecond } from '@/model/timeline/view/geometry';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';

const BAR_WIDTH_PX = 1;
const BAR_STEP_PX = 2;
const BAR_COLOR = 'rgba(255, 255, 255, 0.7)';
const BURN_COLOR = 'rgba(255, 110, 20, 0.9)';
const HEADER_PX = 20;
const GAIN_SAMPLE_COUNT = 200;
/** A box that keeps changing size (a zoom gesture) is redrawn this long after its last change. */
const SETTLE_MS = 120;

/** The gain at a clip time, interpolated between the element's evenly spaced gain samples. */
export function gainAtClipTime(samples: ReadonlyArray<number>, time: number, duration: number): number {
  if (samples.length === 0) return 1;
  const index = Math.min(1, Math.max(0, duration > 0 ? time / duration : 0)) * (samples.length - 1);
  const i = Math.floor(index);
  const next = samples[Math.min(samples.length - 1, i + 1)]!;
  return samples[i]! + (next - samples[i]!) * (index - i);
}

function sourceRequest(element: AudioElement, asset: MediaAsset | undefined): WaveformSourceRequest | null {
  if (element.sourceType === 'library') {
    return { sourceKey: buildWaveformSourceKey({ kind: 'library', id: element.sourceUrl }), audioBuffer: element.buffer, audioUrl: element.sourceUrl };
  }
  if (!asset?.file && !asset?.url && !element.buffer) return null;
  return { sourceKey: buildWaveformSourceKey({ kind: 'media', id: element.mediaId }), audioBuffer: element.buffer, sourceFile: asset?.file, audioUrl: asset?.url };
}

/**
 * The canvas is placed in percent of the box, so between redraws (while a zoom gesture resizes the box)
 * the drawn bars stretch with it; the exact redraw follows once the size settles.
 */
export function WaveformCanvas({ element, asset }: { element: AudioElement; asset: MediaAsset | undefined }) {
  const { zoom } = useTimelineGestures();
  const wrapper = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [summary, setSummary] = useState<SourceWaveformSummary | null>(null);
  const request = sourceRequest(element, asset);
  const sourceKey = request?.sourceKey ?? null;

  useEffect(() => {
    if (!request) return;
    let live = true;
    waveformCache.getSourceSummary(request).then(
      (s) => live && setSummary(s),
      () => {},
    );
    return () => {
      live = false;
    };
    // the request is rebuilt each render; its key names the source
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sourceKey]);

  useEffect(() => {
    const box = wrapper.current;
    const target = canvas.current;
    if (!box || !target || !summary) return;
    let signature = '';
    const gains = buildWaveformGainSamples({ element, count: GAIN_SAMPLE_COUNT });
    const clipSeconds = element.duration / TICKS_PER_SECOND;
    const draw = () => {
      const rect = box.getBoundingClientRect();
      const scroller = box.closest('[data-timeline-rows]');
      const view = scroller ? scroller.getBoundingClientRect() : { left: 0, right: window.innerWidth };
      const clipLeft = Math.max(0, view.left - rect.left);
      const clipRight = Math.min(rect.width, view.right - rect.left);
      const height = rect.height;
      const ratio = window.devicePixelRatio || 1;
      const width = clipRight - clipLeft;
      const pps = getTimelinePixelsPerSecond(zoom.zoomLevel);
      const next = [clipLeft, clipRight, height, ratio, pps, element.duration, element.trimStart, element.retime?.rate, summary.sourceKey, summary.amplitudes.length, summary.totalSamples, gains.join(',')].join('|');
      if (next === signature) return;
      signature = next;
      if (width <= 0 || height <= 0) {
        target.width = 0;
        return;
      }
      const bars = Math.max(1, Math.floor(width / BAR_STEP_PX));
      target.width = Math.ceil(width * ratio);
      target.height = Math.round(height * ratio);
      target.style.left = `${(clipLeft / rect.width) * 100}%`;
      target.style.width = `${(width / rect.width) * 100}%`;
      const ctx = target.getContext('2d');
      if (!ctx) return;
      ctx.clearRect(0, 0, target.width, target.height);
      const buckets = buildWaveformSampleBuckets({
        clipLeftPx: clipLeft,
        clipRightPx: clipRight,
        barCount: bars,
        pixelsPerSecond: pps,
        clipDurationSec: element.duration / TICKS_PER_SECOND,
        sourceStartSec: element.trimStart / TICKS_PER_SECOND,
        retime: element.retime,
        sampleRate: summary.sampleRate,
        maxSampleExclusive: summary.totalSamples,
        barStepPx: BAR_STEP_PX,
      });
      const peaks = sampleSourceWaveformSummary({ summary, buckets });
      const burnHeight = Math.max(1, Math.round(ratio));
      peaks.forEach((peak, i) => {
        const centre = (clipLeft + i * BAR_STEP_PX + BAR_STEP_PX / 2) / pps;
        const gain = gainAtClipTime(gains, Math.min(clipSeconds, Math.max(0, centre)), clipSeconds);
        const output = peak * Math.max(0, gain);
        const f = getBarFractionFromOutputAmplitude({ outputAmplitude: output });
        if (f <= 0) return;
        const barHeight = Math.max(1, f * height) * ratio;
        const x0 = Math.round(i * BAR_STEP_PX * ratio);
        const x1 = Math.max(x0 + 1, Math.round((i * BAR_STEP_PX + BAR_WIDTH_PX) * ratio));
        const top = target.height - barHeight;
        ctx.fillStyle = BAR_COLOR;
        ctx.fillRect(x0, top, x1 - x0, barHeight);
        if (output > 1) {
          ctx.fillStyle = BURN_COLOR;
          ctx.fillRect(x0, top, x1 - x0, burnHeight);
        }
      });
    };
    draw();
    // Scrolling redraws in the next frame; resizing (and scrolling meanwhile, as zoom anchoring does) once it settles.
    let frame = 0;
    let settle: ReturnType<typeof setTimeout> | null = null;
    const onScroll = () => {
      if (settle) return onResize();
      if (!frame) frame = requestAnimationFrame(() => ((frame = 0), draw()));
    };
    const onResize = () => {
      if (settle) clearTimeout(settle);
      settle = setTimeout(() => ((settle = null), draw()), SETTLE_MS);
    };
    const scroller = box.closest('[data-timeline-rows]') ?? window;
    scroller.addEventListener('scroll', onScroll, { passive: true });
    // (its first report, on observing, only costs an unchanged signature when nothing moved since the draw above)
    const observer = new ResizeObserver(onResize);
    observer.observe(box);
    return () => {
      scroller.removeEventListener('scroll', onScroll);
      observer.disconnect();
      cancelAnimationFrame(frame);
      if (settle) clearTimeout(settle);
    };
  }, [summary, zoom, element]);

  return (
    <div ref={wrapper} className="absolute inset-x-0 bottom-0" style={{ top: HEADER_PX }} data-waveform>
      <canvas ref={canvas} className="absolute top-0 h-full" />
    </div>
  );
}
