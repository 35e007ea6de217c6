// A platform's logo for the guide chooser: an 18 × 18 picture of the 64 × 64 logo from the logo service
// when its address is set, else a local lettered badge (nothing is fetched without the setting).
'use client';

/** The logo service's address with "{domain}" where the platform's domain goes; unset in the shipped build. */
export function getLogoServiceTemplate(): string {
  return typeof process !== 'undefined' ? (process.env.NEXT_PUBLIC_ZENTU_LOGO_SERVICE_URL ?? '').trim() : '';
}

/** The address of a platform's 64 × 64 logo, or null without a logo service. */
export function getPlatformLogoUrl(domain: string, template = getLogoServiceTemplate()): string | null {
  if (!template.includes('{domain}')) return null;
  return template.replace('{domain}', encodeURIComponent(domain)).replace('{size}', '64');
}

export function PlatformLogo({ domain, label }: { domain: string; label: string }) {
  const url = getPlatformLogoUrl(domain);
  if (url) return <img src={url} alt={label} width={18} height={18} className="size-[18px] rounded-sm" />;
  return (
    <span aria-label={label} className="inline-flex size-[18px] items-center justify-center rounded-sm bg-foreground/15 text-[10px] font-semibold leading-none">
      {label.slice(0, 1)}
    </span>
  );
}
