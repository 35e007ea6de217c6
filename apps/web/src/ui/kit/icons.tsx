/** The program's own line icons, drawn in the current colour, 32 px by default. */
import type { SVGProps } from 'react';

type IconProps = SVGProps<SVGSVGElement> & { size?: number };

function Line({ size = 32, children, ...props }: IconProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden
      {...props}
    >
      {children}
    </svg>
  );
}

export const Icons = {
  video: (p: IconProps) => (
    <Line {...p}>
      <rect x="3" y="6" width="13" height="12" rx="2" />
      <path d="M16 10l5-3v10l-5-3z" />
    </Line>
  ),
  checkerboard: (p: IconProps) => (
    <Line {...p}>
      <rect x="4" y="4" width="16" height="16" rx="1" />
      <path d="M4 12h16M12 4v16" />
      <path d="M4 4h8v8H4zM12 12h8v8h-8z" fill="currentColor" stroke="none" opacity="0.5" />
    </Line>
  ),
  verticalSliders: (p: IconProps) => (
    <Line {...p}>
      <path d="M6 4v16M12 4v16M18 4v16" />
      <path d="M4 8h4M10 15h4M16 10h4" />
    </Line>
  ),
  textWidth: (p: IconProps) => (
    <Line {...p}>
      <path d="M6 5h12M12 5v9M3 19h18M3 19l2-2M3 19l2 2M21 19l-2-2M21 19l-2 2" />
    </Line>
  ),
  textHeight: (p: IconProps) => (
    <Line {...p}>
      <path d="M4 5h10M9 5v14M19 3v18M19 3l-2 2M19 3l2 2M19 21l-2-2M19 21l2-2" />
    </Line>
  ),
  font: (p: IconProps) => (
    <Line {...p}>
      <path d="M5 19l6-14h2l6 14M8 14h8" />
    </Line>
  ),
  shapes: (p: IconProps) => (
    <Line {...p}>
      <circle cx="8" cy="8" r="4" />
      <rect x="12" y="12" width="8" height="8" rx="1" />
      <path d="M16 3l4 6h-8z" />
    </Line>
  ),
  mirror: (p: IconProps) => (
    <Line {...p}>
      <path d="M12 3v18" strokeDasharray="2 2" />
      <path d="M9 7L4 17h5zM15 7l5 10h-5z" />
    </Line>
  ),
  squarePlus: (p: IconProps) => (
    <Line {...p}>
      <rect x="4" y="4" width="16" height="16" rx="2" />
      <path d="M12 8v8M8 12h8" />
    </Line>
  ),
  ripple: (p: IconProps) => (
    <Line {...p}>
      <path d="M3 12h3M18 12h3M6 8v8M18 8v8M9 12h6M12 9l3 3-3 3" />
    </Line>
  ),
  social: (p: IconProps) => (
    <Line {...p}>
      <circle cx="6" cy="12" r="2.5" />
      <circle cx="18" cy="6" r="2.5" />
      <circle cx="18" cy="18" r="2.5" />
      <path d="M8.2 10.8l7.6-3.6M8.2 13.2l7.6 3.6" />
    </Line>
  ),
} as const;

export type IconName = keyof typeof Icons;
