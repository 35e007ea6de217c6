/*
 * A sorted map from command name to handler. find returns a pointer into it, which stays valid
 * across later adds but sees a handler replaced under its name.
 */
#include "common/page_commands.h"

namespace zentu {

void PageCommandRegistry::add(const std::string& name, CommandHandler handler) {
  handlers_[name] = std::move(handler);
}

const CommandHandler* PageCommandRegistry::find(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> PageCommandRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : handlers_) out.push_back(name);
  return out;
}

}  // namespace zentu
