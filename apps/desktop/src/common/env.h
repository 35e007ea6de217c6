#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentu {

// The value of an environment variable, nullopt when unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);

// A port number as the servers accept it: decimal digits with one optional leading '+',
// leading zeros allowed, nothing trimmed, at most 65535. nullopt for anything else.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The port from an environment variable, or the fallback when unset or invalid.
std::uint16_t port_from_env(const char* name, std::uint16_t fallback);

bool is_valid_utf8(std::string_view text);

}  // namespace zentu
