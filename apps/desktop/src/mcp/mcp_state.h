#pragma once
#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "media/media_roots.h"

namespace zentu::mcp {

// Shared by every connection: three shared references, copied (not deep-copied) into each.
struct McpState {
  AppHandlePtr app;
  bridge::SharedBridgeQueue bridge;
  media::MediaRootsPtr media_roots;
};

}  // namespace zentu::mcp
