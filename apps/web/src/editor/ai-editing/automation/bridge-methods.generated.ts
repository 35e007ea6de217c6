// Generated from apps/desktop/src/bridge/bridge_methods.json by scripts/gen-bridge-methods.mjs. Do not edit.

/** Every bridge method an agent can call, in the order of the capabilities answer. */
export const BRIDGE_METHOD_NAMES = [
  'getCapabilities',
  'getProjectSnapshot',
  'createProject',
  'listProjects',
  'getCurrentProject',
  'openProject',
  'validateProject',
  'importMedia',
  'applyTimeline',
  'applyProject',
  'applyBgm',
  'applyAudioMix',
  'applyTransitions',
  'exportProject',
  'muteAllVideoSourceAudio',
  'setAllVideoSourceAudio',
  'replaceCaptionsFromNativeAudio',
  'importSrt',
  'loginMorviCloud',
  'getMorviCloudSession',
  'uploadMediaToMorviCloud',
  'requestCloudVideoAdvice',
  'auditNarrationAssets',
  'runAiEditingWorkflow',
  'reviewAiEditingCut',
  'player.play',
  'player.pause',
  'player.seek',
  'player.getState',
  'localMedia.pickFolder',
  'localMedia.listFolder',
  'localMedia.authorizeFolder',
  'localMedia.getAuthorizedRoots',
  'localMedia.revokeRoots',
  'localMedia.readFile',
  'localMedia.isAvailable',
  'localMedia.desktopInfo',
] as const;

/** The name of a bridge method. */
export type BridgeMethodName = (typeof BRIDGE_METHOD_NAMES)[number];

/** One row of the table as the page reads it (the defaults filled in). */
export interface BridgeMethodRow {
  name: BridgeMethodName;
  args: 'none' | 'object' | 'path' | 'seconds';
  answer: 'result' | 'ok' | 'engine';
  access: 'read' | 'write';
  project: 'current' | 'choose' | null;
  front: 'storage' | 'editor';
  fallback: 'serves' | 'answers' | 'refuses';
  readyMs: number;
  /** How long the engine lets the method run before it answers the call as timed out. */
  callMs: number;
  holdMs: number;
  /** Seconds an MCP tool (or the desktop's workflow) waits for the call. */
  nativeWait: number;
  /** Seconds the method's own HTTP route waits for it; null when it has no route. */
  routeWait: number | null;
}

