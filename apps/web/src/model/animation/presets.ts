import { useSyncExternalStore } from 'react';
import { generateUUID } from '@/base/utils/uuid';
import type { NormalizedCubicBezier } from './types';

export interface EasingPreset {
  readonly id: string;
  readonly label: string;
  readonly value: NormalizedCubicBezier;
  readonly isCustom?: boolean;
}

export const BUILTIN_PRESETS: ReadonlyArray<EasingPreset> = Object.freeze(
  (
    [
      ['smooth', 'Smooth', [0.25, 0.1, 0.25, 1]],
      ['ease-out', 'Ease out', [0, 0, 0.2, 1]],
      ['ease-in', 'Ease in', [0.8, 0, 1, 1]],
      ['ease-in-out', 'In out', [0.4, 0, 0.2, 1]],
      ['pop', 'Pop', [0.175, 0.885, 0.32, 1.275]],
      ['linear', 'Linear', [0, 0, 1, 1]],
    ] as const
  ).map(([id, label, value]) => Object.freeze({ id, label, value })),
);

export const PRESET_MATCH_TOLERANCE = 0.02;
export const CUSTOM_PRESETS_STORAGE_KEY = 'graph-editor-presets';

export function presetMatchesCurve(preset: EasingPreset, curve: NormalizedCubicBezier): boolean {
  return preset.value.every((v, i) => Math.abs(v - curve[i]) < PRESET_MATCH_TOLERANCE);
}

function isPreset(item: unknown): item is EasingPreset {
  if (item === null || typeof item !== 'object') return false;
  const p = item as Record<string, unknown>;
  return (
    typeof p.id === 'string' &&
    typeof p.label === 'string' &&
    Array.isArray(p.value) &&
    p.value.length === 4 &&
    p.value.every((v) => typeof v === 'number')
  );
}

/** Parses the stored list; anything of the wrong shape reads as an empty list. */
export function parseStoredPresets(text: string | null): EasingPreset[] {
  if (text === null) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) && parsed.every(isPreset) ? parsed : [];
  } catch {
    return [];
  }
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const EMPTY: EasingPreset[] = [];
let cache: EasingPreset[] | null = null;
const subscribers = new Set<() => void>();

function onStorage(event: StorageEvent): void {
  if (event.key === CUSTOM_PRESETS_STORAGE_KEY) notify();
}

function notify(): void {
  cache = null;
  for (const subscriber of [...subscribers]) subscriber();
}

export function getCustomPresets(): EasingPreset[] {
  const store = storage();
  if (!store) return EMPTY;
  if (cache === null) cache = parseStoredPresets(store.getItem(CUSTOM_PRESETS_STORAGE_KEY));
  return cache;
}

function write(list: EasingPreset[]): void {
  try {
    storage()?.setItem(CUSTOM_PRESETS_STORAGE_KEY, JSON.stringify(list));
  } catch (error) {
    console.error('Failed to store easing presets:', error);
  }
  notify();
}

export function subscribeCustomPresets(listener: () => void): () => void {
  if (subscribers.size === 0 && typeof window !== 'undefined') window.addEventListener('storage', onStorage);
  subscribers.add(listener);
  return () => {
    subscribers.delete(listener);
    if (subscribers.size === 0 && typeof window !== 'undefined') window.removeEventListener('storage', onStorage);
  };
}

export function savePreset(value: NormalizedCubicBezier): EasingPreset {
  const list = getCustomPresets();
  const preset: EasingPreset = { id: generateUUID(), label: `Custom ${list.length + 1}`, value: [...value] as unknown as NormalizedCubicBezier, isCustom: true };
  write([...list, preset]);
  return preset;
}

export function removePreset(id: string): void {
  write(getCustomPresets().filter((p) => p.id !== id));
}

export function useCustomPresets(): EasingPreset[] {
  return useSyncExternalStore(subscribeCustomPresets, getCustomPresets, () => EMPTY);
}
