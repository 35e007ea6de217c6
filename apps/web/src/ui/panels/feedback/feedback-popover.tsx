/**
 * The editor header's feedback popover: compose a message (the draft persists) and send it to the
 * cloud, or look through the last 20 sent messages.
 */
'use client';

import { Clock01Icon } from '@hugeicons/core-free-icons';
import { HugeiconsIcon } from '@hugeicons/react';
import { useEffect, useRef, useState } from 'react';
import { useForm } from 'react-hook-form';
import { Textarea } from '@/ui/kit/basic';
import { Button } from '@/ui/kit/button';
import { Form, FormControl, FormField, FormItem } from '@/ui/kit/form';
import { Popover, PopoverContent, PopoverTrigger } from '@/ui/kit/popover';
import { Spinner } from '@/ui/kit/spinner';
import { toast } from '@/ui/kit/toaster';
import {
  FEEDBACK_DRAFT_KEY,
  addFeedbackEntry,
  canSendFeedback,
  formatRelativeDate,
  loadFeedbackHistory,
  sendFeedback,
  type FeedbackEntry,
  type FeedbackFormValues,
} from '../../../editor/feedback/feedback-model';

export function FeedbackPopover() {
  const [open, setOpen] = useState(false);
  const [view, setView] = useState<'compose' | 'history'>('compose');
  const [history, setHistory] = useState<FeedbackEntry[]>([]);
  const [sending, setSending] = useState(false);
  const inFlight = useRef(false);
  const form = useForm<FeedbackFormValues>({ defaultValues: { message: '' } });
  const message = form.watch('message') ?? '';

  useEffect(() => setHistory(loadFeedbackHistory()), []);

  const onOpenChange = (next: boolean) => {
    setOpen(next);
    if (next) setView('compose');
  };

  const submit = async (values: FeedbackFormValues) => {
    if (inFlight.current || !canSendFeedback(values.message)) return;
    inFlight.current = true;
    setSending(true);
    try {
      const entry = await sendFeedback(values);
      if (entry) setHistory((old) => addFeedbackEntry(old, entry));
      form.reset({ message: '' });
      try {
        localStorage.removeItem(FEEDBACK_DRAFT_KEY);
      } catch {
        // Nothing stored to remove.
      }
      setOpen(false);
      toast.success('反馈已发送');
    } catch (error) {
      toast.error(error instanceof Error && error.message ? error.message : '发送反馈失败');
    } finally {
      inFlight.current = false;
      setSending(false);
    }
  };

  return (
    <Popover open={open} onOpenChange={onOpenChange}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm">
          发送反馈
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-80 p-3">
        {view === 'compose' ? (
          <Form form={form} persistKey={FEEDBACK_DRAFT_KEY}>
            <form className="flex flex-col gap-3" onSubmit={form.handleSubmit(submit)}>
              <FormField
                control={form.control}
                name="message"
                render={({ field }) => (
                  <FormItem>
                    <FormControl>
                      <Textarea {...field} aria-label="反馈内容" placeholder="想法、Bug、建议..." className="min-h-28 resize-none" />
                    </FormControl>
                  </FormItem>
                )}
              />
              <div className="flex items-center justify-between">
                {history.length > 0 ? (
                  <button
                    type="button"
                    aria-label="查看反馈记录"
                    className="flex items-center gap-1 text-xs text-muted-foreground hover:text-foreground"
                    onClick={() => setView('history')}
                  >
                    <HugeiconsIcon icon={Clock01Icon} size={14} />
                    {history.length}
                  </button>
                ) : (
                  <span />
                )}
                <div className="flex items-center gap-2">
                  {!canSendFeedback(message) && (
                    <Button variant="ghost" size="sm" onClick={() => setOpen(false)}>
                      Cancel
                    </Button>
                  )}
                  <Button type="submit" variant="primary" size="sm" disabled={sending || !canSendFeedback(message)}>
                    {sending && <Spinner className="size-3.5" label="正在发送" />}
                    Send
                  </Button>
                </div>
              </div>
            </form>
          </Form>
        ) : (
          <div className="flex flex-col gap-2">
            <button type="button" className="self-start text-xs text-muted-foreground hover:text-foreground" onClick={() => setView('compose')}>
              ← Back
            </button>
            <ul
              className="flex max-h-72 flex-col gap-3 overflow-y-auto pb-6"
              style={{ maskImage: 'linear-gradient(to bottom, black calc(100% - 24px), transparent)' }}
            >
              {history.map((entry) => (
                <li key={entry.id} className="flex flex-col gap-0.5 text-sm">
                  <p className="whitespace-pre-wrap break-words">{entry.message}</p>
                  <span className="text-xs text-muted-foreground">{formatRelativeDate(entry.createdAt)}</span>
                </li>
              ))}
            </ul>
          </div>
        )}
      </PopoverContent>
    </Popover>
  );
}
