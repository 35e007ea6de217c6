#pragma once
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/bridge_call.h"
#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "export/answer_folders.h"
#include "media/media_roots.h"

namespace zentu::mcp {

// Shared by every connection: three shared references, copied (not deep-copied) into each.
// Each connection sets three more in its copy: `calls`, the bridge calls it has in flight (cancelled
// when it goes away); `progress`, which starts progress notifications for a tool call that came
// with a progress token (they stop when the returned handle is dropped); and `answer_folders`, the
// folders of the images its answers name, removed once the connection and its calls are gone.
using ProgressStarter = std::function<std::shared_ptr<void>(nlohmann::json token)>;

struct McpState {
  AppHandlePtr app;
  bridge::SharedBridgeQueue bridge;
  media::MediaRootsPtr media_roots;
  bridge::CallGroupPtr calls;
  ProgressStarter progress;
  std::shared_ptr<exporting::AnswerFolders> answer_folders;
};

}  // namespace zentu::mcp
