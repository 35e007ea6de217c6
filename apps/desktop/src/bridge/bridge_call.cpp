#include "bridge/bridge_call.h"

#include <exception>
#include <iostream>
#include <mutex>

#include "bridge/bridge_protocol.h"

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

namespace {

void emit_call_event(const AppHandlePtr& app, const json& event, bool log_failure) {
  std::string failure;
  try {
    if (!app) {
      failure = "no application handle";
    } else if (!app->emit(kBridgeCallEvent, event)) {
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

}  // namespace

boost::asio::awaitable<BridgeExchange> exchange_bridge_call(SharedBridgeQueue queue, AppHandlePtr app,
                                                            std::string method, json args,
                                                            std::chrono::milliseconds timeout,
                                                            ExchangeOptions options) {
  BridgeExchange out;
  // Members come out as args, callId, method. Built before the call is queued so that the
  // arguments can move into the queue afterwards.
  json event = json::object();
  event["method"] = method;
  event["args"] = args;
  CreatedCall created = queue->submit(std::move(method), std::move(args));
  out.call_id = created.call_id;
  event["callId"] = created.call_id;

  emit_call_event(app, event, options.log_emit_failure);

  Received received = co_await created.receiver.wait_for(timeout);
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
                                                                  BridgeWaitLimit limit) {
  BridgeExchange exchange =
      co_await exchange_bridge_call(std::move(queue), std::move(app), std::move(method), std::move(args), limit.wait);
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
                                                                  std::string method, json args) {
  const BridgeWaitLimit limit = bridge_call_wait_limit(method);
  co_return co_await execute_bridge_call_raw(std::move(queue), std::move(app), std::move(method), std::move(args),
                                             limit);
}

}  // namespace zentu::bridge
