/** The text input primitive, with an optional clear button and a password-visibility toggle. */
import { cva, type VariantProps } from 'class-variance-authority';
import { Eye, EyeOff, X } from 'lucide-react';
import { forwardRef, useImperativeHandle, useRef, useState, type InputHTMLAttributes } from 'react';
import { cn } from '@/base/utils/text';

export const inputVariants = cva(
  'flex w-full min-w-0 rounded-md border bg-input px-3 text-sm text-foreground outline-none transition-colors placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50',
  {
    variants: {
      variant: {
        default: 'border-border',
        outline: 'border-border bg-transparent',
        destructive: 'border-destructive text-destructive focus-visible:ring-destructive/40',
      },
      size: { default: 'h-9', xs: 'h-7 px-2 text-xs', sm: 'h-7', lg: 'h-10' },
    },
    defaultVariants: { variant: 'default', size: 'default' },
  },
);

export interface InputProps
  extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size'>,
    VariantProps<typeof inputVariants> {
  showClearButton?: boolean;
  onClear?: () => void;
  showPasswordToggle?: boolean;
  containerClassName?: string;
}

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  { className, containerClassName, variant, size, type = 'text', showClearButton, onClear, showPasswordToggle, ...props },
  ref,
) {
  const inner = useRef<HTMLInputElement>(null);
  useImperativeHandle(ref, () => inner.current as HTMLInputElement);
  const [focused, setFocused] = useState(false);
  const [revealed, setRevealed] = useState(false);
  const isPassword = type === 'password' && showPasswordToggle;
  const value = props.value ?? props.defaultValue;
  const showClear = showClearButton && focused && value !== undefined && String(value) !== '';
  if (!showClearButton && !isPassword) {
    return <input ref={inner} type={type} className={cn(inputVariants({ variant, size }), className)} {...props} />;
  }
  return (
    <div className={cn('relative flex w-full items-center', containerClassName)}>
      <input
        ref={inner}
        type={isPassword && revealed ? 'text' : type}
        className={cn(inputVariants({ variant, size }), 'pr-8', className)}
        {...props}
        onFocus={(e) => {
          setFocused(true);
          props.onFocus?.(e);
        }}
        onBlur={(e) => {
          setFocused(false);
          props.onBlur?.(e);
        }}
      />
      {showClear && (
        <button
          type="button"
          aria-label="清空输入"
          className="absolute right-2 text-muted-foreground hover:text-foreground"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            onClear?.();
            inner.current?.focus();
          }}
        >
          <X className="size-3.5" />
        </button>
      )}
      {isPassword && (
        <button
          type="button"
          aria-label={revealed ? 'Hide password' : 'Show password'}
          className="absolute right-2 text-muted-foreground hover:text-foreground"
          onClick={() => setRevealed((r) => !r)}
        >
          {revealed ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
        </button>
      )}
    </div>
  );
});
