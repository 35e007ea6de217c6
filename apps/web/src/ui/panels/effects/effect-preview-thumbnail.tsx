'use client';
/** One live effect thumbnail: the preview photo filtered by the effect, redrawn once the photo loads. */
import { useEffect, useRef } from 'react';
import type { ParamValues } from '@/model/params/types';
import { effectPreviewService } from '../../../model/effects/preview-service';

const NO_PARAMS: ParamValues = Object.freeze({});

export function EffectPreviewThumbnail({ effectType, params = NO_PARAMS, className }: { effectType: string; params?: ParamValues; className?: string }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const render = () => {
      if (canvasRef.current) effectPreviewService.renderPreview({ effectType, params, targetCanvas: canvasRef.current });
    };
    render();
    return effectPreviewService.onPreviewImageReady({ callback: render });
  }, [effectType, params]);
  return <canvas ref={canvasRef} width={160} height={160} className={className} data-effect-preview={effectType} />;
}
