#pragma once
// The state every route handler gets its own copy of: the shell's handle and the two shared
// objects. Copies are cheap and never copy the objects behind the pointers.
#include <chrono>

#include "bridge/bridge_call.h"
#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "media/media_roots.h"

namespace zentu::http {

struct AppState {
  AppHandlePtr app_handle;
  bridge::SharedBridgeQueue bridge_queue;
  media::MediaRootsPtr media_roots;
  // The length of one second of a bridge time-out. Only tests shorten it; the seconds named in
  // answers stay the route's own.
  std::chrono::milliseconds time_unit{1000};
  // Set per request by routes whose work the page should stop when the client hangs up.
  bridge::CallGroupPtr calls;
};

}  // namespace zentu::http
