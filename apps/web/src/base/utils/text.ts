/** String, date and class-name helpers. */
import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

export function capitalizeFirstLetter(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function uppercase(text: string): string {
  return text.toUpperCase();
}

/** A date in US English with abbreviated month, day and four-digit year ("Jun 4, 2026"). */
export function formatDate(date: Date | string | number): string {
  return new Date(date).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

/** Joins conditional class names and lets the later of two conflicting Tailwind classes win. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
