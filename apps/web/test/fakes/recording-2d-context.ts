// A fake 2-D canvas context that records every drawing call with the state it was made in, for
// table tests of painters and layouts that run without a browser.

export interface RecordedGradient {
  readonly kind: 'linear' | 'radial';
  readonly args: number[];
  readonly stops: Array<{ offset: number; color: string }>;
  addColorStop(offset: number, color: string): void;
}

export interface RecordedCall {
  readonly op: string;
  readonly args: unknown[];
  /** The drawing state when the call was made. */
  readonly state: Readonly<DrawState>;
}

interface DrawState {
  fillStyle: string | RecordedGradient;
  strokeStyle: string | RecordedGradient;
  lineWidth: number;
  lineJoin: string;
  lineCap: string;
  font: string;
  textAlign: string;
  textBaseline: string;
  letterSpacing: string;
  globalAlpha: number;
  globalCompositeOperation: string;
  /** The current transform as [a, b, c, d, e, f]. */
  transform: [number, number, number, number, number, number];
  clipped: boolean;
}

const COLOR = /^(#[0-9a-f]{3,8}|rgba?\([^)]*\)|hsla?\([^)]*\)|[a-z]+)$/i;

/** Measures text as `charWidth` per character at the font's pixel size (0.5 em by default). */
export class Recording2DContext {
  readonly calls: RecordedCall[] = [];
  readonly canvas: { width: number; height: number };
  private state: DrawState = {
    fillStyle: '#000000',
    strokeStyle: '#000000',
    lineWidth: 1,
    lineJoin: 'miter',
    lineCap: 'butt',
    font: '10px sans-serif',
    textAlign: 'start',
    textBaseline: 'alphabetic',
    letterSpacing: '0px',
    globalAlpha: 1,
    globalCompositeOperation: 'source-over',
    transform: [1, 0, 0, 1, 0, 0],
    clipped: false,
  };
  private readonly stack: DrawState[] = [];

  constructor(width = 100, height = 100, private readonly charWidthEm = 0.5) {
    this.canvas = { width, height };
  }

  private record(op: string, args: unknown[]): void {
    this.calls.push({ op, args, state: { ...this.state, transform: [...this.state.transform] } });
  }

  ops(...names: string[]): RecordedCall[] {
    return this.calls.filter((c) => names.includes(c.op));
  }

  // Styles: invalid colour texts are ignored, as a canvas does.
  get fillStyle(): string | RecordedGradient { return this.state.fillStyle; }
  set fillStyle(v: string | RecordedGradient) { if (typeof v !== 'string' || COLOR.test(v.trim())) this.state.fillStyle = v; }
  get strokeStyle(): string | RecordedGradient { return this.state.strokeStyle; }
  set strokeStyle(v: string | RecordedGradient) { if (typeof v !== 'string' || COLOR.test(v.trim())) this.state.strokeStyle = v; }
  get lineWidth(): number { return this.state.lineWidth; }
  set lineWidth(v: number) { this.state.lineWidth = v; }
  get lineJoin(): string { return this.state.lineJoin; }
  set lineJoin(v: string) { this.state.lineJoin = v; }
  get lineCap(): string { return this.state.lineCap; }
  set lineCap(v: string) { this.state.lineCap = v; }
  get font(): string { return this.state.font; }
  set font(v: string) { this.state.font = v; }
  get textAlign(): string { return this.state.textAlign; }
  set textAlign(v: string) { this.state.textAlign = v; }
  get textBaseline(): string { return this.state.textBaseline; }
  set textBaseline(v: string) { this.state.textBaseline = v; }
  get letterSpacing(): string { return this.state.letterSpacing; }
  set letterSpacing(v: string) { this.state.letterSpacing = v; }
  get globalAlpha(): number { return this.state.globalAlpha; }
  set globalAlpha(v: number) { this.state.globalAlpha = v; }
  get globalCompositeOperation(): string { return this.state.globalCompositeOperation; }
  set globalCompositeOperation(v: string) { this.state.globalCompositeOperation = v; }

  save(): void { this.stack.push({ ...this.state, transform: [...this.state.transform] }); this.record('save', []); }
  restore(): void { const s = this.stack.pop(); if (s) this.state = s; this.record('restore', []); }

  private multiply(a: number, b: number, c: number, d: number, e: number, f: number): void {
    const [A, B, C, D, E, F] = this.state.transform;
    this.state.transform = [A * a + C * b, B * a + D * b, A * c + C * d, B * c + D * d, A * e + C * f + E, B * e + D * f + F];
  }
  translate(x: number, y: number): void { this.record('translate', [x, y]); this.multiply(1, 0, 0, 1, x, y); }
  scale(x: number, y: number): void { this.record('scale', [x, y]); this.multiply(x, 0, 0, y, 0, 0); }
  rotate(r: number): void { this.record('rotate', [r]); this.multiply(Math.cos(r), Math.sin(r), -Math.sin(r), Math.cos(r), 0, 0); }
  setTransform(a = 1, b = 0, c = 0, d = 1, e = 0, f = 0): void { this.record('setTransform', [a, b, c, d, e, f]); this.state.transform = [a, b, c, d, e, f]; }

  /** Maps a point through the current transform. */
  map(x: number, y: number): [number, number] {
    const [a, b, c, d, e, f] = this.state.transform;
    return [a * x + c * y + e, b * x + d * y + f];
  }

  createLinearGradient(...args: number[]): RecordedGradient { return this.gradient('linear', args); }
  createRadialGradient(...args: number[]): RecordedGradient { return this.gradient('radial', args); }
  private gradient(kind: 'linear' | 'radial', args: number[]): RecordedGradient {
    const g: RecordedGradient = {
      kind,
      args,
      stops: [],
      addColorStop(offset: number, color: string) {
        if (!COLOR.test(color.trim())) throw new SyntaxError(`bad colour ${color}`);
        if (offset < 0 || offset > 1) throw new RangeError('offset');
        g.stops.push({ offset, color });
      },
    };
    return g;
  }

  measureText(text: string): TextMetrics {
    const px = Number(/(\d+(?:\.\d+)?)px/.exec(this.state.font)?.[1] ?? 10);
    const spacing = parseFloat(this.state.letterSpacing) || 0;
    const width = [...text].length * (px * this.charWidthEm + spacing);
    return {
      width,
      actualBoundingBoxAscent: px * 0.7,
      actualBoundingBoxDescent: px * 0.25,
      actualBoundingBoxLeft: 0,
      actualBoundingBoxRight: width,
    } as TextMetrics;
  }

  clearRect(...a: number[]): void { this.record('clearRect', a); }
  fillRect(...a: number[]): void { this.record('fillRect', a); }
  strokeRect(...a: number[]): void { this.record('strokeRect', a); }
  fillText(...a: unknown[]): void { this.record('fillText', a); }
  strokeText(...a: unknown[]): void { this.record('strokeText', a); }
  beginPath(): void { this.record('beginPath', []); }
  closePath(): void { this.record('closePath', []); }
  moveTo(...a: number[]): void { this.record('moveTo', a); }
  lineTo(...a: number[]): void { this.record('lineTo', a); }
  arc(...a: unknown[]): void { this.record('arc', a); }
  arcTo(...a: number[]): void { this.record('arcTo', a); }
  ellipse(...a: unknown[]): void { this.record('ellipse', a); }
  rect(...a: number[]): void { this.record('rect', a); }
  roundRect(...a: unknown[]): void { this.record('roundRect', a); }
  fill(...a: unknown[]): void { this.record('fill', a); }
  stroke(...a: unknown[]): void { this.record('stroke', a); }
  clip(...a: unknown[]): void { this.state.clipped = true; this.record('clip', a); }
  drawImage(...a: unknown[]): void { this.record('drawImage', a); }
  putImageData(...a: unknown[]): void { this.record('putImageData', a); }
}

/** The fake as the context type the code under test takes. */
export function fakeContext(width = 100, height = 100, charWidthEm = 0.5): Recording2DContext & CanvasRenderingContext2D {
  return new Recording2DContext(width, height, charWidthEm) as Recording2DContext & CanvasRenderingContext2D;
}
