// Reply schemas of the cloud account routes; members a schema does not name are dropped.
import { z } from 'zod';

export const morviAccountUserSchema = z.object({
  uid: z.number(),
  username: z.string(),
  real_name: z.string().optional(),
  head_img: z.string().optional(),
  is_super_admin: z.boolean().optional(),
  site_id: z.number().optional(),
});
export type MorviAccountUser = z.infer<typeof morviAccountUserSchema>;

export const sessionReplySchema = z.object({
  authenticated: z.boolean(),
  user: morviAccountUserSchema.nullable(),
  profileError: z.string().optional(),
});
export type MorviSessionReply = z.infer<typeof sessionReplySchema>;

export const loginReplySchema = z.object({
  user: morviAccountUserSchema,
  token: z.string().optional(),
  memberToken: z.string().optional(),
  siteId: z.union([z.string(), z.number()]).optional(),
});
export type MorviLoginReply = z.infer<typeof loginReplySchema>;

export const logoutReplySchema = z.object({ ok: z.boolean().optional() });

export const browserAuthStartSchema = z.object({
  state: z.string(),
  authUrl: z.string(),
  expiresAt: z.number(),
});
export type MorviBrowserAuthStart = z.infer<typeof browserAuthStartSchema>;

/** A completed browser sign-in may also hand over the credentials (see the client). */
export const browserAuthPollSchema = z.discriminatedUnion('status', [
  z.object({ status: z.literal('pending') }),
  z.object({ status: z.literal('failed'), error: z.string().optional() }),
  z.object({
    status: z.literal('completed'),
    user: morviAccountUserSchema,
    token: z.string().optional(),
    memberToken: z.string().optional(),
    siteId: z.union([z.string(), z.number()]).optional(),
  }),
]);
export type MorviBrowserAuthPoll = z.infer<typeof browserAuthPollSchema>;

export const uploadReplySchema = z.object({ data: z.record(z.string(), z.unknown()) });
export type MorviUploadResult = Record<string, unknown>;
