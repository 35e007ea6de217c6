#pragma once
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/bridge_call.h"
#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "media/media_roots.h"

namespace zentu::mcp {

// Shared by every connection: three shared references, copied (not deep-copied) into each.
// Each connection sets two more in its copy: `calls`, the bridge calls it has in flight (cancelled
// when it goes away), and `progress`, which starts progress notifications for a tool call that
// came with a progress token; they stop when the returned handle is dropped.
using ProgressStarter = std::function<std::shared_ptr<void>(nlohmann::json token)>;

struct McpState {
  AppHandlePtr app;
  bridge::SharedBridgeQueue bridge;
  media::MediaRootsPtr media_roots;
  bridge::CallGroupPtr calls;
  ProgressStarter progress;
};

}  // namespace zentu::mcp
