import { Emitter } from '@/core/emitter';
import type { MediaAsset } from '@/timeline/types';
import { deepFreeze } from '@/utils/freeze';

/** The open project's media assets. */
export class MediaManager extends Emitter {
  private assets: ReadonlyArray<MediaAsset> = [];

  getAssets(): ReadonlyArray<MediaAsset> {
    return this.assets;
  }

  setAssets({ assets }: { assets: ReadonlyArray<MediaAsset> }): void {
    this.assets = deepFreeze([...assets]);
    this.notify();
  }
}
