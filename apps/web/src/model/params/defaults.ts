import { deepFreeze } from '@/base/utils/freeze';

export const DEFAULT_NEW_ELEMENT_DURATION = 600000; // 5 s in ticks

const textBackground = { enabled: false, color: '#000000', cornerRadius: 0, paddingX: 30, paddingY: 42, offsetX: 0, offsetY: 0 };

export const DEFAULTS = deepFreeze({
  element: {
    transform: { scaleX: 1, scaleY: 1, position: { x: 0, y: 0 }, rotate: 0 },
    opacity: 1,
    blendMode: 'normal',
    volume: 0,
  },
  text: {
    letterSpacing: 0,
    lineHeight: 1.2,
    background: textBackground,
    /** The base of new text and caption elements (no stroke parameters). */
    element: {
      type: 'text' as const,
      name: 'Text',
      duration: DEFAULT_NEW_ELEMENT_DURATION,
      startTime: 0,
      trimStart: 0,
      trimEnd: 0,
      params: {
        content: 'Default text',
        fontSize: 15,
        fontFamily: 'Arial',
        color: '#ffffff',
        textAlign: 'center',
        fontWeight: 'normal',
        fontStyle: 'normal',
        textDecoration: 'none',
        letterSpacing: 0,
        lineHeight: 1.2,
        'background.enabled': textBackground.enabled,
        'background.color': textBackground.color,
        'background.cornerRadius': textBackground.cornerRadius,
        'background.paddingX': textBackground.paddingX,
        'background.paddingY': textBackground.paddingY,
        'background.offsetX': textBackground.offsetX,
        'background.offsetY': textBackground.offsetY,
        'transform.positionX': 0,
        'transform.positionY': 0,
        'transform.scaleX': 1,
        'transform.scaleY': 1,
        'transform.rotate': 0,
        opacity: 1,
        blendMode: 'normal',
      },
    },
  },
  timelineViewState: { zoomLevel: 1, scrollLeft: 0, playheadTime: 0 },
});
