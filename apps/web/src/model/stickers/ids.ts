// Sticker ids: "{provider id}:{provider value}".

export function buildStickerId({ providerId, providerValue }: { providerId: string; providerValue: string }): string {
  return `${providerId}:${providerValue}`;
}

export function parseStickerId({ stickerId }: { stickerId: string }): { providerId: string; providerValue: string } {
  const id = typeof stickerId === 'string' ? stickerId.trim() : '';
  if (id === '') throw new Error('Sticker ID must be a non-empty string');
  const colon = id.indexOf(':');
  if (colon < 1 || id.endsWith(':')) throw new Error(`Invalid sticker ID format: "${id}". Expected "provider:value".`);
  return { providerId: id.slice(0, colon).trim(), providerValue: id.slice(colon + 1).trim() };
}

/** A readable name from an id: the text after the first ":", its last ":"-separated part, dashes as spaces. */
export function stickerNameFromId(stickerId: string): string {
  const { providerValue } = parseStickerId({ stickerId });
  const parts = providerValue.split(':');
  return parts[parts.length - 1].replace(/-/g, ' ');
}
