import { getShellCore } from '@/editor/services/cloud/app-api';

export const EXPORT_FORMATS = ['mp4', 'webm'] as const;
export const EXPORT_QUALITIES = ['low', 'medium', 'high', 'very_high'] as const;

export const DOUYIN_SAFE_SUBTITLE_STYLE = Object.freeze({
  preset: 'douyinSafe',
  fontSize: 4.2,
  color: '#ffffff',
  strokeColor: '#000000',
  strokeWidth: 0.55,
  fontWeight: 'bold',
  textAlign: 'center',
  lineHeight: 1.18,
  maxCharsPerLine: 18,
  maxLines: 2,
  placement: { verticalAlign: 'bottom', marginLeftRatio: 0.08, marginRightRatio: 0.08, marginVerticalRatio: 0.085 },
});

/** The bridge's self-description for agents; only the desktop parts depend on the shell. */
export function getCapabilities() {
  const inShell = getShellCore() !== null;
  return {
    desktop: {
      isTauri: inShell,
      localMediaBridge: inShell,
      recommendedInput: inShell ? 'tauriPath' : 'File',
    },
    volume: { unit: 'dB', normal: 0, mutedBy: 'muted:true', voiceRecommended: 0, musicRecommended: -18, min: -60, max: 12 },
    importMedia: {
      supportedInputs: ['File', 'Blob', 'base64', 'url', 'localPath', 'tauriPath'],
      recommendedForLargeVideo: inShell ? ['tauriPath', 'File', 'Blob'] : ['File', 'Blob', 'localPath'],
      localPath: {
        requiresServerRoute: true,
        requiresAllowedRoot: true,
        requiresTokenWhenConfigured: true,
        unsupportedUrlSchemes: ['file://'],
      },
      formalBrowserRecommendation: 'File',
      avoidForLargeVideo: 'base64',
      maxFileBytes: null,
      notes: [
        'Browser storage quota and browser codec support are the practical limits.',
        'Use File or Blob for ordinary browser pages; use url for fetchable HTTP(S) assets.',
        'localPath is resolved by /api/ai-editing/local-media on the server and requires ZENTU_LOCAL_MEDIA_ROOTS. If ZENTU_LOCAL_MEDIA_TOKEN is configured, pass localMediaToken.',
        'file:// URLs are not supported in ordinary browser pages.',
        'In 墨维AI剪辑 desktop, authorize a local folder with localMedia.pickFolder() and import entries with tauriPath.',
        'HEVC 10-bit may import but fail browser preview in Chromium; use H.264 proxy media for stable preview.',
        `Export options: format=${EXPORT_FORMATS.join('|')}; quality=${EXPORT_QUALITIES.join('|')}; progress is available from editor.project.getExportState().`,
        'AI剪辑前必须先执行 auditNarrationAssets：全素材转写、声音电平、气口和口播主线评分先完成，再排时间线。',
      ],
    },
    aiEditing: {
      requiredPreflight: ['auditNarrationAssets', 'project_snapshot', 'project_validate'],
      cutReview: {
        method: 'reviewAiEditingCut',
        outputs: [
          'decision',
          'score',
          'findings',
          'mustFix',
          'suggestedChanges',
          'revisedPlan',
          'reviewSource',
          'reviewedExportValidation',
        ],
        acceptsExportValidation:
          'Pass export_validate JSON as exportValidation; reviewAiEditingCut will convert reviewEvidence.frames into true exported-frame previewFrames.',
      },
      narrationAudit: {
        method: 'auditNarrationAssets',
        outputs: ['transcript', 'audioMetrics', 'breathPoints', 'narrationScore', 'recommendedVolumeDb', 'riskFlags'],
      },
    },
    agentTools: {
      bgm: {
        method: 'applyBgm',
        description: '把已导入音频素材或 HTTP(S)/本地授权音频作为 BGM 插入音频轨，支持默认 -18dB、淡入淡出和可选人声 ducking。',
        defaultVolumeDb: -18,
        defaultFadeInSeconds: 1,
        defaultFadeOutSeconds: 1,
        supportsUrl: true,
        supportsImportedAudio: true,
      },
      audioMix: {
        method: 'applyAudioMix',
        mcp: 'audio_mix_apply',
        description:
          '按 elementId/mediaId/track 调整当前项目已有 video/audio 片段音量、静音、原声开关和淡入淡出，用于主口播增益、B-roll 静音和手动 ducking。',
        targets: ['elementId', 'elementIds', 'mediaId', 'track'],
      },
      transitions: {
        method: 'applyTransitions',
        supported: ['crossfade'],
        description: '对主轨相邻视频/图片片段应用 crossfade：后一个片段向前重叠，并通过 opacity 关键帧淡入。',
        defaultDurationSeconds: 0.35,
        note: '适合少量关键剪点；纪实口播默认克制使用，避免花哨转场破坏真实感。',
      },
      polish: {
        cli: 'zentu project polish',
        mcp: 'project_polish',
        description:
          'AI 后期润色组合入口：按剪辑师流程串联 transitions_apply、bgm_apply 和 project_validate，默认 crossfade 0.35 秒、BGM -18dB、ducking -24dB。',
        defaultOrder: ['transitions_apply', 'bgm_apply', 'project_validate'],
      },
    },
    subtitles: {
      presets: [
        {
          id: 'douyinSafe',
          description: 'White text with black stroke, centered at the bottom inside a 4:3 safe area.',
          style: DOUYIN_SAFE_SUBTITLE_STYLE,
        },
      ],
    },
  };
}

export type ZentuAiCapabilities = ReturnType<typeof getCapabilities>;
