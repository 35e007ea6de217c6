/*
 * Turns the outcome of a call to the page into an HTTP status and a JSON body. A call runs through
 * one exchange on the shared bridge queue, which ends as answered, closed or timed out; answers
 * are checked for an error mark, and time-outs get a diagnosis drawn from the queue's counters and
 * the page's last reported status. The resulting BridgeReply is plain data; bridge_response builds
 * a Response from a status and body and adds the Retry-After header where it applies.
 */
#include "http/bridge_reply.h"

#include "bridge/bridge_protocol.h"

namespace zentu::http {

namespace {

// The view points into the string held by the JSON value, so it must not outlive that value. An
// empty optional compares unequal to each of the texts tested by the caller.
std::optional<std::string_view> frontend_bridge_status(const nlohmann::json& status) {
  if (!status.is_object()) return std::nullopt;
  auto it = status.find("bridgeStatus");
  if (it == status.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

// An absent or non-boolean member gives false for either expected value, so a missing flag is not
// mistaken for one set to false.
bool member_is_bool(const nlohmann::json& status, const char* name, bool expected) {
  if (!status.is_object()) return false;
  auto it = status.find(name);
  return it != status.end() && it->is_boolean() && it->get<bool>() == expected;
}

const nlohmann::json* retry_after_member(const nlohmann::json& body) {
  if (!body.is_object()) return nullptr;
  // The body's own member wins over the one inside "bridgeResult". The contains test is required,
  // because operator[] on a const object must not be used with a missing key.
  for (const nlohmann::json* holder : {&body, body.contains("bridgeResult") ? &body["bridgeResult"] : nullptr}) {
    if (holder == nullptr || !holder->is_object()) continue;
    auto it = holder->find("retryAfterSeconds");
    if (it != holder->end() && it->is_number_unsigned()) return &*it;
  }
  return nullptr;
}

}  // namespace

Response bridge_response(unsigned status, nlohmann::json body) {
  std::optional<std::uint64_t> retry_after;
  // The seconds are copied out before the body is moved into the response; the pointer into the
  // body would not be usable after that.
  if (status == 503)
    if (const auto* seconds = retry_after_member(body)) retry_after = seconds->get<std::uint64_t>();
  Response response = Response::json(status, std::move(body));
  if (retry_after) response.set_header("Retry-After", std::to_string(*retry_after));
  return response;
}

std::string bridge_timeout_diagnosis(const bridge::BridgeCallStatusSnapshot& s) {
  // The order of the tests decides the answer. Age comes first, since an old status says little
  // about the page now; exactly 10000 ms still counts as fresh.
  if (s.frontend_status_age_ms && *s.frontend_status_age_ms > 10000) return "frontend_polling_engine_stale";
  if (s.frontend_status) {
    const auto& status = *s.frontend_status;
    auto bridge_status = frontend_bridge_status(status);
    if (bridge_status == "failed") return "frontend_bridge_runtime_failed";
    if (bridge_status == "waiting_tauri") return "frontend_waiting_for_tauri_core";
    if (bridge_status == "ensuring_project") return "frontend_ensuring_agent_project";
    if (member_is_bool(status, "hasZentuAI", false) && member_is_bool(status, "hasZentuAIReady", true))
      return "frontend_bridge_ready_promise_pending";
  }
  // The counters are consulted only when the page's status explained nothing. With no poll at all,
  // queued calls are a consequence, so that case is tested before them.
  if (s.poll_count == 0) return "frontend_not_polling";
  if (s.queued_count > 0) return "calls_queued_waiting_for_frontend_poll";
  if (s.pending_count > 0 && s.taken_count > s.resolved_count) return "frontend_took_call_but_did_not_resolve";
  if (s.late_result_count == 0) return "bridge_timeout_unknown";
  return "late_results_after_caller_timeout";
}

BridgeReply normalize_bridge_success_result(std::string_view method, std::string_view call_id, nlohmann::json answer) {
  if (answer.is_object()) {
    auto it = answer.find("error");
    // Only a boolean true marks a failure; an answer whose "error" is a text or false passes
    // through unchanged with 200.
    if (it != answer.end() && it->is_boolean() && it->get<bool>()) {
      auto message = answer.find("message");
      std::string text = message != answer.end() && message->is_string() ? message->get<std::string>()
                                                                           : std::string("Bridge 调用失败");
      // A refusal of the caller's input carries its machine code, as does a call whose page went away
      // (503); anything else is the page's failure.
      const unsigned status = bridge::bridge_failure_http_status(answer);
      nlohmann::json body = nlohmann::json::object();
      body["bridgeResult"] = std::move(answer);
      if (!call_id.empty()) body["callId"] = std::string(call_id);
      body["error"] = std::move(text);
      body["method"] = std::string(method);
      return {status, std::move(body)};
    }
  }
  return {200, std::move(answer)};
}

boost::asio::awaitable<BridgeReply> call_bridge(AppState state, std::string method,
                                                std::optional<nlohmann::json> args) {
  co_return co_await call_bridge_with_timeout(std::move(state), std::move(method), std::move(args),
                                              bridge::bridge_generic_route_wait_seconds());
}

boost::asio::awaitable<BridgeReply> call_bridge_with_timeout(AppState state, std::string method,
                                                             std::optional<nlohmann::json> args,
                                                             std::uint64_t timeout_seconds) {
  nlohmann::json arguments = args ? std::move(*args) : nlohmann::json::object();
  // With the default unit, 30 seconds give a wait of 30000 ms. A shortened unit changes only this
  // wait; the error text and "timeoutSeconds" still use timeout_seconds.
  auto wait = state.time_unit * static_cast<std::int64_t>(timeout_seconds);
  bridge::ExchangeOptions options;
  options.log_emit_failure = false;
  options.snapshot_on_timeout = true;
  options.group = state.calls;
  options.caller = bridge::kHttpCaller;
  auto exchange = co_await bridge::exchange_bridge_call(state.bridge_queue, state.app_handle, method,
                                                        std::move(arguments), wait, options);
  switch (exchange.end) {
    case bridge::ExchangeEnd::answered:
      co_return normalize_bridge_success_result(method, exchange.call_id, std::move(exchange.answer));
    case bridge::ExchangeEnd::closed: {
      // A caller gone before its call was queued has no call id.
      nlohmann::json body = {{"error", bridge::kBridgeCancelledText}, {"method", method}};
      if (!exchange.call_id.empty()) body["callId"] = exchange.call_id;
      co_return BridgeReply{500, std::move(body)};
    }
    case bridge::ExchangeEnd::timed_out:
      break;
  }
  // The snapshot taken at the time-out is preferred, because the queue may have changed since;
  // reading it now is the fallback.
  bridge::BridgeCallStatusSnapshot snapshot =
      exchange.timeout_snapshot ? *exchange.timeout_snapshot : bridge::bridge_status_snapshot(state.bridge_queue);
  co_return BridgeReply{408, nlohmann::json{{"bridgeStatus", bridge::to_json_value(snapshot)},
                                            {"callId", exchange.call_id},
                                            {"diagnosis", bridge_timeout_diagnosis(snapshot)},
                                            {"error", bridge::bridge_timeout_text(timeout_seconds)},
                                            {"method", method},
                                            {"timeoutSeconds", timeout_seconds}}};
}

}  // namespace zentu::http
