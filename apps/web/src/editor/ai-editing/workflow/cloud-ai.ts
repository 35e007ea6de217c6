// The cloud's director plan and cut review. An answer that is missing, fails or does not match its
// schema counts as none, and the caller falls back to the local plan or review.
import { CLOUD_ROUTES, fetchCloudText } from '@/editor/services/cloud/app-api';
import { cloudJsonHeaders } from '../cloud/cloud-requests';
import { parseAiEditingCutReviewResult, parseAiEditingPlan, type AiEditingCutReviewResult, type AiEditingPlan } from '../jobs/schemas';

async function postForMember(path: string, body: unknown, member: string, agentToken?: string | null): Promise<unknown> {
  try {
    const { response, text } = await fetchCloudText(path, {
      method: 'POST',
      headers: cloudJsonHeaders({ account: true, agentToken }),
      body: JSON.stringify(body),
    });
    if (!response.ok) return undefined;
    const reply = JSON.parse(text) as Record<string, unknown> | null;
    return reply && typeof reply === 'object' ? reply[member] : undefined;
  } catch {
    return undefined;
  }
}

export async function requestCloudDirectorPlan(
  body: { job: unknown; assetSummaries: unknown },
  agentToken?: string | null,
): Promise<AiEditingPlan | null> {
  const plan = await postForMember(CLOUD_ROUTES.directorPlan, body, 'plan', agentToken);
  return plan === undefined ? null : parseAiEditingPlan(plan);
}

export async function requestCloudCutReview(
  body: { goal: string; script?: string; currentPlan?: unknown; assetSummaries: unknown; snapshot: unknown },
  agentToken?: string | null,
): Promise<AiEditingCutReviewResult | null> {
  const review = await postForMember(CLOUD_ROUTES.cutReview, body, 'review', agentToken);
  return review === undefined ? null : parseAiEditingCutReviewResult(review);
}
