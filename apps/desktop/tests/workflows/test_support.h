#pragma once
// Helpers for the workflow tests: running a coroutine, temporary folders, a scripted page on the
// real bridge queue, and a small real MP4 made by ffmpeg.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_bridge_page.h"
#include "test_helpers.h"
#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "workflows/workflow_support.h"

namespace zentu::workflows::test {

using testing_support::NullAppHandle;
using testing_support::read_file;
using testing_support::run_sync;
using testing_support::TempDir;
using testing_support::write_file;

// A page on the real queue: records every call and answers it with the script's function.
class ScriptedPage {
public:
  using Script = std::function<nlohmann::json(const std::string& method, const nlohmann::json& args)>;

  explicit ScriptedPage(Script script)
      : queue_(bridge::make_bridge_queue()),
        page_(queue_, [this, script = std::move(script)](const bridge::BridgeCallPayload& p) {
          {
            std::lock_guard lock(mutex_);
            calls_.push_back({p.method, p.args});
          }
          return script(p.method, p.args);
        }) {}

  // Calls with the bridge's real wait table, or a short wait that names the table's seconds.
  RawBridgeCall call(bool short_waits = false) {
    BridgeWaitPolicy wait;
    if (short_waits)
      wait = [](std::string_view method) {
        return bridge::BridgeWaitLimit{std::chrono::milliseconds(100), bridge::bridge_call_timeout_seconds(method)};
      };
    return queue_bridge_call(queue_, std::make_shared<NullAppHandle>(), wait);
  }

  std::vector<std::pair<std::string, nlohmann::json>> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (auto& c : calls()) out.push_back(c.first);
    return out;
  }

private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> calls_;
  bridge::SharedBridgeQueue queue_;
  testing_support::FakePage page_;
};

inline std::string base64_encode(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
  }
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// A 1.5 s 160x90 H.264/AAC clip (a test pattern and a tone), or video only; made once per run.
inline const std::string& small_mp4(bool with_audio = true) {
  static std::string cached[2];
  static std::once_flag once[2];
  std::call_once(once[with_audio], [with_audio] {
    static TempDir dir;
    auto file = dir / (with_audio ? "clip.mp4" : "silent.mp4");
    std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x90:rate=15:duration=1.5 ";
    if (with_audio) cmd += "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 -filter:a volume=0.3 ";
    cmd += "-c:v libx264 -pix_fmt yuv420p -preset ultrafast ";
    cmd += with_audio ? "-c:a aac -shortest " : "-an ";
    cmd += "'" + file.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the test clip");
    cached[with_audio] = read_file(file);
  });
  return cached[with_audio];
}

// The page's exportProject answer with the clip's bytes.
inline nlohmann::json export_answer(bool with_audio = true) {
  const auto& bytes = small_mp4(with_audio);
  return {{"success", true},
          {"bufferBase64", base64_encode(bytes)},
          {"byteLength", bytes.size()},
          {"mimeType", "video/mp4"},
          {"filename", "project.mp4"}};
}

// The JSON a tool's answer carries as its text.
inline nlohmann::json text_of(const nlohmann::json& tool_result) {
  return nlohmann::json::parse(tool_result["content"][0]["text"].get<std::string>());
}

}  // namespace zentu::workflows::test
