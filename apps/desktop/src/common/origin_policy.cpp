/*
 * Decides from a request's Origin and Host texts whether it may be served. The environment list
 * becomes exact strings that an origin is compared with byte for byte, while the Host check works
 * on its own: it splits the value into name and port and requires both to match. Nothing is kept
 * between calls.
 */
#include "common/origin_policy.h"

#include <algorithm>
#include <cctype>

#include "common/env.h"
#include "common/text.h"

namespace zentu {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> admitted_origins() {
  std::vector<std::string> out;
  auto text = env_text("ZENTU_ALLOWED_ORIGINS");
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto item = trim(rest.substr(0, comma));
    if (!item.empty()) out.emplace_back(item);
    // The last item has no comma after it. Without this stop, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

bool is_origin_admitted(std::string_view origin, const std::vector<std::string>& admitted) {
  return std::find(admitted.begin(), admitted.end(), origin) != admitted.end();
}

bool is_loopback_host(std::string_view host_header, std::uint16_t port) {
  std::string host = ascii_lower(trim(host_header));
  std::string name;
  std::string port_text;
  // Brackets keep an IPv6 address's own colons apart from the port's: "[::1]:8080" gives "[::1]"
  // and "8080". A bare "::1" splits at its last colon and is refused.
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string::npos) return false;
    name = host.substr(0, close + 1);
    auto rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
    }
  } else {
    auto colon = host.rfind(':');
    if (colon == std::string::npos) {
      name = host;
    } else {
      name = host.substr(0, colon);
      port_text = host.substr(colon + 1);
    }
  }
  if (name != "127.0.0.1" && name != "localhost" && name != "[::1]") return false;
  if (port_text.empty()) return port == 80;
  auto parsed = parse_port(port_text);
  return parsed && *parsed == port && port_text.front() != '+';
}

}  // namespace zentu
