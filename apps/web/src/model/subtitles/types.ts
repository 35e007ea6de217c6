// The records of captions: a cue (one caption), a transcript chunk, style overrides and a parse result.

export interface SubtitleBackground {
  enabled?: boolean;
  color?: string;
  cornerRadius?: number;
  paddingX?: number;
  paddingY?: number;
  offsetX?: number;
  offsetY?: number;
}

export interface SubtitlePlacement {
  verticalAlign?: 'top' | 'middle' | 'bottom';
  marginLeftRatio?: number;
  marginRightRatio?: number;
  marginVerticalRatio?: number;
}

export interface SubtitleStyleOverrides {
  preset?: string;
  fontFamily?: string;
  fontSize?: number;
  fontSizeRatioOfPlayHeight?: number;
  color?: string;
  strokeColor?: string;
  strokeWidth?: number;
  textAlign?: 'left' | 'center' | 'right';
  fontWeight?: 'bold' | 'normal';
  fontStyle?: 'italic' | 'normal';
  textDecoration?: 'none' | 'underline' | 'line-through';
  letterSpacing?: number;
  lineHeight?: number;
  maxCharsPerLine?: number;
  maxLines?: number;
  background?: SubtitleBackground;
  placement?: SubtitlePlacement;
  [key: string]: unknown;
}

/** One caption; times in seconds. */
export interface SubtitleCue {
  text: string;
  startTime: number;
  duration: number;
  style?: SubtitleStyleOverrides;
  role?: string;
  source?: string;
  isSpeech?: boolean;
}

export interface CaptionChunk {
  text: string;
  startTime: number;
  duration: number;
}

export interface ParseSubtitleResult {
  captions: SubtitleCue[];
  skippedCueCount: number;
  warnings: string[];
}
