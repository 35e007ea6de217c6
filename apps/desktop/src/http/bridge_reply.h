#pragma once
// Calls from HTTP routes into the page through the bridge queue, with the 408 diagnosis.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "bridge/bridge_call.h"
#include "bridge/bridge_queue.h"
#include "common/agent_token.h"
#include "http/app_state.h"
#include "http/message.h"

namespace zentu::http {

// An HTTP status (200, 400, 404, 408, 409, 500 or 503) and the JSON body to answer with.
struct BridgeReply {
  unsigned status = 200;
  nlohmann::json body;
};

// Queues one call and waits up to 120 seconds. Absent arguments are sent as {}.
boost::asio::awaitable<BridgeReply> call_bridge(AppState state, std::string method,
                                                std::optional<nlohmann::json> args = std::nullopt);
boost::asio::awaitable<BridgeReply> call_bridge_with_timeout(AppState state, std::string method,
                                                             std::optional<nlohmann::json> args,
                                                             std::uint64_t timeout_seconds);

// 500 with bridgeResult/callId/error/method when the answer is an object whose `error` is true
// (or the status its `code` gives: see bridge_failure_http_status), otherwise 200 with the answer
// unchanged, moved. `callId` names the queued call; a call that was never queued (refused
// before, or told the page's reload is held back) has an empty `call_id` and no `callId` member.
BridgeReply normalize_bridge_success_result(std::string_view method, std::string_view call_id, nlohmann::json answer);

// The HTTP response of a bridge reply (`status`, `body`, moved): the body as JSON, and, for a call
// that found the page's reload held back (503 with `retryAfterSeconds` in the body or its
// bridgeResult), the header Retry-After with those seconds.
Response bridge_response(unsigned status, nlohmann::json body);

// Where a timed-out call got stuck, from the snapshot taken right after cancelling it.
std::string bridge_timeout_diagnosis(const bridge::BridgeCallStatusSnapshot& snapshot);

// The bridge-result rule and the agent token, shared with the MCP side (one implementation).
using bridge::bridge_error_message;
using bridge::describe_bridge_value;
using zentu::zentu_ai_agent_token_json;

}  // namespace zentu::http
