#pragma once
// Page-to-native commands. The shell checks a command against the permission lists of the
// application context, then calls its handler on the GTK main thread. A handler must not block:
// blocking work goes to blocking_pool(), and the reply may be sent from any thread, once.
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace zentu {

// Ok: the JSON value the page's promise resolves with. Error: the plain text it rejects with.
using CommandResult = std::expected<nlohmann::json, std::string>;
using CommandReply = std::function<void(CommandResult)>;

struct CommandCall {
  std::string name;
  nlohmann::json args;       // always an object ({} when the page passed nothing)
  std::string window_label;  // "main"
  std::string origin;        // "zentu://localhost" for the embedded pages
};

using CommandHandler = std::function<void(const CommandCall& call, CommandReply reply)>;

class PageCommandRegistry {
public:
  // Registers a handler; a second registration of the same name replaces the first.
  void add(const std::string& name, CommandHandler handler);
  // nullptr when no handler is registered under that name.
  const CommandHandler* find(const std::string& name) const;
  std::vector<std::string> names() const;

private:
  std::map<std::string, CommandHandler> handlers_;
};

}  // namespace zentu
