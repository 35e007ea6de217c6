import { Emitter } from '@/editor/core/emitter';
import type { MediaAsset } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';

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
