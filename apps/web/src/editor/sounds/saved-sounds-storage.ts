// The saved-sounds record in the web view's storage: one record "user-sounds" in the store
// "saved-sounds" of the database "video-editor-saved-sounds", shared by every project.
import { IndexedDBAdapter } from '@/editor/storage/indexeddb-adapter';
import type { SavedSound, SavedSoundsData, SoundEffect } from './types';

export const SAVED_SOUNDS_DB = 'video-editor-saved-sounds';
export const SAVED_SOUNDS_STORE = 'saved-sounds';
export const SAVED_SOUNDS_KEY = 'user-sounds';

export class SavedSoundsStorage {
  constructor(
    private readonly adapter: IndexedDBAdapter<SavedSoundsData> = new IndexedDBAdapter<SavedSoundsData>(SAVED_SOUNDS_DB, SAVED_SOUNDS_STORE),
    private readonly now: () => Date = () => new Date(),
  ) {}

  /** The stored record; none stored or unreadable: an empty list stamped now. */
  async loadSavedSounds(): Promise<SavedSoundsData> {
    try {
      const data = await this.adapter.get(SAVED_SOUNDS_KEY);
      if (data && Array.isArray(data.sounds)) return data;
    } catch (error) {
      console.error('Failed to load saved sounds:', error);
    }
    return { sounds: [], lastModified: this.now().toISOString() };
  }

  /** Appends the sound unless it is saved already; read and write are one transaction. */
  async saveSoundEffect({ soundEffect }: { soundEffect: SoundEffect }): Promise<void> {
    try {
      const saved: SavedSound = {
        id: soundEffect.id,
        name: soundEffect.name,
        username: soundEffect.username,
        previewUrl: soundEffect.previewUrl,
        downloadUrl: soundEffect.downloadUrl,
        duration: soundEffect.duration,
        tags: soundEffect.tags,
        license: soundEffect.license,
        savedAt: this.now().toISOString(),
      };
      await this.adapter.update({
        key: SAVED_SOUNDS_KEY,
        update: (current) => {
          const sounds = Array.isArray(current?.sounds) ? current.sounds : [];
          if (current && sounds.some((sound) => sound.id === soundEffect.id)) return current;
          return { sounds: [...sounds, saved], lastModified: this.now().toISOString() };
        },
      });
    } catch (error) {
      console.error('Failed to save sound effect:', error);
      throw error;
    }
  }

  async removeSavedSound({ soundId }: { soundId: number }): Promise<void> {
    try {
      await this.adapter.update({
        key: SAVED_SOUNDS_KEY,
        update: (current) => ({
          sounds: (Array.isArray(current?.sounds) ? current.sounds : []).filter((sound) => sound.id !== soundId),
          lastModified: this.now().toISOString(),
        }),
      });
    } catch (error) {
      console.error('Failed to remove saved sound:', error);
      throw error;
    }
  }

  async isSoundSaved({ soundId }: { soundId: number }): Promise<boolean> {
    try {
      const data = await this.adapter.get(SAVED_SOUNDS_KEY);
      return Boolean(data?.sounds?.some((sound) => sound.id === soundId));
    } catch (error) {
      console.error('Failed to check if sound is saved:', error);
      return false;
    }
  }

  async clearSavedSounds(): Promise<void> {
    try {
      await this.adapter.remove(SAVED_SOUNDS_KEY);
    } catch (error) {
      console.error('Failed to clear saved sounds:', error);
      throw error;
    }
  }
}

export const savedSoundsStorage = new SavedSoundsStorage();
