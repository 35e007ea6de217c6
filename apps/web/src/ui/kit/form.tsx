/**
 * The form primitive: react-hook-form with label, control, description and message parts. Given a
 * `persistKey`, the stored JSON replaces the values on mount and every change is written back 500 ms
 * after the last one, or at once when the form unmounts with a write still waiting; a draft with
 * nothing but blanks in it is removed rather than kept. Storage failures are ignored.
 */
'use client';

import { Slot } from '@radix-ui/react-slot';
import { createContext, useContext, useEffect, useId, type ComponentProps, type HTMLAttributes } from 'react';
import {
  Controller,
  FormProvider,
  useFormContext,
  useFormState,
  type ControllerProps,
  type FieldPath,
  type FieldValues,
  type UseFormReturn,
} from 'react-hook-form';
import { cn } from '@/base/utils/text';
import { Label } from './basic';

export const FORM_DRAFT_DELAY_MS = 500;

/** Whether a draft holds nothing worth restoring: every value empty or white space. */
function isBlankDraft(values: unknown): boolean {
  if (!values || typeof values !== 'object') return true;
  return Object.values(values).every((v) => v === undefined || v === null || (typeof v === 'string' && v.trim() === ''));
}

export function usePersistedForm<T extends FieldValues>(form: UseFormReturn<T>, persistKey: string | undefined): void {
  const { reset, watch } = form;
  useEffect(() => {
    if (!persistKey) return;
    try {
      const stored = localStorage.getItem(persistKey);
      if (stored) reset(JSON.parse(stored) as T);
    } catch {
      // An unreadable draft is ignored.
    }
  }, [persistKey, reset]);
  useEffect(() => {
    if (!persistKey) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let waiting: { values: unknown } | null = null;
    const write = () => {
      clearTimeout(timer);
      if (!waiting) return;
      const { values } = waiting;
      waiting = null;
      try {
        if (isBlankDraft(values)) localStorage.removeItem(persistKey);
        else localStorage.setItem(persistKey, JSON.stringify(values));
      } catch {
        // Storage may be full or refused; the form keeps working.
      }
    };
    const subscription = watch((values) => {
      waiting = { values };
      clearTimeout(timer);
      timer = setTimeout(write, FORM_DRAFT_DELAY_MS);
    });
    return () => {
      subscription.unsubscribe();
      // Closing right after typing still keeps what was typed.
      write();
    };
  }, [persistKey, watch]);
}

export function Form<T extends FieldValues>({ form, persistKey, children }: { form: UseFormReturn<T>; persistKey?: string; children: React.ReactNode }) {
  usePersistedForm(form, persistKey);
  return <FormProvider {...form}>{children}</FormProvider>;
}

const FieldContext = createContext<{ name: string }>({ name: '' });
const ItemContext = createContext<{ id: string }>({ id: '' });

export function FormField<T extends FieldValues, N extends FieldPath<T>>(props: ControllerProps<T, N>) {
  return (
    <FieldContext.Provider value={{ name: props.name }}>
      <Controller {...props} />
    </FieldContext.Provider>
  );
}

function useFormField() {
  const { name } = useContext(FieldContext);
  const { id } = useContext(ItemContext);
  const { getFieldState } = useFormContext();
  const state = useFormState({ name });
  const field = getFieldState(name, state);
  return { id, name, error: field.error, controlId: `${id}-control`, descriptionId: `${id}-description`, messageId: `${id}-message` };
}

export function FormItem({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  const id = useId();
  return (
    <ItemContext.Provider value={{ id }}>
      <div className={cn('grid gap-2', className)} {...props} />
    </ItemContext.Provider>
  );
}

export function FormLabel({ className, ...props }: ComponentProps<typeof Label>) {
  const { error, controlId } = useFormField();
  return <Label className={cn(error && 'text-destructive', className)} htmlFor={controlId} {...props} />;
}

export function FormControl(props: ComponentProps<typeof Slot>) {
  const { error, controlId, descriptionId, messageId } = useFormField();
  return (
    <Slot
      id={controlId}
      aria-describedby={error ? `${descriptionId} ${messageId}` : descriptionId}
      aria-invalid={Boolean(error)}
      {...props}
    />
  );
}

export function FormDescription({ className, ...props }: HTMLAttributes<HTMLParagraphElement>) {
  const { descriptionId } = useFormField();
  return <p id={descriptionId} className={cn('text-sm text-muted-foreground', className)} {...props} />;
}

export function FormMessage({ className, children, ...props }: HTMLAttributes<HTMLParagraphElement>) {
  const { error, messageId } = useFormField();
  const body = error ? String(error.message ?? '') : children;
  if (!body) return null;
  return (
    <p id={messageId} className={cn('text-sm text-destructive', className)} {...props}>
      {body}
    </p>
  );
}
