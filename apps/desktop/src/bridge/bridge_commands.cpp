/*
 * Serves the page's side of the bridge: the commands it sends, the events of its web view and the
 * script put into it. A take command hands queued calls to the injected client, and a later result
 * command resolves each call by its id. Status and restore commands read or update the same queue,
 * which the handlers share. Web view events tell that queue when a document loads or its process
 * ends. The injector evaluates the engine script after each finished load, with one delayed
 * attempt if no load has been counted by then.
 */
#include "bridge/bridge_commands.h"

#include <exception>
#include <expected>
#include <iostream>
#include <optional>
#include <string>

#include <boost/asio/post.hpp>

#include "common/blocking_pool.h"
#include "common/json_weight.h"

namespace zentu::bridge {

using nlohmann::json;

namespace {

std::string invalid_argument(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(detail);
}

// The command's optional string argument `key`: none when absent or null, the invalid-argument text
// when it is anything but a string.
std::expected<std::optional<std::string>, std::string> optional_string_argument(std::string_view command,
                                                                                const json& args,
                                                                                std::string_view key) {
  // On a JSON value that is not an object, find returns end(), so such args count as having no
  // keys instead of throwing.
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(invalid_argument(command, key, "expected a string"));
  return it->get<std::string>();
}

// Runs a handler body and turns anything it throws into the command's error text.
template <typename Body>
void guarded(const CommandReply& reply, Body&& body) {
  // The body runs to its end inside this call, so it may capture the reply by reference; work that
  // outlives it needs its own copy. A body should reply last, because a throw after a reply would
  // send a second one.
  try {
    body();
  } catch (const std::exception& error) {
    std::cerr << "[bridge] command failed: " << error.what() << std::endl;
    reply(std::unexpected(std::string(error.what())));
  }
}

// Checks limit, client and document before it touches the queue, so a refused command takes no
// call out of it.
void take_pending_calls(const SharedBridgeQueue& queue, const CommandCall& call, const CommandReply& reply) {
  static constexpr std::string_view name = "bridge_take_pending_calls";
  const json& args = call.args;
  std::uint64_t limit = 1;
  if (auto it = args.find("limit"); it != args.end() && !it->is_null()) {
    // A non-negative integer may be stored as signed or unsigned, depending on how the JSON was
    // built. So 5 passes in either form, while -1, 2.0 and "5" are refused.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
      reply(std::unexpected(invalid_argument(name, "limit", "expected an unsigned integer")));
      return;
    }
    limit = it->get<std::uint64_t>();
  }
  auto client = optional_string_argument(name, args, "client");
  if (!client) {
    reply(std::unexpected(std::move(client.error())));
    return;
  }
  // Only the injected engine receives calls; any other poller gets nothing and touches nothing.
  if (!*client || **client != kInjectedClientId) {
    // An absent or null client ends here too. The reply is an empty list and not an error, and any
    // frontendStatus sent along is dropped.
    reply(json::array());
    return;
  }
  auto document = optional_string_argument(name, args, "document");
  if (!document) {
    reply(std::unexpected(std::move(document.error())));
    return;
  }
  // Stays empty for an absent or null frontendStatus, so the queue can tell "no status sent" from
  // a status.
  std::optional<json> status;
  if (auto it = args.find("frontendStatus"); it != args.end() && !it->is_null()) status = *it;
  std::vector<BridgeCallPayload> taken = queue->take(limit, std::move(status), document->value_or(""));
  // The payloads as the page reads them, {args, call_id, caller, method}, their arguments moved in.
  json out = json::array();
  for (auto& payload : taken) {
    json item = json::object();
    item["args"] = std::move(payload.args);
    item["call_id"] = std::move(payload.call_id);
    item["caller"] = std::move(payload.caller);
    item["method"] = std::move(payload.method);
    out.push_back(std::move(item));
  }
  // This runs on the GTK main thread: arguments of many values (megabytes) are written into the
  // reply, and dropped, on the blocking pool.
  if (!is_heavy_json(out)) return reply(std::move(out));
  // The lambda owns the payloads and a copy of the reply, as this function returns before it runs.
  // It is mutable because a const `out` would be copied by std::move, not moved.
  boost::asio::post(blocking_pool(), [reply, out = std::move(out)]() mutable { reply(std::move(out)); });
}

void post_result(const SharedBridgeQueue& queue, const CommandCall& call, const CommandReply& reply) {
  static constexpr std::string_view name = "bridge_result";
  const json& args = call.args;
  auto call_id = args.find("callId");
  if (call_id == args.end()) {
    reply(std::unexpected(invalid_argument(name, "callId", "missing required key callId")));
    return;
  }
  if (!call_id->is_string()) {
    reply(std::unexpected(invalid_argument(name, "callId", "expected a string")));
    return;
  }
  // Only the key's presence is checked: a null result is passed on as an answer like any other
  // value.
  auto result = args.find("result");
  if (result == args.end()) {
    reply(std::unexpected(invalid_argument(name, "result", "missing required key result")));
    return;
  }
  const std::string id = call_id->get<std::string>();
  // An id that the queue does not resolve is only logged; the page still gets its null reply, not
  // an error.
  if (!queue->resolve(id, *result))
    std::cerr << "[bridge_result] 警告: 未找到等待中的调用 callId=" << id << std::endl;
  reply(json(nullptr));
}

void frontend_status(const SharedBridgeQueue& queue, const CommandCall& call, const CommandReply& reply) {
  auto status = call.args.find("status");
  if (status == call.args.end()) {
    reply(std::unexpected(invalid_argument("bridge_frontend_status", "status", "missing required key status")));
    return;
  }
  // A null status is passed on as it is, unlike the take command's frontendStatus, where null
  // counts as absent.
  update_bridge_frontend_status(queue, *status);
  reply(json(nullptr));
}

}  // namespace

