import { Emitter } from '@/editor/core/emitter';
import type { RootNode } from '@/render/rendering/scene';

/** Render state of the editor; the render pipeline fills the tree and the degraded flag. */
export class RendererManager extends Emitter {
  private degraded = false;
  private renderTree: RootNode | null = null;

  isDegraded(): boolean {
    return this.degraded;
  }

  setDegraded(degraded: boolean): void {
    if (degraded === this.degraded) return;
    this.degraded = degraded;
    this.notify();
  }

  setRenderTree({ renderTree }: { renderTree: RootNode | null }): void {
    this.renderTree = renderTree;
    this.notify();
  }

  getRenderTree(): RootNode | null {
    return this.renderTree;
  }
}
