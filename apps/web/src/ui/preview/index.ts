// The preview panel for the editor page's preview slot, with its viewport hook, overlays and settings.
export { PreviewPanel, playPauseTooltip, type PreviewPanelProps } from './PreviewPanel';
export { usePreviewViewport, type PreviewViewport } from './use-preview-viewport';
export { mergeOverlaySources, isOverlayVisible, type PreviewOverlayDefinition, type PreviewOverlayInstance, type PreviewOverlaySource, type PreviewOverlayMount } from './overlays';
export { usePreviewStore, PREVIEW_SETTINGS_KEY, GUIDE_IDS, isGuideId, type GuideId, type GridConfig } from './preview-store';
export { PREVIEW_ZOOM, PREVIEW_ZOOM_PRESETS } from './viewport-math';
