#pragma once
// The application handle of the stand-alone test servers: prints "READY {port}" on standard output
// when the server's ready event comes, and drops a call's event text as the window's handle hands
// it on (there is no page to hand it to), off the loop as the window's thread drops it.
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "common/app_handle.h"
#include "common/blocking_pool.h"

namespace zentu::mcp::test {

class ReadyPrintingApp : public zentu::AppHandle {
public:
  explicit ReadyPrintingApp(std::string ready_event) : ready_event_(std::move(ready_event)) {}
  bool emit(const std::string& event, const nlohmann::json& payload) override {
    if (event == ready_event_) std::cout << "READY " << payload["port"].get<int>() << std::endl;
    return true;
  }
  bool emit_text(const std::string&, std::string text) override {
    zentu::free_on_blocking_pool(std::move(text));
    return true;
  }
  std::filesystem::path resource_dir() const override { return {}; }
  std::string version() const override { return "0.2.0"; }

private:
  std::string ready_event_;
};

}  // namespace zentu::mcp::test
