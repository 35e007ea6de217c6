#pragma once
// The page commands through which the page's engine reaches the bridge queue, and the injection
// of the engine script into the main web view.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "bridge/bridge_queue.h"
#include "common/page_commands.h"
#include "common/web_view.h"

namespace zentu::bridge {

// The only client id that receives calls from bridge_take_pending_calls.
inline constexpr std::string_view kInjectedClientId = "desktop_injected";

// Registers bridge_take_pending_calls, bridge_result, bridge_status, bridge_frontend_status and
// bridge_restore_project (answers {"projectId": the project the page reopens after a crash, or null;
// "afterCrash": true from the end of the web process until a page has told the person so}) and
// bridge_crash_told (the page has told the person: later pages are not told they follow a crash).
void register_bridge_commands(PageCommandRegistry& registry, SharedBridgeQueue queue);

// Tells the queue of the main view's documents: loads that begin and commit, and an ended web
// process, so that the calls a gone document had taken fail at once.
void watch_page_documents(const WebViewHandlePtr& view, SharedBridgeQueue queue);

// The engine script embedded in the program at build time (engine/*.js).
std::string_view bridge_engine_script();

// Evaluates the engine script in the main web view after every finished main-frame load (the
// script itself keeps one engine per document). Should no load have finished by the fallback
// delay (a page stuck loading a resource), it evaluates once then, into whatever is shown.
class BridgeEngineInjector {
public:
  BridgeEngineInjector(WebViewHandlePtr view, std::string script, std::chrono::milliseconds fallback_delay);
  ~BridgeEngineInjector();  // stops the fallback wait early and joins its thread
  BridgeEngineInjector(const BridgeEngineInjector&) = delete;
  BridgeEngineInjector& operator=(const BridgeEngineInjector&) = delete;

  // How many evaluations were requested so far.
  int evaluations() const { return state_->evaluations.load(); }

private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::atomic<int> evaluations{0};
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

using BridgeEngineInjectorPtr = std::unique_ptr<BridgeEngineInjector>;

// Starts the injector with the embedded engine script.
BridgeEngineInjectorPtr start_bridge_engine_injector(
    WebViewHandlePtr view, std::chrono::milliseconds fallback_delay = std::chrono::seconds(5));

}  // namespace zentu::bridge
