#include "bridge/bridge_call.h"

#include <exception>
#include <iostream>
#include <mutex>
#include <utility>

#include "bridge/bridge_protocol.h"
#include "common/blocking_pool.h"
#include "common/json_weight.h"

namespace zentu::bridge {

using nlohmann::json;

std::uint64_t bridge_call_timeout_seconds(std::string_view method) { return bridge_native_wait_seconds(method); }

BridgeWaitLimit bridge_call_wait_limit(std::string_view method) {
  const std::uint64_t seconds = bridge_call_timeout_seconds(method);
  return BridgeWaitLimit{std::chrono::seconds(seconds), seconds};
}

std::string bridge_timeout_text(std::uint64_t seconds) {
  return "Bridge 调用超时（" + std::to_string(seconds) + "秒）";
}

std::string describe_bridge_value(const json& value) {
  if (value.is_object()) {
    auto message = value.find("message");
    if (message != value.end() && message->is_string()) return message->get<std::string>();
  }
  if (value.is_string()) return value.get<std::string>();
  try {
    return value.dump();
  } catch (const std::exception&) {
    return "Bridge 调用失败";
  }
}

std::optional<std::string> bridge_error_message(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  if (auto is_error = answer.find("isError"); is_error != answer.end() && *is_error == true)
    return describe_bridge_value(answer);
  auto error = answer.find("error");
  if (error == answer.end() || error->is_null() || *error == false) return std::nullopt;
  if (*error == true) return describe_bridge_value(answer);
  return describe_bridge_value(*error);
}

std::optional<unsigned> bridge_refusal_http_status(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto code = answer.find("code");
  if (code == answer.end() || !code->is_string()) return std::nullopt;
  static constexpr std::pair<std::string_view, unsigned> kRefusals[] = {
      {"invalid_argument", 400},
      {"invalid_project_id", 400},
      {"unknown_method", 400},
      {"file_not_found", 404},
      {"project_not_found", 404},
      {"media_missing", 409},
      {"no_current_project", 409},
      {"project_empty", 409},
      {"project_mismatch", 409},
      {"room_taken", 409},
      {kProfileFromNewerVersionCode, 503},
      {"project_busy", 503},
      {"storage_read_only", 503},
      {kStorageUnavailableCode, 503},
      {"insufficient_storage", 507},
      {"storage_full", 507},
  };
  for (const auto& [name, status] : kRefusals)
    if (code->get_ref<const std::string&>() == name) return status;
  return std::nullopt;
}

unsigned bridge_failure_http_status(const json& answer) {
  if (auto refusal = bridge_refusal_http_status(answer)) return *refusal;
  if (answer.is_object()) {
    auto code = answer.find("code");
    if (code != answer.end() && code->is_string() && code->get_ref<const std::string&>() == kPageGoneCode) return 503;
  }
  return 500;
}

namespace {

void emit_call_event(const AppHandlePtr& app, std::string event_text, bool log_failure) {
  std::string failure;
  try {
    if (!app) {
      failure = "no application handle";
      free_on_blocking_pool(std::move(event_text));
    } else if (!app->emit_text(kBridgeCallEvent, std::move(event_text))) {
      failure = "event could not be delivered";
    }
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.empty() && log_failure)
    std::cerr << "[mcp] emit 失败（将依赖轮询继续处理）: " << failure << std::endl;
}

std::string json_string_text(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// What is made of a call's arguments before it is queued: the refusal of arguments the page would
// refuse, or else the head of the `zentu-mcp-call` event's text, `{"args":{…},"callId":`, with
// room for the rest (the call's id, caller and method: the event's members in the order args,
// callId, caller, method), so that finishing it copies nothing large.
struct PreparedCall {
  std::optional<std::string> refusal;
  std::string event_head;
};

PreparedCall prepare_call(const std::string& method, const json& args, bool lists_checked) {
  PreparedCall out;
  out.refusal = bridge_arguments_refusal(method, args);
  if (!out.refusal && !lists_checked) out.refusal = list_bound_refusal(method, args);
  if (out.refusal) return out;
  const std::string args_text = args.dump(-1, ' ', false, json::error_handler_t::replace);
  // The id's text (43 bytes), the caller's (a short name) and the method's, each character escaped
  // at most as \uXXXX.
  out.event_head.reserve(args_text.size() + 160 + 6 * method.size());
  out.event_head = "{\"args\":";
  out.event_head += args_text;
  out.event_head += ",\"callId\":";
  return out;
}

}  // namespace

bool CallGroup::add(const std::string& call_id, const std::string& method) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  calls_.emplace_back(call_id, method);
  return true;
}

void CallGroup::remove(const std::string& call_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(calls_, [&](const auto& c) { return c.first == call_id; });
}

bool CallGroup::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void CallGroup::cancel(const SharedBridgeQueue& queue, const AppHandlePtr& app) {
  std::vector<std::pair<std::string, std::string>> calls;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    calls.swap(calls_);
  }
  for (const auto& [id, method] : calls) cancel_bridge_call(queue, app, id, method);
}

