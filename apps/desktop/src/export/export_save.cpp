/*
 * Saves an export answer to the path the caller asked for, and moves images that an answer carries
 * as data URLs out into files. A save takes its bytes either from a file the answer names or from
 * its base64 buffer, resolves the target, makes the parent folder and then replaces the target in
 * one step. The image half walks the JSON twice, first to learn which images have a file already,
 * then to write and rename members, with one ImageSink carrying folder, counters and known paths
 * through both walks. Failures come back as texts or leave the image inline.
 */
#include "export/export_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <unordered_map>

#include "common/file_replace.h"
#include "export/export_request.h"
#include "export/local_export.h"

namespace zentu::exporting {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A negative number, a fraction, a string or a missing member gives nullopt, so callers fall back
// to a size of their own. Both integer tests are needed: the JSON library keeps a value built from
// a signed C++ integer as signed even when it is 0 or more.
std::optional<std::uint64_t> non_negative_integer(const json& result, const char* name) {
  auto it = result.find(name);
  if (it == result.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return std::nullopt;
}

json saved_members(std::uint64_t byte_length, const fs::path& target) {
  json out = json::object();
  out["byteLength"] = byte_length;
  out["downloaded"] = false;
  out["file"] = path_text(target);
  out["saved"] = true;
  out["savedFile"] = path_text(target);
  return out;
}

// Returns an error text, or nullopt when the folder exists or was made. A bare file name has no
// parent and needs no folder.
std::optional<std::string> create_parent(const fs::path& target) {
  if (!target.has_parent_path()) return std::nullopt;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return "创建导出目录失败 " + path_text(target.parent_path()) + "：" + ec.message();
  return std::nullopt;
}

// Same path component by component, or the same file on disk.
bool same_file(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  std::error_code ec;
  // Finds links that spell one file in two ways. An error, such as a target that does not exist
  // yet, counts as different, so the copy goes ahead.
  bool eq = fs::equivalent(a, b, ec);
  return !ec && eq;
}

}  // namespace

fs::path resolve_output_path(std::string_view path) {
  fs::path p{std::string(path)};
  if (p.is_absolute()) return p;
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? p : cwd / p;
}

std::optional<std::string> output_destination_error(std::string_view output) {
  // Resolved by the same function as in the save, so the path tested here is the path written
  // later.
  const fs::path target = resolve_output_path(output);
  if (auto problem = file_destination_problem(target)) return "导出路径无法写入 " + path_text(target) + "：" + *problem;
  return std::nullopt;
}

void merge_json_object_fields(json& target, json fields) {
  if (!target.is_object() || !fields.is_object()) return;
  // Members already on the target are overwritten: after a save, `file` names the saved target
  // instead of the export's own file. Other members stay, `bufferBase64` among them.
  for (auto& [key, value] : fields.items()) target[key] = std::move(value);
}

std::expected<std::vector<unsigned char>, std::string> decode_base64_strict(std::string_view s) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Padding is required, so a length such as 5 is refused before any decoding. An empty text
  // passes and decodes to no bytes.
  if (s.size() % 4 != 0) return std::unexpected("Invalid input length");
  std::vector<unsigned char> out;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    const bool last = i + 4 == s.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i + k];
      // Padding counts only in the last two places of the last group. Elsewhere '=' has no value
      // and is refused below as invalid padding.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // A symbol after padding is refused too: in "TQ=A" the 'A' comes when pad is 1, giving
      // symbol 65 at offset 3.
      if (pad > 0 || (v[k] = value(c)) < 0)
        return std::unexpected(c == '=' ? "Invalid padding"
                                        : "Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) +
                                              ", offset " + std::to_string(i + k) + ".");
    }
    // Four 6-bit values make 24 bits, cut into up to three bytes. "TWE=" gives 19, 22, 4 and one
    // pad, so two bytes, "Ma". "TWF=" has 5 in third place, whose low two bits are not zero, and
    // is refused at offset 2.
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Canonical form: bits that padding drops must be zero.
    if ((pad == 1 && (v[2] & 0x3)) || (pad == 2 && (v[1] & 0xF)))
      return std::unexpected("Invalid last symbol " + std::to_string(static_cast<unsigned char>(s[i + 3 - pad])) +
                             ", offset " + std::to_string(i + 3 - pad) + ".");
    out.push_back(static_cast<unsigned char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(n >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(n));
  }
  return out;
}

