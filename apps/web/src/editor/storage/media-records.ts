import type { MediaAsset, MediaCloudUpload, MediaType } from '@/model/timeline/types';

/** The stored record of a media asset; its bytes are kept apart, under the same id. */
export interface MediaAssetData {
  id: string;
  name: string;
  type: MediaType;
  size: number;
  lastModified: number;
  width?: number;
  height?: number;
  duration?: number;
  fps?: number;
  hasAudio?: boolean;
  thumbnailUrl?: string;
  ephemeral?: boolean;
  source?: unknown;
  cloudUpload?: MediaCloudUpload;
}

/** A media asset as the storage layer handles it: the model's asset plus the stored extras. */
export type StoredMediaAsset = MediaAsset & {
  readonly ephemeral?: boolean;
  readonly source?: unknown;
};

const OPTIONAL_MEMBERS = ['width', 'height', 'duration', 'fps', 'hasAudio', 'thumbnailUrl', 'ephemeral', 'source', 'cloudUpload'] as const;

export function toMediaAssetData(asset: StoredMediaAsset, file: File): MediaAssetData {
  const record: MediaAssetData = {
    id: asset.id,
    name: asset.name ?? file.name,
    type: asset.type,
    size: file.size,
    lastModified: file.lastModified,
  };
  for (const key of OPTIONAL_MEMBERS) {
    const value = (asset as unknown as Record<string, unknown>)[key];
    if (value !== undefined && !(typeof value === 'string' && key === 'thumbnailUrl' && value.startsWith('blob:'))) {
      (record as unknown as Record<string, unknown>)[key] = value;
    }
  }
  return record;
}

export function fromMediaAssetData(record: MediaAssetData, file: File, url: string): StoredMediaAsset {
  const { size: _size, lastModified: _lastModified, ...rest } = record;
  return { ...rest, file, url };
}