bool cancel_bridge_call(const SharedBridgeQueue& queue, const AppHandlePtr& app, const std::string& call_id,
                        const std::string& method) {
  const bool was_waiting = queue->cancel(call_id);
  json event = json::object();
  event["callId"] = call_id;
  event["method"] = method;
  try {
    if (app) app->emit(kBridgeCancelEvent, event);
  } catch (...) {
    // The page learns nothing; its result will come late and be dropped.
  }
  return was_waiting;
}

namespace {

// The page's last report names `call_id` as its running call; `progress` when the report is fresh
// and gives a figure. A stale report that names the call (the page busy past its heartbeats, as while
// an export finishes its file) counts as running without a figure: one grace, not an end.
struct PageRunningCall {
  std::optional<double> progress;
};

std::optional<PageRunningCall> page_running_call(const SharedBridgeQueue& queue, const std::string& call_id) {
  // A report older than this no longer gives the call's progress.
  constexpr TimeMs kFreshMs = 10000;
  std::optional<json> status;
  std::optional<TimeMs> age;
  {
    std::lock_guard lock(queue->mutex);
    auto snapshot = queue->manager.frontend_status_report();
    status = std::move(snapshot.first);
    age = snapshot.second;
  }
  if (!status || !status->is_object() || !age) return std::nullopt;
  auto running = status->find("runningCall");
  if (running == status->end() || !running->is_object()) return std::nullopt;
  auto id = running->find("callId");
  auto progress = running->find("progress");
  if (id == running->end() || *id != call_id) return std::nullopt;
  if (*age > kFreshMs || progress == running->end() || !progress->is_number()) return PageRunningCall{};
  return PageRunningCall{progress->get<double>()};
}

}  // namespace

