// The guides that can be drawn over the preview (never exported), and the overlay source of the active one.
import type { ReactNode } from 'react';
import type { PreviewOverlaySource } from '@/ui/preview/overlays';
import { GUIDE_IDS, type GuideId } from '@/ui/preview/preview-store';
import { GridOptions, GridOverlay, GridPreviewPicture, GridTriggerIcon } from './grid-guide';
import { PlatformLogo } from './platform-logo';
import { TikTokOverlay } from './tiktok-overlay';

export interface GuideDefinition {
  readonly id: GuideId;
  readonly label: string;
  /** A small picture for a chooser. */
  renderPreview(): ReactNode;
  /** An icon for a toolbar button. */
  renderTriggerIcon(): ReactNode;
  /** The overlay content over a scene of this size, or nothing. */
  renderOverlay(args: { width: number; height: number }): ReactNode;
  /** Controls for the guide's settings. */
  renderOptions?(): ReactNode;
}

function platformGuide(id: GuideId, label: string, domain: string, overlay?: () => ReactNode): GuideDefinition {
  const logo = () => <PlatformLogo domain={domain} label={label} />;
  return { id, label, renderPreview: logo, renderTriggerIcon: logo, renderOverlay: () => overlay?.() ?? null };
}

export const GUIDE_REGISTRY: ReadonlyArray<GuideDefinition> = Object.freeze([
  {
    id: 'grid',
    label: 'Grid',
    renderPreview: () => <GridPreviewPicture />,
    renderTriggerIcon: () => <GridTriggerIcon />,
    renderOverlay: () => <GridOverlay />,
    renderOptions: () => <GridOptions />,
  },
  platformGuide('tiktok', 'TikTok', 'tiktok.com', () => <TikTokOverlay />),
  platformGuide('ig-reels', 'Reels', 'instagram.com'),
  platformGuide('yt-shorts', 'Shorts', 'youtube.com'),
  platformGuide('spotlight', 'Spotlight', 'snapchat.com'),
] satisfies GuideDefinition[]);

export function isGuideId(value: unknown): value is GuideId {
  return (GUIDE_IDS as ReadonlyArray<unknown>).includes(value);
}

export function getGuideById(id: string | null | undefined): GuideDefinition | null {
  return GUIDE_REGISTRY.find((g) => g.id === id) ?? null;
}

export const EMPTY_OVERLAY_SOURCE: PreviewOverlaySource = Object.freeze({ definitions: [], instances: [] });

export function getGuidePreviewOverlaySource({ guideId }: { guideId: string | null | undefined }): PreviewOverlaySource {
  const guide = getGuideById(guideId);
  if (!guide) return EMPTY_OVERLAY_SOURCE;
  return {
    definitions: [],
    instances: [
      {
        id: `guide-${guide.id}`,
        mount: { kind: 'scene' },
        plane: 'under-interaction',
        pointerEvents: 'none',
        render: ({ sceneWidth, sceneHeight }) => guide.renderOverlay({ width: sceneWidth, height: sceneHeight }),
      },
    ],
  };
}
