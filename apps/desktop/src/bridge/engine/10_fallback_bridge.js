// The engine's reduced bridge, used until the editor publishes its own `zentuAI`.
// It works directly on the editor's IndexedDB project store ("video-editor-projects", records of
// format version 31): project reads, creation and opening, metadata-only media import and basic
// timeline writes. Every other method rejects with one fixed text that native callers recognise.
// (Part of the engine script: the build wraps every engine/*.js file in one function.)

var FALLBACK_MODE = 'fallback_indexeddb';
var TICKS_PER_SECOND = 120000;
var STANDBY_PROJECT_NAME = 'AI代理待命项目';
var PROJECTS_DB = 'video-editor-projects';
var PROJECTS_STORE = 'projects';
var FALLBACK_SNAPSHOT_WARNING =
  '当前使用桌面注入 IndexedDB fallback Bridge：可轻量导入素材元数据、读/建项目，并基于 mediaId 做基础时间线写入；字幕、导出和完整 AI workflow 仍需 full frontend bridge。';
var FALLBACK_IMPORT_WARNING =
  'fallback_indexeddb import stores lightweight media metadata and source paths; duration/size/codec analysis requires full bridge or local ffprobe.';
var AUDIO_ENDINGS = ['.mp3', '.m4a', '.aac', '.wav', '.flac', '.ogg'];
var IMAGE_ENDINGS = ['.png', '.jpg', '.jpeg', '.webp', '.gif', '.bmp', '.heic', '.heif'];
var MIME_BY_ENDING = [
  ['.mov', 'video/quicktime'],
  ['.webm', 'video/webm'],
  ['.mp4', 'video/mp4'],
  ['.m4v', 'video/mp4'],
  ['.mp3', 'audio/mpeg'],
  ['.m4a', 'audio/mp4'],
  ['.aac', 'audio/mp4'],
  ['.wav', 'audio/wav'],
  ['.png', 'image/png'],
  ['.webp', 'image/webp'],
  ['.jpg', 'image/jpeg'],
  ['.jpeg', 'image/jpeg'],
];
// The table's rows by how this bridge takes them (serves, answers, refuses; refuses by default).
function fallbackRows(kind) {
  return BRIDGE_PROTOCOL.methods.filter(function (row) {
    return (row.fallback || BRIDGE_PROTOCOL.defaults.fallback) === kind;
  });
}

function fallbackRequiresFullBridge(method) {
  return new Error(
    method +
      ' requires the full frontend zentuAI bridge; fallback_indexeddb supports project reads, lightweight media_import, and basic timeline writes only.'
  );
}

function toTicks(seconds) {
  var value = typeof seconds === 'number' && isFinite(seconds) ? seconds : 0;
  return Math.round(value * TICKS_PER_SECOND);
}

function fromTicks(ticks) {
  var value = typeof ticks === 'number' && isFinite(ticks) ? ticks : 0;
  return value / TICKS_PER_SECOND;
}

function isNumber(value) {
  return typeof value === 'number' && isFinite(value);
}

function isGiven(value) {
  return value !== undefined && value !== null;
}

function isoText(value) {
  if (typeof value === 'string') return value;
  if (value instanceof Date) return value.toISOString();
  return null;
}

function timeOf(value) {
  var text = isoText(value);
  var ms = text ? Date.parse(text) : NaN;
  return isFinite(ms) ? ms : 0;
}

// The ranges a timeline write must keep, the same as the editor's own bridge: canvas sides even
// and at most 8192 pixels, clip times finite and at most 24 hours, gains within the editor's volume
// range. Throws before any change.
var MAX_CANVAS_SIDE = 8192;
var MAX_TIMELINE_SECONDS = 86400;
var MIN_GAIN_DB = -60;
var MAX_GAIN_DB = 20;
var CLIP_TIME_KEYS = ['start', 'timelineStart', 'duration', 'sourceStart', 'sourceEnd'];
var CLIP_GAIN_KEYS = ['volumeDb', 'volume'];

function shownValue(value) {
  if (typeof value === 'string') return JSON.stringify(value);
  if (typeof value === 'number' || typeof value === 'boolean' || value === null || value === undefined) return String(value);
  try {
    return JSON.stringify(value);
  } catch (error) {
    return String(value);
  }
}

