// The five local media tools: the desktop's local-media services with this door's own limits.
#include <cstdint>

#include "media/media_files.h"
#include "media/media_roots.h"
#include "mcp/tools.h"

namespace zentu::mcp {

using nlohmann::json;

namespace {

constexpr std::uint64_t kListMaxDepthCap = 16;
constexpr std::uint64_t kListMaxDepthDefault = 6;
constexpr std::uint64_t kListMaxEntriesCap = 20000;
constexpr std::uint64_t kListMaxEntriesDefault = 2000;
constexpr std::uint64_t kReadMaxBytes = 26214400;  // 25 MiB: both the cap and the default

std::string path_argument(const json& args) {
  if (!args.is_object()) return {};
  auto it = args.find("path");
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A limit counts only as a non-negative integer written without fraction or exponent (the JSON
// reader keeps 3.0 and 1e2 as reals); above the cap it is lowered to the cap.
std::uint64_t limit_argument(const json& args, const char* name, std::uint64_t cap, std::uint64_t fallback) {
  if (!args.is_object()) return fallback;
  auto it = args.find(name);
  if (it == args.end() || !it->is_number_integer()) return fallback;
  if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return fallback;
  return std::min(it->get<std::uint64_t>(), cap);
}

template <typename T>
json answer(const media::MediaResult<T>& result) {
  if (!result) return tool_result(result.error().message(), true);
  json value = *result;  // a dynamic value: members in ascending order of their names
  return tool_result(pretty_json(value));
}

}  // namespace

std::optional<json> execute_local_media_tool(std::string_view name, const json& args, const McpState& state) {
  if (name == "local_media_available") return tool_result("true");
  if (name != "local_media_roots" && name != "local_media_authorize" && name != "local_media_list" &&
      name != "local_media_read")
    return std::nullopt;
  if (!state.media_roots) return tool_result(media::BridgeError::io("no media allow-list").message(), true);
  media::MediaRoots& roots = *state.media_roots;

  if (name == "local_media_roots") return answer(media::get_authorized_media_roots_inner(roots));
  if (name == "local_media_authorize") return answer(media::authorize_media_folder_inner(path_argument(args), roots));
  if (name == "local_media_list") {
    auto depth = limit_argument(args, "maxDepth", kListMaxDepthCap, kListMaxDepthDefault);
    auto entries = limit_argument(args, "maxEntries", kListMaxEntriesCap, kListMaxEntriesDefault);
    return answer(media::list_media_folder_inner_with_options(path_argument(args), roots, depth, entries));
  }
  auto limit = limit_argument(args, "maxBytes", kReadMaxBytes, kReadMaxBytes);
  return answer(media::read_media_file_base64_inner_with_limit(path_argument(args), roots, limit));
}

}  // namespace zentu::mcp
