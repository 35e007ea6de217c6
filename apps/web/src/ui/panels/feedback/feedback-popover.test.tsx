// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toast } from '@/ui/kit/toaster';
import { FEEDBACK_DRAFT_KEY, FEEDBACK_HISTORY_KEY } from '@/editor/feedback/feedback-model';
import { FeedbackPopover } from './feedback-popover';

const box = () => screen.getByLabelText('反馈内容') as HTMLTextAreaElement;
const open = () => fireEvent.click(screen.getByRole('button', { name: '发送反馈' }));
const close = () => fireEvent.keyDown(box(), { key: 'Escape' });

beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('FeedbackPopover', () => {
  it('keeps what was typed just before closing, for the next opening and for the next page', async () => {
    localStorage.setItem(FEEDBACK_DRAFT_KEY, JSON.stringify({ message: '旧草稿' }));
    // The draft's 500 ms write never comes due: only closing can save it.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    render(<FeedbackPopover />);
    open();
    expect(box().value).toBe('旧草稿');
    fireEvent.change(box(), { target: { value: '时间线缩放太慢' } });
    close();
    expect(screen.queryByLabelText('反馈内容')).toBeNull();
    expect(JSON.parse(localStorage.getItem(FEEDBACK_DRAFT_KEY)!)).toEqual({ message: '时间线缩放太慢' });
    open();
    expect(box().value).toBe('时间线缩放太慢');
  });

  it('closes as sent when the cloud accepts the message without an entry', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{"ok":true}', { status: 200, headers: { 'content-type': 'application/json' } })));
    const sent = vi.spyOn(toast, 'success');
    const failed = vi.spyOn(toast, 'error');
    render(<FeedbackPopover />);
    open();
    fireEvent.change(box(), { target: { value: '导出按钮太小' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Send' })));
    expect(sent).toHaveBeenCalledWith('反馈已发送');
    expect(failed).not.toHaveBeenCalled();
    expect(screen.queryByLabelText('反馈内容')).toBeNull();
    expect(localStorage.getItem(FEEDBACK_DRAFT_KEY)).toBeNull();
    expect(localStorage.getItem(FEEDBACK_HISTORY_KEY)).toBeNull();
    open();
    expect(box().value).toBe('');
  });
});
