#pragma once
// What the servers and commands need of the desktop shell, without a window.
// The WebKitGTK shell implements it; tests use a fake.
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace zentu {

class AppHandle {
public:
  virtual ~AppHandle() = default;

  // Sends an event to the page. Thread-safe; returns false when it could not be sent.
  virtual bool emit(const std::string& event, const nlohmann::json& payload) = 0;
  // The same with the payload written already: its compact JSON text, as `emit` writes a payload.
  // For payloads of megabytes, written off the caller's loop and never again. By default the text
  // is read back and sent with `emit`.
  virtual bool emit_text(const std::string& event, std::string payload_json) {
    return emit(event, nlohmann::json::parse(payload_json));
  }

  // The directory of resources shipped with the app (skills/, bin/ ...).
  virtual std::filesystem::path resource_dir() const = 0;

  // The app's version, "0.2.0".
  virtual std::string version() const = 0;

  // The folder the speech-recognition models are read from ($XDG_DATA_HOME/<identifier>/models),
  // as the person finds it on disk; empty when there is none (no window).
  virtual std::filesystem::path models_dir() const { return {}; }

  // The folder that holds the web view's storage (IndexedDB, the origin-private file system):
  // $XDG_DATA_HOME/<identifier>/webview; empty when there is none (no window).
  virtual std::filesystem::path storage_dir() const { return {}; }
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace zentu
