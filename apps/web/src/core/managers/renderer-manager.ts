import { Emitter } from '@/core/emitter';

/** Render state of the editor; the render pipeline fills the tree and the degraded flag. */
export class RendererManager extends Emitter {
  private degraded = false;
  private renderTree: unknown = null;

  isDegraded(): boolean {
    return this.degraded;
  }

  setDegraded(degraded: boolean): void {
    if (degraded === this.degraded) return;
    this.degraded = degraded;
    this.notify();
  }

  setRenderTree({ renderTree }: { renderTree: unknown }): void {
    this.renderTree = renderTree;
    this.notify();
  }

  getRenderTree(): unknown {
    return this.renderTree;
  }
}
