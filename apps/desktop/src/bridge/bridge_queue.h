#pragma once
// The one queue of bridge calls from native callers to the page. (Being built out: see bridge/.)
#include <memory>
#include <mutex>

namespace zentu::bridge {

class BridgeCallManager {};

struct BridgeQueue {
  std::mutex mutex;
  BridgeCallManager manager;
};

using SharedBridgeQueue = std::shared_ptr<BridgeQueue>;

inline SharedBridgeQueue make_bridge_queue() { return std::make_shared<BridgeQueue>(); }

// The shell's shared-state record for the queue.
struct SharedBridgeState {
  SharedBridgeQueue queue;
};

}  // namespace zentu::bridge
