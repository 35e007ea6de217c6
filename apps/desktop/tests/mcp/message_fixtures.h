#pragma once
// Two MCP messages at the edges of what one message may cost: the largest input agents may send,
// and megabytes of tiny values. Shared by the MCP tests and bench/mcp-message.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/bridge_protocol.h"

namespace zentu::mcp::test {

// A caption style with every member the page reads.
inline nlohmann::json full_caption_style() {
  return {{"preset", "douyinSafe"},
          {"fontFamily", "Noto Sans CJK SC"},
          {"fontSize", 48},
          {"fontSizeRatioOfPlayHeight", 0.045},
          {"color", "#ffffff"},
          {"strokeColor", "#000000"},
          {"strokeWidth", 2.5},
          {"textAlign", "center"},
          {"fontWeight", "bold"},
          {"fontStyle", "normal"},
          {"textDecoration", "none"},
          {"letterSpacing", 0.5},
          {"lineHeight", 1.25},
          {"maxCharsPerLine", 16},
          {"maxLines", 2},
          {"background",
           {{"enabled", true}, {"color", "#00000080"}, {"cornerRadius", 8}, {"paddingX", 12}, {"paddingY", 6},
            {"offsetX", 0}, {"offsetY", 0}}},
          {"placement",
           {{"verticalAlign", "bottom"}, {"marginLeftRatio", 0.05}, {"marginRightRatio", 0.05},
            {"marginVerticalRatio", 0.08}}}};
}

// `project_apply` arguments at the method table's list bounds (clips of timeline.main and
// timeline.audio, captions, media), every member of every item given, one clip after another:
// about 615,000 values.
inline nlohmann::json largest_project_apply_arguments() {
  using nlohmann::json;
  const auto bound = [](const char* list) { return bridge::bridge_list_bound(list); };
  const auto clips = [](std::uint64_t count, const std::string& kind) {
    json list = json::array();
    for (std::uint64_t i = 0; i < count; ++i) {
      const double at = static_cast<double>(i) * 1.5;
      list.push_back({{"duration", 1.5},
                      {"mediaId", "media_" + kind + "_" + std::to_string(i % 500)},
                      {"muted", false},
                      {"mutedSourceAudio", false},
                      {"sourceAudioEnabled", true},
                      {"sourceEnd", 12.25},
                      {"sourceStart", 10.75},
                      {"start", at},
                      {"timelineStart", at},
                      {"volume", -6.5},
                      {"volumeDb", -6.5}});
    }
    return list;
  };
  json media = json::array();
  for (std::uint64_t i = 0; i < bound("media"); ++i) {
    const std::string name = "clip_" + std::to_string(i) + ".mp4";
    media.push_back({{"base64", ""},
                     {"id", "m" + std::to_string(i)},
                     {"localPath", "/home/user/素材/" + name},
                     {"mimeType", "video/mp4"},
                     {"name", name},
                     {"tauriPath", "/home/user/素材/" + name},
                     {"type", "video"},
                     {"url", ""}});
  }
  json captions = json::array();
  for (std::uint64_t i = 0; i < bound("captions"); ++i) {
    const double at = static_cast<double>(i) * 1.5;
    captions.push_back({{"duration", 1.5},
                        {"isSpeech", true},
                        {"role", "narration"},
                        {"source", "script"},
                        {"start", at},
                        {"startTime", at},
                        {"style", full_caption_style()},
                        {"text", "第" + std::to_string(i + 1) + "句字幕，说明这一段画面的内容"}});
  }
  return {{"projectId", "project_0123456789abcdef"},
          {"canvasSize", {{"width", 1080}, {"height", 1920}}},
          {"clearTimeline", true},
          {"muteAllVideoSourceAudio", false},
          {"media", std::move(media)},
          {"srtFileName", "captions.srt"},
          {"subtitleStyle", full_caption_style()},
          {"timeline", {{"main", clips(bound("main"), "v")}, {"audio", clips(bound("audio"), "a")}}},
          {"captions", std::move(captions)}};
}

inline std::string largest_legitimate_message(const nlohmann::json& id,
                                              const nlohmann::json& arguments = largest_project_apply_arguments()) {
  nlohmann::json message = {{"jsonrpc", "2.0"},
                            {"id", id},
                            {"method", "tools/call"},
                            {"params", {{"name", "project_apply"}, {"arguments", arguments}}}};
  return message.dump();
}

// A `timeline_apply` of about `bytes` of empty lists, three bytes each, in lists of 10,000 (each
// within its bound, so nothing but the count of values tells it from an input). The id is written
// where `id_text` says: first (its JSON text, "" for none) or, with `id_last`, after the params, as
// the official MCP SDK writes it.
inline std::string tiny_values_message(std::size_t bytes, const std::string& id_text, bool id_last = false) {
  std::string head = R"({"jsonrpc":"2.0",)";
  if (!id_text.empty() && !id_last) head += R"("id":)" + id_text + ",";
  head += R"("method":"tools/call","params":{"name":"timeline_apply","arguments":{"timeline":{"main":[)";
  std::string tail = "]}}}";
  if (!id_text.empty() && id_last) tail += R"(,"id":)" + id_text;
  tail += "}";
  std::string text = head;
  text.reserve(bytes + 64);
  while (text.size() + tail.size() < bytes) {
    text += '[';
    for (int i = 0; i < 10000 && text.size() + tail.size() < bytes; ++i) text += i == 0 ? "[]" : ",[]";
    text += "],";
  }
  text.pop_back();  // the comma after the last list
  return text + tail;
}

}  // namespace zentu::mcp::test