namespace {

// Where the images of one answer go. The folder is made at the first image written; an image seen
// before (the same data URL, or one whose file the answer names already) is not written again.
struct ImageSink {
  ImageFolderMaker make_folder;
  std::optional<fs::path> dir;
  // Set when the folder maker fails, so it is asked once per answer and not again for later
  // images.
  bool dir_failed = false;
  // Numbers the file names. It goes up before the write, so a failed write leaves a gap in the
  // numbering.
  std::size_t written = 0;
  // Counts the places where an image left the answer, so one file used in three places counts
  // three.
  std::size_t moved = 0;
  std::unordered_map<std::string, std::string> paths;  // data URL -> the file holding it
};

bool is_image_data_url(const json& v) {
  return v.is_string() && v.get_ref<const std::string&>().starts_with("data:image/") &&
         v.get_ref<const std::string&>().find(";base64,") != std::string::npos;
}

// The file that holds the data URL: one named already, or one written into the sink's folder now;
// nullopt when it cannot be decoded or written.
std::optional<std::string> write_image(ImageSink& sink, const std::string& url) {
  if (auto known = sink.paths.find(url); known != sink.paths.end()) return known->second;
  const auto comma = url.find(";base64,");
  // Skips the 5 characters of "data:" and stops at the marker, which is 8 long: in
  // "data:image/png;base64,AAAA" the marker is at 14, the type is the 9 characters from 5, and the
  // data starts at 22.
  const std::string mime = url.substr(5, comma - 5);
  // Decoded before the folder is asked for, so an answer with only broken images makes no folder.
  auto bytes = decode_base64_strict(std::string_view(url).substr(comma + 8));
  if (!bytes) return std::nullopt;
  std::string ext = mime == "image/jpeg" ? "jpg" : mime == "image/png" ? "png" : mime == "image/webp" ? "webp" : "img";
  if (!sink.dir) {
    if (sink.dir_failed) return std::nullopt;
    auto made = sink.make_folder();
    if (!made) {
      sink.dir_failed = true;
      return std::nullopt;
    }
    sink.dir = std::move(*made);
  }
  char name[32];
  std::snprintf(name, sizeof name, "image-%03zu.", ++sink.written);
  const fs::path target = *sink.dir / (name + ext);
  if (write_file_replacing(target, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
    return std::nullopt;
  return sink.paths.emplace(url, path_text(target)).first->second;
}

// "thumbnailDataUrl" gives "thumbnailPath" and "thumbnail" gives "thumbnailPath" as well. The
// length test keeps a key that is just "DataUrl" from becoming a bare "Path".
std::string path_member_for(const std::string& key) {
  if (key == "dataUrl") return "path";
  if (key.size() > 7 && key.ends_with("DataUrl")) return key.substr(0, key.size() - 7) + "Path";
  return key + "Path";
}

// The path beside an image member (`dataUrl` beside `path`), when the answer names its file.
const std::string* named_file(const json& object, const std::string& key) {
  // An empty or non-string path member does not count as naming a file. The pointer returned
  // refers into the object, so it holds only until that member changes.
  auto existing = object.find(path_member_for(key));
  if (existing == object.end() || !existing->is_string() || existing->get_ref<const std::string&>().empty()) return nullptr;
  return &existing->get_ref<const std::string&>();
}

// Notes every image whose file the answer names, wherever it stands, before anything is written.
void note_named_files(const json& value, ImageSink& sink) {
  if (value.is_array()) {
    for (const auto& item : value) note_named_files(item, sink);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    // emplace keeps the first file found when the same image is named twice.
    if (!is_image_data_url(member)) note_named_files(member, sink);
    else if (const std::string* file = named_file(value, key)) sink.paths.emplace(member.get<std::string>(), *file);
  }
}

void externalize(json& value, ImageSink& sink) {
  if (value.is_array()) {
    for (auto& item : value) {
      if (is_image_data_url(item)) {
        if (auto path = write_image(sink, item.get_ref<const std::string&>())) {
          item = *path;
          ++sink.moved;
        }
      } else {
        externalize(item, sink);
      }
    }
    return;
  }
  if (!value.is_object()) return;
  // The keys are gathered first because the loop below erases and adds members, which must not
  // happen while the object is being walked.
  std::vector<std::string> images;
  for (auto& [key, member] : value.items()) {
    if (is_image_data_url(member)) images.push_back(key);
    else externalize(member, sink);
  }
  for (const auto& key : images) {
    if (named_file(value, key)) {
      value.erase(key);  // the file is named already
      ++sink.moved;
      continue;
    }
    // The result is a copy of the path, so erasing the member that held the data URL does not
    // affect it. On failure the member stays as it was.
    if (auto path = write_image(sink, value[key].get_ref<const std::string&>())) {
      value.erase(key);
      value[path_member_for(key)] = *path;
      ++sink.moved;
    }
  }
}

}  // namespace

std::size_t externalize_inline_images(json& value, ImageFolderMaker make_folder) {
  ImageSink sink{std::move(make_folder)};
  // Must run before externalize: an image without a path may stand ahead of the same image with
  // one, and would otherwise be written a second time.
  note_named_files(value, sink);
  externalize(value, sink);
  return sink.moved;
}

std::size_t externalize_inline_images(json& value, const fs::path& dir) {
  return externalize_inline_images(value, [&dir]() -> std::expected<fs::path, std::string> {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    return dir;
  });
}

std::expected<json, std::string> save_export_buffer_result(const json& result, std::string_view output) {
  // An answer that is no success saves nothing and is not an error here; merging the empty object
  // leaves the answer unchanged.
  if (!result.is_object()) return json::object();
  auto success = result.find("success");
  if (success == result.end() || !success->is_boolean() || !success->get<bool>()) return json::object();

  const json* source = nullptr;
  // `file` wins over `savedFile` whenever it is present, even when it is not a usable path.
  if (auto it = result.find("file"); it != result.end()) source = &*it;
  else if (auto it2 = result.find("savedFile"); it2 != result.end()) source = &*it2;
  const bool has_buffer = result.contains("bufferBase64");

  // A buffer takes precedence over a named file. Without one, a named file that does not exist
  // falls through to the last error.
  if (source && source->is_string() && !is_blank(source->get_ref<const std::string&>()) && !has_buffer) {
    fs::path from{source->get<std::string>()};
    std::error_code ec;
    if (fs::exists(from, ec)) {
      auto target = resolve_output_path(output);
      if (auto err = create_parent(target)) return std::unexpected(*err);
      // An export that already wrote to the requested path is not copied onto itself. When the
      // local export could not copy its output, `file` names the staged one, and the copy is tried
      // again here.
      if (!same_file(from, target)) {
        if (auto err = copy_file_replacing(from, target))
          return std::unexpected("复制 fallback 导出文件失败 " + path_text(from) + " -> " + path_text(target) + "：" + *err);
      }
      // The answer's own count is reported when it has one; the size on disk is read only without
      // it, and 0 stands for a size that cannot be read.
      auto length = non_negative_integer(result, "byteLength");
      if (!length) {
        auto size = fs::file_size(target, ec);
        length = ec ? 0 : size;
      }
      return saved_members(*length, target);
    }
  }

  if (auto it = result.find("bufferBase64"); it != result.end() && it->is_string()) {
    auto bytes = decode_base64_strict(it->get_ref<const std::string&>());
    if (!bytes) return std::unexpected("导出 bufferBase64 解码失败：" + bytes.error());
    auto target = resolve_output_path(output);
    if (auto err = create_parent(target)) return std::unexpected(*err);
    if (auto err = write_file_replacing(target, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
      return std::unexpected("保存导出文件失败 " + path_text(target) + "：" + *err);
    return saved_members(non_negative_integer(result, "byteLength").value_or(bytes->size()), target);
  }
  return std::unexpected(
      "导出结果没有返回 bufferBase64，无法保存到本地文件；请设置 download=false 或检查桌面端导出能力。");
}

}  // namespace zentu::exporting
