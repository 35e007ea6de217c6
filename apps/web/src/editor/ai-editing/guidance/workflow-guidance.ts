// What an agent should do after an AI editing run: status, next action and a sentence it can act
// on, read from the last cut review's quality gate and the review history.

export type ZentuAiWorkflowAgentStatus =
  | 'needs_media'
  | 'needs_review'
  | 'needs_revision'
  | 'needs_asset_analysis'
  | 'needs_human_review'
  | 'ready_for_export';

export type ZentuAiWorkflowAgentNextAction =
  | 'import_media'
  | 'review_cut'
  | 'apply_revised_plan'
  | 'analyze_assets'
  | 'request_human_review'
  | 'export_after_human_review';

/** The parts of a cut review the guidance reads. */
export interface GuidanceReview {
  decision?: string;
  qualityGate?: { status?: string; nextAction?: string } | null;
}

export interface GuidanceHistoryEntry {
  review: GuidanceReview;
  applied?: { applied?: boolean } | null;
}

export interface ZentuAiWorkflowAgentGuidance {
  agentStatus: ZentuAiWorkflowAgentStatus;
  agentNextAction: ZentuAiWorkflowAgentNextAction;
  agentNextStep: string;
  qualityStatus?: string;
  qualityGateNextAction?: string;
}

type Step = [ZentuAiWorkflowAgentStatus, ZentuAiWorkflowAgentNextAction, string];

const NOT_REVIEWED: Step = [
  'needs_review',
  'review_cut',
  '粗剪时间线已生成但尚未完成 AI 审片，下一步调用 reviewAiEditingCut 审查成片。',
];

const BY_GATE_ACTION: Record<string, Step> = {
  approve_for_export: [
    'ready_for_export',
    'export_after_human_review',
    'AI 审片通过，可进入导出前人工终审；确认无隐私和事实风险后再导出，并用 export_validate 校验成片音轨。',
  ],
  analyze_assets: [
    'needs_asset_analysis',
    'analyze_assets',
    '素材理解不足，先补跑全素材转写、声音审计、关键帧和 OCR 分析，再重新生成或审查剪辑方案。',
  ],
  request_human_review: [
    'needs_human_review',
    'request_human_review',
    '成片存在隐私、事实、授权或无法自动判断的风险，停止自动重剪并把风险点交给人工终审。',
  ],
};

const REVISION_APPLIED: Step = [
  'needs_review',
  'review_cut',
  'AI 已应用本轮重剪计划，下一步继续审看新时间线，确认修订是否真正解决问题。',
];
const REVISION_NEEDED: Step = [
  'needs_revision',
  'apply_revised_plan',
  'AI 审片要求重剪，下一步应用 revisedPlan 后继续审片；若不允许自动重剪，则交给剪辑代理或人工确认。',
];
const APPROVED_WITHOUT_GATE: Step = [
  'ready_for_export',
  'export_after_human_review',
  'AI 审片已批准但缺少质量门槛详情，先做人工终审，再导出并验证音轨。',
];
const NO_AUTOMATIC_STEP: Step = [
  'needs_human_review',
  'request_human_review',
  'AI 审片没有给出可自动执行的下一步，停止自动流程并交给人工确认。',
];

function chooseStep(review: GuidanceReview, history: readonly GuidanceHistoryEntry[]): Step {
  const action = review.qualityGate?.nextAction;
  if (action === 'run_revision') {
    const last = history.at(-1);
    return last && last.review === review && last.applied?.applied === true ? REVISION_APPLIED : REVISION_NEEDED;
  }
  if (action !== undefined && action in BY_GATE_ACTION) return BY_GATE_ACTION[action];
  return review.decision === 'approve' ? APPROVED_WITHOUT_GATE : NO_AUTOMATIC_STEP;
}

/** The guidance for the last review (none: the cut still needs one) and the history that led to it. */
export function buildWorkflowAgentGuidance(
  review?: GuidanceReview | null,
  history: readonly GuidanceHistoryEntry[] = [],
): ZentuAiWorkflowAgentGuidance {
  if (!review) {
    const [agentStatus, agentNextAction, agentNextStep] = NOT_REVIEWED;
    return { agentStatus, agentNextAction, agentNextStep };
  }
  const [agentStatus, agentNextAction, agentNextStep] = chooseStep(review, history);
  return {
    agentStatus,
    agentNextAction,
    agentNextStep,
    qualityStatus: review.qualityGate?.status,
    qualityGateNextAction: review.qualityGate?.nextAction,
  };
}