// The one reader of agents' numbers, for the checks and the element builder alike: a finite number,
// or a string that reads as one ("5"); anything else is undefined.
function readableNumber(value) {
  if (typeof value === 'number') return isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    var parsed = Number(value.trim());
    return isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

// A refusal of the caller's arguments, with the code the desktop answers HTTP 400 for (or the one given).
function inputError(message, code) {
  var error = new Error(message);
  error.code = code || 'invalid_argument';
  return error;
}

function isPlainObject(value) {
  return Boolean(value) && typeof value === 'object' && !Array.isArray(value);
}

function checkClipList(at, clips) {
  if (!isGiven(clips)) return;
  if (!Array.isArray(clips)) throw inputError(at + ' must be a list of clips (got ' + shownValue(clips) + ')');
  clips.forEach(function (clip, index) {
    var here = at + '[' + index + ']';
    if (!isPlainObject(clip)) throw inputError(here + ' must be a clip object (got ' + shownValue(clip) + ')');
    CLIP_TIME_KEYS.forEach(function (key) {
      if (!isGiven(clip[key])) return;
      var seconds = readableNumber(clip[key]);
      if (seconds === undefined || seconds > MAX_TIMELINE_SECONDS) {
        throw inputError(
          here + '.' + key + ' must be a finite number of seconds, at most ' + MAX_TIMELINE_SECONDS + ' (24 h) (got ' +
            shownValue(clip[key]) + ')'
        );
      }
    });
    CLIP_GAIN_KEYS.forEach(function (key) {
      if (!isGiven(clip[key])) return;
      var db = readableNumber(clip[key]);
      if (db === undefined || db < MIN_GAIN_DB || db > MAX_GAIN_DB) {
        throw inputError(
          here + '.' + key + ' must be a gain in dB from ' + MIN_GAIN_DB + ' to ' + MAX_GAIN_DB + ' (got ' + shownValue(clip[key]) + ')'
        );
      }
    });
  });
}

// The arguments of a write: absent is an empty object; anything but an object is refused.
function argumentsObject(method, args) {
  if (!isGiven(args)) return {};
  if (!isPlainObject(args)) throw inputError(method + ' takes an object of named arguments (got ' + shownValue(args) + ')');
  return args;
}

function checkTimelineWrite(args) {
  var canvas = args.canvasSize;
  if (isGiven(canvas)) {
    if (typeof canvas !== 'object' || Array.isArray(canvas)) throw inputError('canvasSize must be an object with width and height');
    ['width', 'height'].forEach(function (key) {
      var n = readableNumber(canvas[key]);
      if (n === undefined || Math.floor(n) !== n || n % 2 !== 0 || n < 2 || n > MAX_CANVAS_SIDE) {
        throw inputError(
          'canvasSize.' + key + ' must be an even whole number of pixels from 2 to ' + MAX_CANVAS_SIDE + ' (got ' + shownValue(canvas[key]) + ')'
        );
      }
    });
  }
  if (isGiven(args.timeline) && !isPlainObject(args.timeline)) {
    throw inputError('timeline must be an object with main and audio clip lists (got ' + shownValue(args.timeline) + ')');
  }
  var timeline = isPlainObject(args.timeline) ? args.timeline : {};
  checkClipList('timeline.main', timeline.main);
  checkClipList('timeline.audio', timeline.audio);
}

// The items of an import: a list, or an object whose `media` is the list; absent imports nothing.
function importItems(args) {
  if (Array.isArray(args)) return args;
  if (isPlainObject(args)) {
    if (isGiven(args.media) && !Array.isArray(args.media)) {
      throw inputError('importMedia media must be a list of media items (got ' + shownValue(args.media) + ')');
    }
    return Array.isArray(args.media) ? args.media : [];
  }
  if (isGiven(args)) throw inputError('importMedia takes an object with a media list, or the list itself (got ' + shownValue(args) + ')');
  return [];
}

// An address or path without its query and fragment, for reading a file type from its ending.
function withoutQuery(text) {
  return String(text).split(/[?#]/)[0];
}

function endsWithAny(text, endings) {
  for (var i = 0; i < endings.length; i++) {
    if (text.slice(-endings[i].length) === endings[i]) return true;
  }
  return false;
}

function createIndexedDbFallbackBridge(win, invoke) {
  var activeProjectId = null;
  // Calls still working on the store, and who waits for them to end (the hand-over).
  var inFlight = 0;
  var idleWaiters = [];
  var handedOver = false;

  function settleOne() {
    inFlight -= 1;
    if (inFlight > 0) return;
    var waiters = idleWaiters;
    idleWaiters = [];
    waiters.forEach(function (resolve) {
      resolve();
    });
  }

  // The method, counted as in flight from its call until its promise settles.
  function tracked(method) {
    return function (args) {
      inFlight += 1;
      var running;
      try {
        running = Promise.resolve(method(args));
      } catch (error) {
        running = Promise.reject(error);
      }
      return running.finally(settleOne);
    };
  }

  function newId() {
    var c = win.crypto;
    if (c && typeof c.randomUUID === 'function') return c.randomUUID();
    var hex = '';
    for (var i = 0; i < 16; i++) hex += Math.floor(Math.random() * 16).toString(16);
    return 'id-' + hex + '-' + Date.now();
  }

  // ---- store access ----

  function requestError(request, fallbackText) {
    return (request && request.error) || new Error(fallbackText);
  }

  function openDatabase(name, storeName) {
    return new Promise(function (resolve, reject) {
      var idb = win.indexedDB;
      if (!idb) {
        reject(new Error('IndexedDB open failed'));
        return;
      }
      var request;
      try {
        request = idb.open(name, 1);
      } catch (error) {
        reject(error || new Error('IndexedDB open failed'));
        return;
      }
      request.onupgradeneeded = function () {
        var db = request.result;
        if (!db.objectStoreNames.contains(storeName)) db.createObjectStore(storeName, { keyPath: 'id' });
      };
      request.onsuccess = function () {
        resolve(request.result);
      };
      request.onerror = function () {
        reject(requestError(request, 'IndexedDB open failed'));
      };
    });
  }

  // One transaction on one store; `work` issues one request and the promise settles with its
  // result once the transaction has completed. The database is closed afterwards.
  function withStore(dbName, storeName, mode, work) {
    return openDatabase(dbName, storeName).then(function (db) {
      return new Promise(function (resolve, reject) {
        var request;
        try {
          // A change answers only once it is on disk: strict durability for every write.
          var tx = mode === 'readwrite' ? db.transaction(storeName, mode, { durability: 'strict' }) : db.transaction(storeName, mode);
          request = work(tx.objectStore(storeName));
          tx.oncomplete = function () {
            resolve(request.result);
          };
          tx.onerror = function () {
            reject(requestError(request, 'IndexedDB request failed'));
          };
          tx.onabort = function () {
            reject(requestError(request, 'IndexedDB request failed'));
          };
        } catch (error) {
          reject(error || new Error('IndexedDB request failed'));
        }
      }).then(
        function (value) {
          db.close();
          return value;
        },
        function (error) {
          db.close();
          throw error;
        }
      );
    });
  }

  function readAllRecords() {
    return withStore(PROJECTS_DB, PROJECTS_STORE, 'readonly', function (store) {
      return store.getAll();
    });
  }

  function putRecord(project) {
    var record = Object.assign({ id: project.metadata.id }, project);
    return withStore(PROJECTS_DB, PROJECTS_STORE, 'readwrite', function (store) {
      return store.put(record);
    });
  }

  // The ids of the editor's own media records for a project.
  function readEditorMediaIds(projectId) {
    return withStore('video-editor-media-' + projectId, 'media-metadata', 'readonly', function (store) {
      return store.getAllKeys();
    });
  }

  // ---- records ----

  function emptyTrack(type, name) {
    var track = { id: newId(), name: name || type, type: type, elements: [] };
    if (type === 'video' || type === 'audio') track.muted = false;
    if (type !== 'audio') track.hidden = false;
    return track;
  }

  function buildDefaultProject(name) {
    var now = new Date().toISOString();
    var scene = {
      id: newId(),
      name: 'Main scene',
      isMain: true,
      tracks: { overlay: [], main: emptyTrack('video', 'Main'), audio: [] },
      bookmarks: [],
      createdAt: now,
      updatedAt: now,
    };
    return {
      metadata: { id: newId(), name: name || STANDBY_PROJECT_NAME, duration: 0, createdAt: now, updatedAt: now },
      media: [],
      scenes: [scene],
      currentSceneId: scene.id,
      settings: {
        fps: { numerator: 30, denominator: 1 },
        canvasSize: { width: 1920, height: 1080 },
        canvasSizeMode: 'preset',
        lastCustomCanvasSize: null,
        originalCanvasSize: null,
        background: { type: 'color', color: '#000000' },
      },
      version: 31,
    };
  }

  function normalizeProject(record) {
    var project = Object.assign({}, record);
    var scenes = Array.isArray(record.scenes) ? record.scenes : [];
    project.scenes = scenes.map(function (scene) {
      var tracks = (scene && scene.tracks) || {};
      return Object.assign({}, scene, {
        tracks: {
          overlay: Array.isArray(tracks.overlay) ? tracks.overlay : [],
          main: tracks.main || emptyTrack('video', 'Main'),
          audio: Array.isArray(tracks.audio) ? tracks.audio : [],
        },
        bookmarks: Array.isArray(scene && scene.bookmarks) ? scene.bookmarks : [],
      });
    });
    if (!project.currentSceneId && project.scenes.length > 0) project.currentSceneId = project.scenes[0].id;
    return project;
  }

  function currentScene(project) {
    var scenes = Array.isArray(project.scenes) ? project.scenes : [];
    for (var i = 0; i < scenes.length; i++) if (scenes[i] && scenes[i].id === project.currentSceneId) return scenes[i];
    for (var j = 0; j < scenes.length; j++) if (scenes[j] && scenes[j].isMain) return scenes[j];
    return scenes[0] || null;
  }

  function elementsOf(track) {
    return track && Array.isArray(track.elements) ? track.elements : [];
  }

  function allTracks(tracks) {
    var out = [];
    if (!tracks) return out;
    if (tracks.main) out.push(tracks.main);
    (tracks.audio || []).forEach(function (t) {
      out.push(t);
    });
    (tracks.overlay || []).forEach(function (t) {
      out.push(t);
    });
    return out;
  }

  function projectDuration(project) {
    var scene = currentScene(project);
    var end = 0;
    allTracks(scene && scene.tracks).forEach(function (track) {
      elementsOf(track).forEach(function (element) {
        var stop = (isNumber(element.startTime) ? element.startTime : 0) + (isNumber(element.duration) ? element.duration : 0);
        if (stop > end) end = stop;
      });
    });
    return end;
  }

  function mediaListOf(project) {
    if (Array.isArray(project.media)) return project.media;
    if (Array.isArray(project.mediaAssets)) return project.mediaAssets;
    if (project.assets && Array.isArray(project.assets.media)) return project.assets.media;
    return [];
  }

  function listStoredProjects() {
    return readAllRecords().then(function (records) {
      return (records || [])
        .filter(function (record) {
          return record && typeof record === 'object' && record.metadata && typeof record.metadata === 'object';
        })
        .map(normalizeProject)
        .sort(function (a, b) {
          return timeOf(b.metadata.updatedAt) - timeOf(a.metadata.updatedAt);
        });
    });
  }

  function saveProject(project) {
    project.metadata = Object.assign({}, project.metadata, {
      duration: projectDuration(project),
      updatedAt: new Date().toISOString(),
    });
    return putRecord(project).then(function () {
      activeProjectId = project.metadata.id;
      return project;
    });
  }

  function ensureProject(name) {
    return listStoredProjects().then(function (projects) {
      for (var i = 0; i < projects.length; i++) {
        if (projects[i].metadata.name === name) return projects[i];
      }
      if (projects.length > 0) return projects[0];
      return saveProject(buildDefaultProject(name));
    });
  }

  // The standby project being made: calls that find the store empty at the same time share it.
  var standbyMaking = null;

  function getActiveProject() {
    return listStoredProjects().then(function (projects) {
      if (projects.length === 0) {
        if (!standbyMaking) {
          standbyMaking = ensureProject(STANDBY_PROJECT_NAME).finally(function () {
            standbyMaking = null;
          });
        }
        return standbyMaking.then(function (project) {
          activeProjectId = project.metadata.id;
          return project;
        });
      }
      var active = null;
      for (var i = 0; i < projects.length; i++) {
        if (projects[i].metadata.id === activeProjectId) active = projects[i];
      }
      active = active || projects[0];
      activeProjectId = active.metadata.id;
      return active;
    });
  }

  // ---- answers ----

  function summary(project) {
    return {
      id: project.metadata.id,
      name: project.metadata.name,
      durationSeconds: fromTicks(project.metadata.duration),
      createdAt: isoText(project.metadata.createdAt),
      updatedAt: isoText(project.metadata.updatedAt),
      isCurrent: project.metadata.id === activeProjectId,
      bridgeMode: FALLBACK_MODE,
    };
  }

  function snapshotElement(element, track) {
    var params = element.params || {};
    var out = {
      id: element.id,
      name: element.name || '',
      type: element.type,
      mediaId: element.mediaId || null,
      trackId: track.id,
      trackName: track.name,
      startSeconds: fromTicks(element.startTime),
      durationSeconds: fromTicks(element.duration),
      trimStartSeconds: fromTicks(element.trimStart),
      trimEndSeconds: fromTicks(element.trimEnd),
      muted: Boolean(params.muted),
      volumeDb: isNumber(params.volume) ? params.volume : 0,
      text: isGiven(element.text) ? element.text : null,
    };
    if (element.type === 'video') out.sourceAudioEnabled = element.isSourceAudioEnabled !== false;
    return out;
  }

  function projectToSnapshot(project) {
    var scene = currentScene(project);
    var tracks = (scene && scene.tracks) || { overlay: [], main: emptyTrack('video', 'Main'), audio: [] };
    var main = tracks.main || emptyTrack('video', 'Main');
    var canvas = (project.settings && project.settings.canvasSize) || { width: 1920, height: 1080 };
    function flatten(list) {
      var out = [];
      (list || []).forEach(function (track) {
        elementsOf(track).forEach(function (element) {
          out.push(snapshotElement(element, track));
        });
      });
      return out;
    }
    return {
      project: {
        id: project.metadata.id,
        name: project.metadata.name,
        canvasSize: canvas,
        durationSeconds: fromTicks(project.metadata.duration),
        bridgeMode: FALLBACK_MODE,
      },
      media: mediaListOf(project).map(function (media) {
        return {
          id: media.id,
          name: media.name,
          type: media.type,
          durationSeconds: fromTicks(media.duration),
          width: media.width,
          height: media.height,
          hasAudio: media.hasAudio,
          sizeBytes: isGiven(media.size) ? media.size : isGiven(media.sizeBytes) ? media.sizeBytes : 0,
          sourceType: (media.source && media.source.type) || 'stored',
          source: media.source,
        };
      }),
      timeline: {
        main: elementsOf(main).map(function (element) {
          return snapshotElement(element, main);
        }),
        audio: flatten(tracks.audio),
        overlay: flatten(tracks.overlay),
      },
      warnings: [FALLBACK_SNAPSHOT_WARNING],
    };
  }

  // ---- import ----

  function sourceOf(item) {
    if (item.tauriPath) return { type: 'tauriPath', path: item.tauriPath };
    if (item.localPath) return { type: 'localPath', path: item.localPath };
    if (item.url) return { type: 'url', url: item.url };
    if (item.base64) return { type: 'base64' };
    return { type: 'file' };
  }

  function lastSegment(text) {
    var cut = String(text).split(/[?#]/)[0];
    var parts = cut.split(/[\\/]/).filter(function (part) {
      return part.length > 0;
    });
    return parts.length > 0 ? parts[parts.length - 1] : '';
  }

  function importOne(project, item, idMap) {
    if (!item || typeof item !== 'object') throw new Error('missing media source');
    if (!item.tauriPath && !item.localPath && !item.url && !item.base64 && !item.name) {
      throw new Error('missing media source');
    }
    // The file type comes from the name, else the path; an address counts without its query and
    // fragment (song.mp3?sig=1 is audio).
    var probe = String(item.name || item.tauriPath || item.localPath || withoutQuery(item.url || '')).toLowerCase();
    var type;
    if (item.type === 'video' || item.type === 'audio' || item.type === 'image') type = item.type;
    else if (endsWithAny(probe, AUDIO_ENDINGS)) type = 'audio';
    else if (endsWithAny(probe, IMAGE_ENDINGS)) type = 'image';
    else type = 'video';

    var mimeType = item.mimeType;
    if (!mimeType) {
      for (var i = 0; i < MIME_BY_ENDING.length && !mimeType; i++) {
        if (endsWithAny(probe, [MIME_BY_ENDING[i][0]])) mimeType = MIME_BY_ENDING[i][1];
      }
    }
    if (!mimeType) mimeType = type === 'audio' ? 'audio/mpeg' : type === 'image' ? 'image/jpeg' : 'video/mp4';

    var name = item.name || lastSegment(item.tauriPath || item.localPath || item.url || '') || 'media';
    var source = sourceOf(item);
    var durationSeconds = isNumber(item.durationSeconds) ? item.durationSeconds : isNumber(item.duration) ? item.duration : 0;
    var entry = {
      id: newId(),
      name: name,
      type: type,
      size: isNumber(item.sizeBytes) ? item.sizeBytes : isNumber(item.size) ? item.size : 0,
      lastModified: isNumber(item.lastModified) ? item.lastModified : Date.now(),
      duration: toTicks(durationSeconds),
      hasAudio: isGiven(item.hasAudio) ? Boolean(item.hasAudio) : type === 'video' || type === 'audio',
      source: source,
      mimeType: mimeType,
    };
    if (isNumber(item.width)) entry.width = item.width;
    if (isNumber(item.height)) entry.height = item.height;
    if (isNumber(item.fps)) entry.fps = item.fps;
    project.media.push(entry);

    ['id', 'mediaId', 'assetId', 'tempId'].forEach(function (key) {
      if (isGiven(item[key]) && item[key] !== '') idMap[item[key]] = entry.id;
    });
    return {
      tempId: isGiven(item.id) ? item.id : null,
      mediaId: entry.id,
      name: entry.name,
      type: entry.type,
      durationSeconds: fromTicks(entry.duration),
      width: entry.width,
      height: entry.height,
      hasAudio: entry.hasAudio,
      sizeBytes: entry.size,
      sourceType: source.type,
      source: source,
    };
  }

  function importFallbackMedia(args) {
    var items;
    try {
      items = importItems(args);
    } catch (error) {
      return Promise.reject(error);
    }
    return getActiveProject().then(function (project) {
      if (!Array.isArray(project.media)) project.media = [];
      var idMap = {};
      var imported = [];
      var assets = [];
      var failed = [];
      items.forEach(function (item) {
        try {
          var result = importOne(project, item, idMap);
          imported.push(result);
          assets.push(Object.assign({ externalId: isGiven(item.id) ? item.id : null }, result));
        } catch (error) {
          failed.push({
            tempId: item && isGiven(item.id) ? item.id : null,
            name: (item && item.name) || 'media',
            reason: describeError(error),
            code: 'import_failed',
          });
        }
      });
      return saveProject(project).then(function () {
        return {
          assets: assets,
          idMap: idMap,
          imported: imported,
          failed: failed,
          bridgeMode: FALLBACK_MODE,
          warnings: [FALLBACK_IMPORT_WARNING],
        };
      });
    });
  }

  // ---- timeline ----

  function findMediaLike(project, tracks, mediaId) {
    if (!isGiven(mediaId) || mediaId === '') return null;
    var list = mediaListOf(project);
    for (var i = 0; i < list.length; i++) if (list[i] && list[i].id === mediaId) return list[i];
    var found = null;
    allTracks(tracks).forEach(function (track) {
      elementsOf(track).forEach(function (element) {
        if (!found && element.mediaId === mediaId) {
          found = {
            id: mediaId,
            name: element.name,
            type: element.type === 'audio' ? 'audio' : element.type === 'image' ? 'image' : 'video',
            duration: isGiven(element.sourceDuration) ? element.sourceDuration : element.duration,
            width: element.width,
            height: element.height,
            hasAudio: element.type === 'video',
          };
        }
      });
    });
    return found;
  }

  // Clip members are read as the checks read them: numbers, or strings that read as numbers.
  function buildFallbackElement(clip, media, trackType) {
    if (!media) return null;
    var type = trackType === 'audio' ? 'audio' : media.type === 'image' ? 'image' : 'video';
    var mediaSeconds = fromTicks(media.duration);
    var duration = readableNumber(clip.duration);
    var sourceStartIn = readableNumber(clip.sourceStart);
    var sourceEndIn = readableNumber(clip.sourceEnd);
    var timelineStart = readableNumber(clip.timelineStart);
    var startIn = readableNumber(clip.start);
    var length;
    if (duration !== undefined) length = Math.max(0, duration);
    else if (sourceStartIn !== undefined && sourceEndIn !== undefined) length = Math.max(0, sourceEndIn - sourceStartIn);
    else length = mediaSeconds;
    var sourceStart = sourceStartIn !== undefined ? sourceStartIn : 0;
    var sourceEnd = sourceEndIn !== undefined ? sourceEndIn : sourceStart + length;
    var start = timelineStart !== undefined ? timelineStart : startIn !== undefined ? startIn : 0;
    var element = {
      id: newId(),
      name: media.name || media.id,
      type: type,
      mediaId: media.id,
      duration: toTicks(length),
      startTime: toTicks(start),
      trimStart: toTicks(sourceStart),
      trimEnd: toTicks(Math.max(0, mediaSeconds - sourceEnd)),
      sourceDuration: isNumber(media.duration) && media.duration > 0 ? media.duration : toTicks(length),
      params: {},
    };
    if (type === 'video') {
      element.isSourceAudioEnabled = isGiven(clip.sourceAudioEnabled)
        ? clip.sourceAudioEnabled !== false
        : clip.mutedSourceAudio !== true;
    }
    var volume = isGiven(clip.volumeDb) ? readableNumber(clip.volumeDb) : readableNumber(clip.volume);
    if (volume !== undefined) element.params.volume = volume;
    if (isGiven(clip.muted)) element.params.muted = Boolean(clip.muted);
    return element;
  }

  function byStartTime(a, b) {
    return (isNumber(a.startTime) ? a.startTime : 0) - (isNumber(b.startTime) ? b.startTime : 0);
  }

  function applyFallbackTimeline(args) {
    try {
      args = argumentsObject('applyTimeline', args);
      checkTimelineWrite(args);
    } catch (error) {
      return Promise.reject(error);
    }
    return getActiveProject().then(function (project) {
      var scene = currentScene(project);
      if (!scene) throw new Error('No active scene');
      var tracks = scene.tracks || { overlay: [], main: emptyTrack('video', 'Main Track'), audio: [] };
      tracks = {
        overlay: Array.isArray(tracks.overlay) ? tracks.overlay.slice() : [],
        main: tracks.main ? Object.assign({}, tracks.main, { elements: elementsOf(tracks.main).slice() }) : emptyTrack('video', 'Main Track'),
        audio: (Array.isArray(tracks.audio) ? tracks.audio : []).map(function (track) {
          return Object.assign({}, track, { elements: elementsOf(track).slice() });
        }),
      };

      if (args.canvasSize) {
        var width = Number(args.canvasSize.width);
        var height = Number(args.canvasSize.height);
        var size = {
          width: isFinite(width) && width > 0 ? width : 1920,
          height: isFinite(height) && height > 0 ? height : 1080,
        };
        project.settings = Object.assign({}, project.settings, {
          canvasSize: size,
          canvasSizeMode: 'custom',
          lastCustomCanvasSize: { width: size.width, height: size.height },
        });
      }
      if (args.clearTimeline) {
        tracks = {
          overlay: [],
          main: Object.assign({}, tracks.main, { elements: [], hidden: false, muted: false }),
          audio: [],
        };
      }

      var timeline = args.timeline || {};
      var mainClips = Array.isArray(timeline.main) ? timeline.main : [];
      var audioClips = Array.isArray(timeline.audio) ? timeline.audio : [];
      var missing = [];
      var insertedMain = 0;
      var insertedAudio = 0;

      mainClips.forEach(function (clip) {
        var element = buildFallbackElement(clip || {}, findMediaLike(project, tracks, clip && clip.mediaId), 'video');
        if (element) {
          tracks.main.elements.push(element);
          insertedMain++;
        } else {
          missing.push(clip && clip.mediaId);
        }
      });
      if (audioClips.length > 0 && tracks.audio.length === 0) tracks.audio.push(emptyTrack('audio', 'AI Audio'));
      audioClips.forEach(function (clip) {
        var element = buildFallbackElement(clip || {}, findMediaLike(project, tracks, clip && clip.mediaId), 'audio');
        if (element) {
          tracks.audio[0].elements.push(element);
          insertedAudio++;
        } else {
          missing.push(clip && clip.mediaId);
        }
      });

      if (args.muteAllVideoSourceAudio) {
        tracks.main.elements = tracks.main.elements.map(function (element) {
          return element.type === 'video' ? Object.assign({}, element, { isSourceAudioEnabled: false }) : element;
        });
      }
      tracks.main.elements.sort(byStartTime);
      tracks.audio.forEach(function (track) {
        track.elements.sort(byStartTime);
      });

      project.scenes = project.scenes.map(function (s) {
        return s === scene ? Object.assign({}, s, { tracks: tracks, updatedAt: new Date().toISOString() }) : s;
      });
      return saveProject(project).then(function (saved) {
        var seen = {};
        var missingMediaIds = [];
        missing.forEach(function (id) {
          if (isGiven(id) && id !== '' && !seen[id]) {
            seen[id] = true;
            missingMediaIds.push(id);
          }
        });
        return {
          insertedMainCount: insertedMain,
          insertedAudioCount: insertedAudio,
          missingMediaIds: missingMediaIds,
          bridgeMode: FALLBACK_MODE,
          project: projectToSnapshot(saved),
        };
      });
    });
  }

  function applyFallbackProject(args) {
    try {
      args = argumentsObject('applyProject', args);
      if (isGiven(args.media) && !Array.isArray(args.media)) {
        throw inputError('applyProject media must be a list of media items (got ' + shownValue(args.media) + ')');
      }
      checkTimelineWrite(args);
    } catch (error) {
      return Promise.reject(error);
    }
    return importFallbackMedia({ media: Array.isArray(args.media) ? args.media : [] }).then(function (media) {
      var timelineArgs = Object.assign({}, args);
      if (args.timeline) {
        var remap = function (clips) {
          return (Array.isArray(clips) ? clips : []).map(function (clip) {
            clip = clip || {};
            var key = isGiven(clip.mediaId) ? clip.mediaId : isGiven(clip.assetId) ? clip.assetId : isGiven(clip.id) ? clip.id : clip.tempId;
            var mapped = isGiven(key) && Object.prototype.hasOwnProperty.call(media.idMap, key) ? media.idMap[key] : key;
            return Object.assign({}, clip, { mediaId: mapped });
          });
        };
        timelineArgs.timeline = { main: remap(args.timeline.main), audio: remap(args.timeline.audio) };
      }
      return applyFallbackTimeline(timelineArgs).then(function (timeline) {
        return {
          media: media,
          timeline: timeline,
          captionTrackId: null,
          bridgeMode: FALLBACK_MODE,
          project: timeline.project,
        };
      });
    });
  }

  // Structural validation: every media id used on the main, overlay and audio tracks must be held by the
  // project's media, i.e. its own media list or the editor's media records for the project.
  function validateFallbackProject() {
    return getActiveProject().then(function (project) {
      var snapshot = projectToSnapshot(project);
      return readEditorMediaIds(project.metadata.id)
        .catch(function () {
          return [];
        })
        .then(function (editorIds) {
          var held = {};
          mediaListOf(project).forEach(function (media) {
            if (media && isGiven(media.id)) held[media.id] = true;
          });
          (editorIds || []).forEach(function (id) {
            held[id] = true;
          });
          var missing = [];
          snapshot.timeline.main.concat(snapshot.timeline.overlay || [], snapshot.timeline.audio).forEach(function (element) {
            var id = element.mediaId;
            if (isGiven(id) && id !== '' && !held[id] && missing.indexOf(id) < 0) missing.push(id);
          });
          return {
            ok: missing.length === 0,
            errors: missing.length === 0 ? [] : ['Missing media IDs: ' + missing.join(', ')],
            warnings: ['fallback_indexeddb validation is structural only'],
            bridgeMode: FALLBACK_MODE,
            project: snapshot,
          };
        });
    });
  }

  // ---- the object ----

  var bridge = {
    version: 'fallback-indexeddb',
    getCapabilities: function () {
      return {
        version: 'fallback-indexeddb',
        bridgeMode: FALLBACK_MODE,
        methods: fallbackRows('serves').map(function (row) {
          return row.name;
        }),
        features: {
          timeline: true,
          effects: false,
          subtitles: false,
          export: false,
          localMedia: true,
          fallbackProjectReads: true,
          fallbackMediaImport: true,
          fallbackTimelineApply: true,
        },
      };
    },
    listProjects: tracked(function () {
      return listStoredProjects().then(function (projects) {
        return projects.map(summary);
      });
    }),
    getCurrentProject: tracked(function () {
      return getActiveProject().then(summary);
    }),
    getProjectSnapshot: tracked(function () {
      return getActiveProject().then(projectToSnapshot);
    }),
    createProject: tracked(function (args) {
      var name = (args && args.name) || STANDBY_PROJECT_NAME;
      return saveProject(buildDefaultProject(name)).then(summary);
    }),
    openProject: tracked(function (args) {
      var id = args && args.id;
      return listStoredProjects().then(function (projects) {
        for (var i = 0; i < projects.length; i++) {
          if (projects[i].metadata.id === id) {
            activeProjectId = id;
            return summary(projects[i]);
          }
        }
        throw inputError('Project not found: ' + id, 'project_not_found');
      });
    }),
    validateProject: tracked(validateFallbackProject),
    importMedia: tracked(importFallbackMedia),
    applyTimeline: tracked(applyFallbackTimeline),
    applyProject: tracked(applyFallbackProject),
    // For the engine: counts one call as in flight from its projectId check to the end of its method,
    // so that a hand-over begun in between waits for it. Returns the release function (calling it
    // again does nothing), or null once the hand-over has begun, unless `afterHandOver` says that the
    // editor's bridge did not come and the fallback is to serve anyway.
    hold: function (afterHandOver) {
      if (handedOver && !afterHandOver) return null;
      inFlight += 1;
      var released = false;
      return function () {
        if (released) return;
        released = true;
        settleOne();
      };
    },
    // For the page's registration, not for agents: from now on the engine holds project calls for
    // the editor's bridge; the promise resolves, once the calls already running on this bridge have
    // ended, with the project this bridge made current (null when it never chose one), which the
    // editor opens so that an agent's project stays current across the take-over.
    handOver: function () {
      handedOver = true;
      return new Promise(function (resolve) {
        if (inFlight === 0) resolve();
        else idleWaiters.push(resolve);
      }).then(function () {
        return activeProjectId;
      });
    },
    isHandedOver: function () {
      return handedOver;
    },
    getMorviCloudSession: function () {
      return Promise.resolve(null);
    },
    player: {
      play: function () {},
      pause: function () {},
      seek: function () {},
      getState: function () {
        return { playing: false, timeSeconds: 0, bridgeMode: FALLBACK_MODE };
      },
    },
    localMedia: {
      isAvailable: function () {
        return true;
      },
      desktopInfo: function () {
        return invoke('desktop_info');
      },
    },
  };
  fallbackRows('refuses').forEach(function (row) {
    var path = row.name.split('.');
    var owner = path.length === 1 ? bridge : bridge[path[0]];
    owner[path[path.length - 1]] = function () {
      return Promise.reject(fallbackRequiresFullBridge(row.name));
    };
  });
  return bridge;
}

// Installs the fallback on the window when the page has published no bridge of its own.
// Opens the project store once and closes it again, so that on a fresh profile the database is
// made while the page's scripts are still loading rather than when the editor first lists its
// projects. A failure here is left to the first real use, which reports it.
function warmProjectStore(win) {
  var idb = win.indexedDB;
  if (!idb) return;
  try {
    var request = idb.open(PROJECTS_DB, 1);
    request.onupgradeneeded = function () {
      var db = request.result;
      if (!db.objectStoreNames.contains(PROJECTS_STORE)) db.createObjectStore(PROJECTS_STORE, { keyPath: 'id' });
    };
    request.onsuccess = function () {
      request.result.close();
    };
    request.onerror = function (event) {
      if (event && typeof event.preventDefault === 'function') event.preventDefault();
    };
  } catch (error) {
    // Left to the first real use.
  }
}

function ensureFallbackBridge(win, invoke) {
  if (win.zentuAI) return null;
  warmProjectStore(win);
  var bridge = createIndexedDbFallbackBridge(win, invoke);
  win.zentuAI = bridge;
  win.vistrelAI = bridge;
  win.zentuAIReady = Promise.resolve(bridge);
  win.__ZENTU_AI_BRIDGE_STATUS__ = 'fallback_indexeddb_ready';
  win.__ZENTU_AI_BRIDGE_ERROR__ = null;
  return bridge;
}