boost::asio::awaitable<BridgeExchange> exchange_bridge_call(SharedBridgeQueue queue, AppHandlePtr app,
                                                            std::string method, json args,
                                                            std::chrono::milliseconds timeout,
                                                            ExchangeOptions options) {
  BridgeExchange out;
  // Arguments that are not an object are refused here, for every door, before anything is queued:
  // the page would read them as no arguments and answer a call that did nothing as a success. So
  // is a list beyond its bound, which the page would refuse too, once it took the call. Arguments
  // of many values are walked and written out on the blocking pool (and dropped there when
  // refused), so that the connections sharing this loop are answered meanwhile.
  PreparedCall prepared = co_await on_blocking_pool_when(is_heavy_json(args), [&] {
    PreparedCall call = prepare_call(method, args, options.lists_checked);
    if (call.refusal) args = nullptr;
    return call;
  });
  if (prepared.refusal) {
    out.end = ExchangeEnd::answered;
    out.answer = json{{"code", "invalid_argument"}, {"error", true}, {"message", std::move(*prepared.refusal)}};
    co_return out;
  }
  const std::string method_name = method;
  std::string caller;
  if (options.caller)
    caller = options.caller;
  else if (options.group)
    caller = options.group->caller();
  if (options.group && options.group->cancelled()) {
    out.end = ExchangeEnd::closed;  // the caller is gone: nothing is queued
    co_return out;
  }
  // The page's reload is held back past this call's wait: no page could answer it in time.
  if (auto pending = queue->reload_pending_answer(method_name, timeout)) {
    out.end = ExchangeEnd::answered;
    out.answer = std::move(*pending);
    co_return out;
  }
  const std::string caller_text = json_string_text(caller);
  CreatedCall created = queue->submit(std::move(method), std::move(args), std::move(caller));
  out.call_id = created.call_id;
  // A group cancelled between the check and here cancels the new call itself.
  if (options.group && !options.group->add(created.call_id, method_name))
    cancel_bridge_call(queue, app, created.call_id, method_name);

  std::string event = std::move(prepared.event_head);
  event += json_string_text(created.call_id);
  event += ",\"caller\":";
  event += caller_text;
  event += ",\"method\":";
  event += json_string_text(method_name);
  event += '}';
  emit_call_event(app, std::move(event), options.log_emit_failure);

  std::optional<double> last_progress;
  bool last_look_without_figure = false;
  Received received = co_await created.receiver.wait_for(timeout);
  // Time is up, but the page reports progress on this very call: wait on while it moves. A report
  // of it running without a figure (its work not begun yet, or finishing) counts once between two
  // figures, so a page that never gives one gets one grace at most.
  while (received.end == ReceiveEnd::timed_out) {
    auto running = page_running_call(queue, created.call_id);
    if (!running) break;
    if (running->progress) {
      if (last_progress && *running->progress <= *last_progress) break;
      last_progress = running->progress;
      last_look_without_figure = false;
    } else {
      if (last_look_without_figure) break;
      last_look_without_figure = true;
    }
    received = co_await created.receiver.wait_for(options.progress_grace);
  }
  if (options.group) options.group->remove(created.call_id);
  switch (received.end) {
    case ReceiveEnd::value:
      out.end = ExchangeEnd::answered;
      out.answer = std::move(received.value);
      co_return out;
    case ReceiveEnd::closed:
      out.end = ExchangeEnd::closed;
      co_return out;
    case ReceiveEnd::timed_out:
      break;
  }

  bool cancelled;
  if (options.snapshot_on_timeout) {
    auto [was_waiting, snapshot] = queue->cancel_with_snapshot(created.call_id);
    cancelled = was_waiting;
    out.timeout_snapshot = std::move(snapshot);
  } else {
    cancelled = queue->cancel(created.call_id);
  }
  // The page stops working on what nobody waits for any more.
  if (cancelled) cancel_bridge_call(queue, app, created.call_id, method_name);
  // No page took it because none is there until the reload held back comes: the caller is told so.
  if (cancelled)
    if (auto pending = queue->reload_pending_answer(method_name, std::chrono::milliseconds(0))) {
      out.end = ExchangeEnd::answered;
      out.answer = std::move(*pending);
      co_return out;
    }
  if (!cancelled) {
    // The page's answer won the race for the lock: the queue counted the call as resolved and
    // the value sits in the channel. Hand it over rather than report a time-out.
    if (auto answer = created.receiver.try_take()) {
      out.end = ExchangeEnd::answered;
      out.answer = std::move(*answer);
      co_return out;
    }
  }
  out.end = ExchangeEnd::timed_out;
  co_return out;
}

boost::asio::awaitable<BridgeCallOutcome> execute_bridge_call_raw(SharedBridgeQueue queue, AppHandlePtr app,
                                                                  std::string method, json args,
                                                                  BridgeWaitLimit limit, CallGroupPtr group) {
  ExchangeOptions options;
  options.group = std::move(group);
  co_return co_await execute_bridge_call_raw(std::move(queue), std::move(app), std::move(method), std::move(args),
                                             limit, std::move(options));
}

boost::asio::awaitable<BridgeCallOutcome> execute_bridge_call_raw(SharedBridgeQueue queue, AppHandlePtr app,
                                                                  std::string method, json args,
                                                                  BridgeWaitLimit limit, ExchangeOptions options) {
  BridgeExchange exchange = co_await exchange_bridge_call(std::move(queue), std::move(app), std::move(method),
                                                          std::move(args), limit.wait, std::move(options));
  switch (exchange.end) {
    case ExchangeEnd::answered:
      if (auto failure = bridge_error_message(exchange.answer)) co_return std::unexpected(std::move(*failure));
      co_return std::move(exchange.answer);
    case ExchangeEnd::closed:
      co_return std::unexpected(std::string(kBridgeCancelledText));
    case ExchangeEnd::timed_out:
      break;
  }
  co_return std::unexpected(bridge_timeout_text(limit.seconds));
}

boost::asio::awaitable<BridgeCallOutcome> execute_bridge_call_raw(SharedBridgeQueue queue, AppHandlePtr app,
                                                                  std::string method, json args,
                                                                  CallGroupPtr group) {
  const BridgeWaitLimit limit = bridge_call_wait_limit(method);
  co_return co_await execute_bridge_call_raw(std::move(queue), std::move(app), std::move(method), std::move(args),
                                             limit, std::move(group));
}

}  // namespace zentu::bridge
