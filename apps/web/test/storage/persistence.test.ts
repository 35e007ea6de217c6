import { describe, expect, it, vi } from 'vitest';
import {
  confirmPersistencePrompt,
  decidePersistencePrompt,
  dismissPersistencePrompt,
  PERSIST_DISMISSED_KEY,
  type PersistenceEnvironment,
} from '@/editor/storage/persistence';

function env({ persisted = false, userAgent = 'Mozilla/5.0 Chrome/120', offered = true } = {}) {
  const items = new Map<string, string>();
  const storage = { persisted: vi.fn(async () => persisted), persist: vi.fn(async () => true) };
  const environment: PersistenceEnvironment = {
    storage: offered ? storage : null,
    userAgent,
    getItem: (k) => items.get(k) ?? null,
    setItem: (k, v) => void items.set(k, v),
  };
  return { environment, storage, items };
}

describe('storage persistence prompt', () => {
  it('requests silently outside Firefox and does nothing when already persistent or not offered', async () => {
    const chrome = env();
    expect(await decidePersistencePrompt(chrome.environment)).toBe('requested');
    expect(chrome.storage.persist).toHaveBeenCalledOnce();
    expect(await decidePersistencePrompt(env({ persisted: true }).environment)).toBe('none');
    expect(await decidePersistencePrompt(env({ offered: false }).environment)).toBe('none');
  });

  it('in Firefox asks; dismissing stores "true" and the dialog never shows again; allowing requests persistence', async () => {
    const firefox = env({ userAgent: 'Mozilla/5.0 (X11; Linux) Gecko/20100101 FIREFOX/128.0' });
    expect(await decidePersistencePrompt(firefox.environment)).toBe('show-dialog');
    expect(firefox.storage.persist).not.toHaveBeenCalled();
    dismissPersistencePrompt(firefox.environment);
    expect(firefox.items.get(PERSIST_DISMISSED_KEY)).toBe('true');
    expect(await decidePersistencePrompt(firefox.environment)).toBe('none');
    await confirmPersistencePrompt(firefox.environment);
    expect(firefox.storage.persist).toHaveBeenCalledOnce();
  });
});
