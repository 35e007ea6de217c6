// Library sounds as the sound search route answers them, and the saved favourites.

export interface SoundEffect {
  id: number;
  name: string;
  description: string;
  url: string;
  previewUrl: string;
  downloadUrl: string;
  duration: number;
  filesize: number;
  type: string;
  channels: number;
  bitrate: number;
  bitdepth: number;
  samplerate: number;
  username: string;
  tags: string[];
  license: string;
  created: string;
  downloads: number;
  rating: number;
  ratingCount: number;
}

export interface SavedSound {
  id: number;
  name: string;
  username: string;
  previewUrl: string;
  downloadUrl: string;
  duration: number;
  tags: string[];
  license: string;
  savedAt: string;
}

export interface SavedSoundsData {
  sounds: SavedSound[];
  lastModified: string;
}

export interface SoundSearchAnswer {
  results: SoundEffect[];
  next: unknown;
  count: number;
}

/** A saved sound shown as a library sound: its stored fields, zero or empty for the others. */
export function savedSoundAsEffect(sound: SavedSound): SoundEffect {
  return {
    id: sound.id,
    name: sound.name,
    description: '',
    url: '',
    previewUrl: sound.previewUrl,
    downloadUrl: sound.downloadUrl,
    duration: sound.duration,
    filesize: 0,
    type: '',
    channels: 0,
    bitrate: 0,
    bitdepth: 0,
    samplerate: 0,
    username: sound.username,
    tags: sound.tags,
    license: sound.license,
    created: '',
    downloads: 0,
    rating: 0,
    ratingCount: 0,
  };
}
