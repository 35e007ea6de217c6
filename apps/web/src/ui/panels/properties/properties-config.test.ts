import { describe, expect, it } from 'vitest';
import type { TimelineElement } from '@/model/timeline/types';
import { getPropertiesConfig } from './PropertiesPanel';

const element = (type: string) => ({ id: 'e', type, name: 'x', startTime: 0, duration: 10, trimStart: 0, trimEnd: 0, params: {} }) as unknown as TimelineElement;
const tabs = (type: string, hasAudio?: boolean) => {
  const config = getPropertiesConfig(element(type), hasAudio);
  return [config.defaultTab, config.tabs.map((t) => t.id).join(',')];
};

describe('properties tabs per element type', () => {
  it.each([
    ['text', undefined, 'text', 'text,transform,blending'],
    ['video', undefined, 'transform', 'transform,audio,speed,blending,masks,effects'],
    ['video', false, 'transform', 'transform,speed,blending,masks,effects'],
    ['video', true, 'transform', 'transform,audio,speed,blending,masks,effects'],
    ['image', undefined, 'transform', 'transform,blending,masks,effects'],
    ['sticker', undefined, 'transform', 'transform,blending,effects'],
    ['graphic', undefined, 'graphic', 'graphic,transform,blending,masks,effects'],
    ['audio', undefined, 'audio', 'audio,speed'],
    ['effect', undefined, 'effects', 'effects'],
  ])('%s (asset has audio: %s)', (type, hasAudio, defaultTab, ids) => expect(tabs(type, hasAudio)).toEqual([defaultTab, ids]));
});
