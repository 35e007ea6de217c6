// Where the local export writes: the output path (requested or a fresh default file) and the
// private staging folder with the clips linked or copied into it.
#include "export/local_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "common/text.h"
#include "common/env.h"
#include "common/file_replace.h"
#include "export/command_runner.h"
#include "export/local_export_text.h"

namespace zentu::exporting {
namespace fs = std::filesystem;
using namespace local_export_text;

namespace {

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

fs::path temp_folder() {
  std::error_code ec;
  auto dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

// Creates a fresh private folder from a mkdtemp template.
std::expected<fs::path, std::string> make_private_dir(const fs::path& tmpl_path) {
  std::string tmpl = tmpl_path.string();
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(sys_text(errno));
  return fs::path(tmpl);
}

}  // namespace

std::optional<fs::path> requested_fallback_export_output(const ProjectExportRequest& request) {
  if (!request.output || is_blank(*request.output)) return std::nullopt;
  return fs::path{std::string(trim_unicode(*request.output))};
}

std::expected<fs::path, std::string> resolve_fallback_export_output(const ProjectExportRequest& request) {
  if (auto requested = requested_fallback_export_output(request)) {
    // Never resolved against the app's working folder, which the caller cannot see.
    if (!requested->is_absolute())
      return std::unexpected("导出路径必须是绝对路径: " + path_text(*requested));
    return *requested;
  }
  auto ms = std::to_string(now_ms());
  auto tmpl = temp_folder() / ("zentu-fallback-export-" + ms + "-XXXXXX");
  auto dir = make_private_dir(tmpl);
  if (!dir) return std::unexpected("创建导出目录失败 " + path_text(tmpl) + "：" + dir.error());
  auto file = *dir / ("zentu-fallback-export-" + ms + ".mp4");
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected("保存导出文件失败 " + path_text(file) + "：" + sys_text(errno));
  ::close(fd);
  return file;
}

std::expected<fs::path, std::string> create_fallback_export_staging_dir() {
  auto tmpl = temp_folder() / ("zentu-fallback-export-" + std::to_string(now_ms()) + "-XXXXXX");
  auto dir = make_private_dir(tmpl);
  if (!dir) return std::unexpected("创建 fallback 导出临时目录失败 " + path_text(tmpl) + "：" + dir.error());
  return *dir;
}

std::expected<std::vector<FallbackExportSegment>, std::string> stage_fallback_export_segments(
    const std::vector<FallbackExportSegment>& segments, const fs::path& staging_dir) {
  std::vector<FallbackExportSegment> out;
  std::size_t n = 0;
  for (const auto& seg : segments) {
    const auto* clip = std::get_if<FallbackExportClip>(&seg);
    if (!clip) {
      out.push_back(seg);
      continue;
    }
    auto ext = extension_of(clip->path);
    std::string use_ext = ext && !is_blank(*ext) ? *ext : "mp4";
    auto target = staging_dir / ("input-" + std::to_string(n) + "." + use_ext);
    std::error_code ec;
    fs::remove(target, ec);
    // A link costs nothing whatever the file's size; a copy only where the link is refused
    // (another file system, or a file the process may not link).
    fs::create_hard_link(fs::path(clip->path), target, ec);
    std::optional<std::string> failed;
    if (ec) failed = copy_to_new_file(fs::path(clip->path), target);
    if (failed)
      return std::unexpected("复制 fallback 导出输入失败 " + clip->path + " -> " + path_text(target) + "：" + *failed);
    FallbackExportClip staged = *clip;
    staged.path = target.string();
    out.emplace_back(std::move(staged));
    ++n;
  }
  return out;
}

}  // namespace zentu::exporting