/** The rows of the table, in its order. */
export const BRIDGE_METHODS: readonly BridgeMethodRow[] = [
  {"name":"getCapabilities","args":"none","answer":"engine","access":"read","project":null,"front":"editor","fallback":"serves","readyMs":12000,"callMs":30000,"holdMs":10000,"nativeWait":30,"routeWait":null},
  {"name":"getProjectSnapshot","args":"none","answer":"result","access":"read","project":"current","front":"editor","fallback":"serves","readyMs":7000,"callMs":25000,"holdMs":10000,"nativeWait":10,"routeWait":10},
  {"name":"createProject","args":"object","answer":"result","access":"write","project":"choose","front":"editor","fallback":"serves","readyMs":12000,"callMs":25000,"holdMs":10000,"nativeWait":20,"routeWait":20},
  {"name":"listProjects","args":"none","answer":"result","access":"read","project":"choose","front":"storage","fallback":"serves","readyMs":7000,"callMs":25000,"holdMs":10000,"nativeWait":10,"routeWait":10},
  {"name":"getCurrentProject","args":"none","answer":"result","access":"read","project":"current","front":"editor","fallback":"serves","readyMs":7000,"callMs":25000,"holdMs":10000,"nativeWait":10,"routeWait":10},
  {"name":"openProject","args":"object","answer":"result","access":"write","project":"choose","front":"editor","fallback":"serves","readyMs":12000,"callMs":25000,"holdMs":10000,"nativeWait":20,"routeWait":20},
  {"name":"validateProject","args":"none","answer":"result","access":"read","project":"current","front":"editor","fallback":"serves","readyMs":7000,"callMs":25000,"holdMs":10000,"nativeWait":10,"routeWait":10},
  {"name":"importMedia","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"serves","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":120,"routeWait":120},
  {"name":"applyTimeline","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"serves","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":120,"routeWait":120},
  {"name":"applyProject","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"serves","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":120,"routeWait":120},
  {"name":"applyBgm","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":180000,"holdMs":10000,"nativeWait":180,"routeWait":180},
  {"name":"applyAudioMix","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":120,"routeWait":120},
  {"name":"applyTransitions","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":30,"routeWait":120},
  {"name":"exportProject","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":300000,"holdMs":10000,"nativeWait":300,"routeWait":300},
  {"name":"muteAllVideoSourceAudio","args":"none","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":30,"routeWait":120},
  {"name":"setAllVideoSourceAudio","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":30,"routeWait":120},
  {"name":"replaceCaptionsFromNativeAudio","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":300000,"holdMs":10000,"nativeWait":300,"routeWait":null},
  {"name":"importSrt","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":30,"routeWait":120},
  {"name":"loginMorviCloud","args":"object","answer":"result","access":"write","project":null,"front":"editor","fallback":"refuses","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":30,"routeWait":null},
  {"name":"getMorviCloudSession","args":"none","answer":"result","access":"read","project":null,"front":"editor","fallback":"answers","readyMs":12000,"callMs":30000,"holdMs":10000,"nativeWait":30,"routeWait":null},
  {"name":"uploadMediaToMorviCloud","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":120,"routeWait":null},
  {"name":"requestCloudVideoAdvice","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":120,"routeWait":null},
  {"name":"auditNarrationAssets","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":300000,"holdMs":10000,"nativeWait":300,"routeWait":300},
  {"name":"runAiEditingWorkflow","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":900000,"holdMs":10000,"nativeWait":900,"routeWait":900},
  {"name":"reviewAiEditingCut","args":"object","answer":"result","access":"write","project":"current","front":"editor","fallback":"refuses","readyMs":12000,"callMs":300000,"holdMs":10000,"nativeWait":300,"routeWait":300},
  {"name":"player.play","args":"none","answer":"ok","access":"write","project":null,"front":"editor","fallback":"answers","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":30,"routeWait":120},
  {"name":"player.pause","args":"none","answer":"ok","access":"write","project":null,"front":"editor","fallback":"answers","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":30,"routeWait":120},
  {"name":"player.seek","args":"seconds","answer":"ok","access":"write","project":null,"front":"editor","fallback":"answers","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":30,"routeWait":120},
  {"name":"player.getState","args":"none","answer":"result","access":"read","project":null,"front":"editor","fallback":"answers","readyMs":12000,"callMs":120000,"holdMs":10000,"nativeWait":30,"routeWait":120},
  {"name":"localMedia.pickFolder","args":"none","answer":"result","access":"write","project":null,"front":"editor","fallback":"refuses","readyMs":12000,"callMs":30000,"holdMs":10000,"nativeWait":30,"routeWait":null},
  {"name":"localMedia.listFolder","args":"path","answer":"result","access":"read","project":null,"front":"editor","fallback":"refuses","readyMs":12000,"callMs":30000,"holdMs":10000,"nativeWait":30,"routeWait":null},
  {"name":"localMedia.authorizeFolder","args":"path","answer":"result","access":"write","project":null,"front":"editor","fallback":"refuses","readyMs":12000,"callMs":30000,"holdMs":10000,"nativeWait":30,"routeWait":null},
  {"name":"localMedia.getAuthorizedRoots","args":"none","answer":"result","access":"read","project":null,"front":"editor","fallback":"refuses","readyMs":12000,"callMs":30000,"holdMs":10000,"nativeWait":30,"routeWait":null},
  {"name":"localMedia.revokeRoots","args":"none","answer":"result","access":"write","project":null,"front":"editor","fallback":"refuses","readyMs":12000,"callMs":30000,"holdMs":10000,"nativeWait":30,"routeWait":null},
  {"name":"localMedia.readFile","args":"path","answer":"result","access":"read","project":null,"front":"editor","fallback":"refuses","readyMs":12000,"callMs":30000,"holdMs":10000,"nativeWait":30,"routeWait":null},
  {"name":"localMedia.isAvailable","args":"none","answer":"result","access":"read","project":null,"front":"editor","fallback":"answers","readyMs":12000,"callMs":30000,"holdMs":10000,"nativeWait":30,"routeWait":null},
  {"name":"localMedia.desktopInfo","args":"none","answer":"result","access":"read","project":null,"front":"editor","fallback":"answers","readyMs":12000,"callMs":30000,"holdMs":10000,"nativeWait":30,"routeWait":null},
];

/** The methods whose arguments are one record of named arguments (the table's args "object"). */
export type BridgeRecordArgsMethodName = 'createProject' | 'openProject' | 'importMedia' | 'applyTimeline' | 'applyProject' | 'applyBgm' | 'applyAudioMix' | 'applyTransitions' | 'exportProject' | 'setAllVideoSourceAudio' | 'replaceCaptionsFromNativeAudio' | 'importSrt' | 'loginMorviCloud' | 'uploadMediaToMorviCloud' | 'requestCloudVideoAdvice' | 'auditNarrationAssets' | 'runAiEditingWorkflow' | 'reviewAiEditingCut';

/** The top-level members of the page's bridge object: top-level methods, namespaces and page members. */
export type BridgeTopMemberName = 'getCapabilities' | 'getProjectSnapshot' | 'createProject' | 'listProjects' | 'getCurrentProject' | 'openProject' | 'validateProject' | 'importMedia' | 'applyTimeline' | 'applyProject' | 'applyBgm' | 'applyAudioMix' | 'applyTransitions' | 'exportProject' | 'muteAllVideoSourceAudio' | 'setAllVideoSourceAudio' | 'replaceCaptionsFromNativeAudio' | 'importSrt' | 'loginMorviCloud' | 'getMorviCloudSession' | 'uploadMediaToMorviCloud' | 'requestCloudVideoAdvice' | 'auditNarrationAssets' | 'runAiEditingWorkflow' | 'reviewAiEditingCut' | 'player' | 'localMedia' | 'version' | 'on' | 'callProgress' | 'noteArrival';

/** Members of the page's bridge object that agents do not reach. */
export const BRIDGE_PAGE_MEMBERS = ["version","on","callProgress","noteArrival","player.onUpdate","player.onSeek","player.onEnded","player.subscribe","player.on","localMedia.toImportMedia"] as const;

/** How long a call waits for the editor's own bridge when it is not there yet (the table's default). */
export const BRIDGE_HOLD_MS = 10000;

/**
 * The most items a list in agents' arguments may hold, by the list's member name (`otherLists` for
 * any other list), the most captions and clips that may overlap at one moment (counting those already
 * on their tracks), the most clips one call may lay by looping one source, and the longest project name.
 */
export const BRIDGE_INPUT_BOUNDS = {
  "lists": {
    "assetSummaries": 500,
    "audio": 10000,
    "captions": 10000,
    "elementIds": 10000,
    "frames": 64,
    "main": 10000,
    "media": 500,
    "mediaIds": 500,
    "mediaTypes": 8,
    "pairs": 10000,
    "previewFrames": 64,
    "stillSpans": 10000,
    "transcriptOverrides": 500,
    "updates": 1000
  },
  "otherLists": 10000,
  "stacked": {
    "captions": 8,
    "clips": 8
  },
  "loopedClips": 10000,
  "projectName": 100
} as const;
