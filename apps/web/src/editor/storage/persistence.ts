export const PERSIST_DISMISSED_KEY = 'vistrel-storage-persist-dismissed';

export const PERSISTENCE_DIALOG_TEXT = Object.freeze({
  title: '保护你的项目',
  body: ['当设备存储空间不足时，浏览器可能会自动清理本地项目数据。', '允许墨维AI剪辑请求浏览器保护这些项目吗？'],
  dismiss: '暂不处理',
  confirm: '允许',
});

export interface PersistenceEnvironment {
  /** The browser's storage manager, when it offers persistence. */
  storage: { persisted(): Promise<boolean>; persist(): Promise<boolean> } | null;
  userAgent: string;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function browserPersistenceEnvironment(): PersistenceEnvironment {
  const storage =
    typeof navigator !== 'undefined' && navigator.storage && typeof navigator.storage.persist === 'function'
      ? navigator.storage
      : null;
  return {
    storage,
    userAgent: typeof navigator !== 'undefined' ? navigator.userAgent : '',
    getItem: (key) => {
      try {
        return localStorage.getItem(key);
      } catch {
        return null;
      }
    },
    setItem: (key, value) => {
      try {
        localStorage.setItem(key, value);
      } catch {
        // storage unavailable: the prompt may show again next time
      }
    },
  };
}

/**
 * What to do when the projects page mounts: nothing, ask the user (Firefox, which prompts on
 * its own), or request persistence silently.
 */
export async function decidePersistencePrompt(env: PersistenceEnvironment): Promise<'none' | 'show-dialog' | 'requested'> {
  if (!env.storage) return 'none';
  if (await env.storage.persisted()) return 'none';
  if (env.getItem(PERSIST_DISMISSED_KEY) === 'true') return 'none';
  if (env.userAgent.toLowerCase().includes('firefox')) return 'show-dialog';
  await env.storage.persist().catch(() => false);
  return 'requested';
}

export function dismissPersistencePrompt(env: PersistenceEnvironment): void {
  env.setItem(PERSIST_DISMISSED_KEY, 'true');
}

export async function confirmPersistencePrompt(env: PersistenceEnvironment): Promise<void> {
  await env.storage?.persist().catch(() => false);
}
