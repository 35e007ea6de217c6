// The parts of the SoundTouchJS package the retime renderer uses (the package ships no types).
declare module 'soundtouchjs' {
  export class SoundTouch {
    tempo: number;
    pitch: number;
    rate: number;
  }
  export interface SampleSource {
    extract(target: Float32Array, numFrames: number, position: number): number;
  }
  export class SimpleFilter {
    constructor(source: SampleSource, pipe: SoundTouch, onEnd?: () => void);
    extract(target: Float32Array, numFrames: number): number;
  }
}