void register_bridge_commands(PageCommandRegistry& registry, SharedBridgeQueue queue) {
  registry.add("bridge_take_pending_calls", [queue](const CommandCall& call, CommandReply reply) {
    guarded(reply, [&] { take_pending_calls(queue, call, reply); });
  });
  registry.add("bridge_result", [queue](const CommandCall& call, CommandReply reply) {
    guarded(reply, [&] { post_result(queue, call, reply); });
  });
  registry.add("bridge_status", [queue](const CommandCall&, CommandReply reply) {
    guarded(reply, [&] { reply(to_json_value(bridge_status_snapshot(queue))); });
  });
  registry.add("bridge_frontend_status", [queue](const CommandCall& call, CommandReply reply) {
    guarded(reply, [&] { frontend_status(queue, call, reply); });
  });
  registry.add("bridge_restore_project", [queue](const CommandCall&, CommandReply reply) {
    guarded(reply, [&] {
      PageRestore restore = queue->restore_project();
      // Both keys are in every reply; projectId is null when there is no project to restore.
      reply(json{{"afterCrash", restore.after_crash},
                 {"projectId", restore.project_id ? json(*restore.project_id) : json(nullptr)}});
    });
  });
  registry.add("bridge_crash_told", [queue](const CommandCall&, CommandReply reply) {
    guarded(reply, [&] {
      queue->crash_told();
      reply(json(nullptr));
    });
  });
}

void watch_page_documents(const WebViewHandlePtr& view, SharedBridgeQueue queue) {
  // This listener copies the queue handle and the next one moves it, so their order matters:
  // swapped, this one would capture a moved-from handle.
  view->add_reload_delay_listener([queue](std::chrono::milliseconds delay) { queue->page_reload_delayed(delay); });
  view->add_page_event_listener([queue = std::move(queue)](PageEvent event) {
    switch (event) {
      case PageEvent::load_started:
        return queue->page_load_started();
      case PageEvent::load_committed:
        return queue->page_load_committed();
      case PageEvent::process_crashed:
        return queue->web_process_ended(PageEnd::crashed);
      case PageEvent::process_exceeded_memory:
        return queue->web_process_ended(PageEnd::exceeded_memory_limit);
      case PageEvent::process_terminated:
        return queue->web_process_ended(PageEnd::terminated);
    }
  });
}

// ---- engine injection ----

BridgeEngineInjector::BridgeEngineInjector(WebViewHandlePtr view, std::string script,
                                           std::chrono::milliseconds fallback_delay)
    : state_(std::make_shared<State>()) {
  auto shared_script = std::make_shared<const std::string>(std::move(script));
  // The view keeps the listener, so a strong handle to the view inside it would keep the view
  // alive. The weak state makes the listener do nothing once the injector is gone.
  std::weak_ptr<WebViewHandle> weak_view = view;
  std::weak_ptr<State> weak_state = state_;

  // Each finished load brings a new document without an engine.
  view->add_load_finished_listener([weak_view, weak_state, shared_script] {
    auto state = weak_state.lock();
    auto target = weak_view.lock();
    if (!state || !target) return;
    // Counted before the script is evaluated, so the fallback thread sees this load as handled
    // even while the evaluation is under way.
    state->evaluations.fetch_add(1);
    target->evaluate_script(*shared_script);
  });

  // The fallback runs at most once. With a delay of 3000 ms, a load finished after 1000 ms leaves
  // it nothing to do; with none counted by 3000 ms it evaluates the script itself. Loads that
  // finish later still go through the listener.
  thread_ = std::thread([state = state_, weak_view, shared_script, fallback_delay] {
    // An exception that left the thread's function would end the whole program through
    // std::terminate.
    try {
      {
        std::unique_lock lock(state->mutex);
        // True means the injector is being destroyed, so the thread leaves without evaluating. The
        // predicate also covers spurious wake-ups and a stop set before the wait began.
        if (state->wake.wait_for(lock, fallback_delay, [&] { return state->stopping; })) return;
      }
      if (state->evaluations.load() > 0) return;
      if (auto target = weak_view.lock()) {
        state->evaluations.fetch_add(1);
        target->evaluate_script(*shared_script);
      }
    } catch (const std::exception& error) {
      std::cerr << "[bridge] engine injection failed: " << error.what() << std::endl;
    }
  });
}

BridgeEngineInjector::~BridgeEngineInjector() {
  {
    // Set under the mutex, so the change cannot fall between the thread's check of the predicate
    // and its sleep, where the notification would be lost.
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // Waits for an evaluation already begun on the thread; destroying a std::thread that is still
  // joinable would terminate the program.
  if (thread_.joinable()) thread_.join();
}

// The caller must keep the returned pointer for as long as pages should get the engine: dropping
// it stops the fallback and turns the load listener into a no-op.
BridgeEngineInjectorPtr start_bridge_engine_injector(WebViewHandlePtr view, std::chrono::milliseconds fallback_delay) {
  return std::make_unique<BridgeEngineInjector>(std::move(view), std::string(bridge_engine_script()), fallback_delay);
}

}  // namespace zentu::bridge
