import { describe, expect, it, vi } from 'vitest';
import { isAgentWork, runWarmUp } from './warm-up';

describe('warm-up', () => {
  it.each([
    ['zentu-ai:import:store', true],
    ['zentu-ai:analysis', true],
    ['zentu-ai:ocr:read', true],
    ['zentu-ai:review:frames', true],
    ['zentu-ai:warm:code', false],
    ['zentu-ai:ocr:start', true],
    ['other:analysis', false],
  ])('%s counts as an agent’s work: %s', (name, work) => {
    expect(isAgentWork(name)).toBe(work);
  });

  it('runs its steps in order after each wait, and a failing step only logs', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const order: string[] = [];
    const idle = vi.fn(async () => void order.push('idle'));
    await runWarmUp(
      [
        { name: 'a', run: async () => void order.push('a') },
        { name: 'b', run: () => Promise.reject(new Error('gone')) },
        { name: 'c', run: async () => void order.push('c') },
      ],
      idle,
    );
    expect(order).toEqual(['idle', 'a', 'idle', 'idle', 'c']);
    expect(warn).toHaveBeenCalledWith('[zentu-ai] Warm-up step b failed:', expect.any(Error));
    warn.mockRestore();
  });
});
