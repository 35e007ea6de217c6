#pragma once
// The state every route handler gets its own copy of: the shell's handle and the two shared
// objects. Copies are cheap and never copy the objects behind the pointers.
#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "media/media_roots.h"

namespace zentu::http {

struct AppState {
  AppHandlePtr app_handle;
  bridge::SharedBridgeQueue bridge_queue;
  media::MediaRootsPtr media_roots;
};

}  // namespace zentu::http
