/*
 * Connects commands called by the page to the desktop: opening links and folders, saving text,
 * reporting storage figures and reaching media files. register_shell_commands binds a handler to
 * each command name. A handler checks the shape of its arguments on the calling thread, then
 * usually hands the slow part to run_blocking, which runs it on the blocking pool and passes the
 * outcome to the reply. Outcomes travel as a JSON value or a rejection text, so the helpers below
 * mostly turn errors into one of these. The media commands share one roots object, and the two
 * open commands share one opener program.
 */
#include "commands/shell_commands.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/url/parse.hpp>

#include "common/blocking_pool.h"
#include "common/child_process.h"
#include "commands/webview_records.h"
#include "common/env.h"
#include "media/media_files.h"

extern char** environ;

namespace zentu::commands {
namespace fs = std::filesystem;
using media::BridgeError;
using nlohmann::json;

namespace {

constexpr std::string_view kUrlNotAllowed = "不允许打开该授权地址";
constexpr std::string_view kNotAFolder = "该文件夹不存在";
constexpr std::string_view kReadOnlyHint = "保存位置是只读磁盘，请选择“下载”“桌面”或其他可写文件夹。";

// The named string argument, or the rejection text for a missing or mistyped one.
std::expected<std::string, std::string> string_arg(const CommandCall& call, const char* key) {
  // Both refusals share this prefix. A call to open_folder without its argument reads: invalid
  // args `path` for command `open_folder`: missing required key path.
  const auto prefix = std::string("invalid args `") + key + "` for command `" + call.name + "`: ";
  if (!call.args.is_object() || !call.args.contains(key)) return std::unexpected(prefix + "missing required key " + key);
  const auto& value = call.args.at(key);
  if (!value.is_string())
    return std::unexpected(prefix + "invalid type: " + value.type_name() + ", expected a string");
  return value.get<std::string>();
}

// Only the message text crosses to the page; the kind of BridgeError is dropped here.
CommandResult error_result(const BridgeError& error) { return std::unexpected(error.message()); }

// The named optional argument as a byte count: absent or null gives none; anything but a
// non-negative whole number is refused.
std::expected<std::optional<std::uint64_t>, std::string> byte_count_arg(const CommandCall& call, const char* key) {
  // Two layers: the outer expected says whether the argument was acceptable, the inner optional
  // whether it was given. An absent value is therefore a success holding nullopt.
  if (!call.args.is_object() || !call.args.contains(key) || call.args.at(key).is_null()) return std::nullopt;
  const auto& value = call.args.at(key);
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A non-negative number may still be stored as signed JSON, so the sign is tested before the
  // cast; -1 would otherwise become a huge count.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The range test must come before the cast, since converting an out-of-range double to an
    // integer is undefined; NaN fails the first comparison. The bound is 2^53, up to which a
    // double holds every whole number exactly. 1024.0 gives 1024, while 1.5 casts to 1, differs
    // from itself and is refused.
    if (d >= 0 && d <= 9007199254740992.0 && d == static_cast<double>(static_cast<std::uint64_t>(d)))
      return static_cast<std::uint64_t>(d);
  }
  return std::unexpected(std::string("invalid args `") + key + "` for command `" + call.name + "`: expected a non-negative whole number of bytes");
}

// Turns a media result into a command result: an error becomes its message, a void success becomes
// JSON null, and a value is moved into JSON.
template <typename T>
CommandResult to_result(media::MediaResult<T>&& result) {
  if (!result) return error_result(result.error());
  if constexpr (std::is_void_v<T>) {
    return json(nullptr);
  } else {
    return json(std::move(*result));
  }
}

// Runs work() on the blocking pool and replies with its result; an escaping exception becomes an
// Io rejection so the page's call always settles.
template <typename Work>
void run_blocking(CommandReply reply, Work work) {
  // The lambda is mutable so that the captured work can change its own state when called. Both
  // objects are owned by the posted task, so nothing here may refer to the caller's locals.
  boost::asio::post(blocking_pool(), [reply = std::move(reply), work = std::move(work)]() mutable {
    CommandResult result;
    try {
      result = work();
    } catch (const std::exception& e) {
      result = error_result(BridgeError::io(e.what()));
    } catch (...) {
      result = error_result(BridgeError::io("unknown failure"));
    }
    // The reply has its own try block: if it shared the one above, a reply that threw would be
    // called a second time with an error. A failure here is logged and goes no further.
    try {
      reply(std::move(result));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "page command reply failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "page command reply failed\n");
    }
  });
}

// A command taking one string argument `path` whose work runs on the blocking pool.
template <typename Work>
CommandHandler path_command(Work work) {
  // A bad argument is answered at once on the calling thread. Otherwise work is copied into the
  // task, so the handler can be called again while earlier tasks are still running.
  return [work](const CommandCall& call, CommandReply reply) {
    auto path = string_arg(call, "path");
    if (!path) return reply(std::unexpected(path.error()));
    run_blocking(std::move(reply), [work, path = std::move(*path)]() { return work(path); });
  };
}

json payload_json(media::MediaFilePayload&& p) {
  json j = json::object();
  j["path"] = std::move(p.path);
  j["name"] = std::move(p.name);
  j["mime_type"] = std::move(p.mime_type);
  j["size"] = p.size;
  j["modified_ms"] = p.modified_ms;
  j["base64"] = std::move(p.base64);  // may be large: moved, not copied
  // These two keys appear only when the payload carries them, so the page can tell an absent value
  // from 0.
  if (p.offset) j["offset"] = *p.offset;
  if (p.length) j["length"] = *p.length;
  return j;
}

// Expects a raw status as wait() encodes it, not a plain exit code: 256 reads as "exit status: 1"
// and 9 as "signal: 9 (SIGKILL)".
std::string describe_exit_status(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    // Returns null for a number without a known signal name, in which case the number stands
    // alone.
    const char* abbrev = ::sigabbrev_np(sig);
    return "signal: " + std::to_string(sig) + (abbrev ? std::string(" (SIG") + abbrev + ")" : std::string());
  }
  return "wait status: " + std::to_string(status);
}

}  // namespace

// Splits a comma-separated list, trimming spaces and skipping empty items: " a.example,
// ,b.example" gives two hosts. An unset variable gives an empty list, and is_openable_url then
// accepts no https address.
std::vector<std::string> maker_hosts_from_env() {
  std::vector<std::string> hosts;
  auto text = env_text("ZENTU_MAKER_WEB_HOSTS");
  if (!text) return hosts;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    // Without a further comma, find returned npos and substr takes the whole remainder; the loop
    // ends after that item.
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) hosts.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return hosts;
}

bool is_openable_url(std::string_view text, const std::vector<std::string>& maker_hosts) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return false;
  const auto& url = *parsed;
  if (url.has_userinfo() || !url.has_authority()) return false;
  const std::string_view scheme = url.scheme();  // as written: an upper-case scheme is refused
  const std::string_view host = url.encoded_host();
  if (scheme == "http") {
    if (host != "127.0.0.1" && host != "localhost") return false;
    if (!url.has_port()) return false;
    const std::string_view port = url.port();
    unsigned long number = 0;
    // Checking that parsing stopped at the end of the port refuses trailing text, and ec catches a
    // number too large for the type. 8080 passes; 0, 65536 and an empty port do not.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    return !port.empty() && ec == std::errc() && end == port.data() + port.size() && number >= 1 && number <= 65535;
  }
  if (scheme == "https") {
    if (url.has_port()) return false;
    if (!url.encoded_path().starts_with("/")) return false;
    for (const auto& maker : maker_hosts)
      if (!maker.empty() && host == maker) return true;
  }
  return false;
}

namespace {

// Runs the opener with its one argument; empty on success, else the failure after `failed`.
std::optional<std::string> run_opener(const std::string& program, const std::string& target, std::string_view failed) {
  ChildOptions quiet;
  quiet.capture_stdout = false;
  quiet.capture_stderr = false;
  const auto run = run_child_blocking(program, {target}, kUrlOpenerTimeout, quiet);
  const std::string prefix = std::string(failed) + ": ";
  switch (run.kind) {
    case ChildRun::Kind::start_failed:
      return std::generic_category().message(run.start_error);
    case ChildRun::Kind::timed_out:
      return prefix + "timed out after " + std::to_string(kUrlOpenerTimeout.count()) + "ms";
    case ChildRun::Kind::exited:
      if (run.code == 0) return std::nullopt;
      // An exit code sits in the second byte of a wait status, so it is shifted into place for
      // describe_exit_status: 3 becomes 768 and reads back as "exit status: 3".
      return prefix + describe_exit_status(run.code << 8);
    case ChildRun::Kind::signaled:
      break;
  }
  // Reached for a signal, whose number already occupies the low bits of a wait status and needs no
  // shift.
  return prefix + describe_exit_status(run.code);
}

}  // namespace

// Does not examine the address itself; the caller must have passed it through is_openable_url
// first, as the open_external_url handler does.
std::optional<std::string> open_url_with(const std::string& program, const std::string& url) {
  return run_opener(program, url, "打开浏览器失败");
}

std::optional<std::string> open_folder_with(const std::string& program, const std::string& folder) {
  std::error_code ec;
  const fs::path path(folder);
  // The error_code overload reports a failed lookup as false instead of throwing, so a missing,
  // unreadable or non-folder path gets the same answer as a relative one.
  if (!path.is_absolute() || !fs::is_directory(path, ec)) return std::string(kNotAFolder);
  return run_opener(program, folder, "打开文件夹失败");
}

std::expected<json, std::string> storage_volume_of(const fs::path& folder) {
  if (folder.empty()) return std::unexpected(std::string("这个窗口没有网页存储文件夹"));
  struct statvfs figures {};
  if (::statvfs(folder.c_str(), &figures) != 0) {
    // Saved first, because building the message below may itself change errno.
    const int err = errno;
    return std::unexpected("无法读取存储文件夹所在的磁盘（" + folder.string() + "）：" + std::generic_category().message(err));
  }
  json answer = json::object();
  answer["path"] = media::path_text(folder);
  // f_bavail counts the blocks open to unprivileged users, which can be fewer than all free ones.
  // Widening before multiplying keeps the product in 64 bits; 1000 blocks of 4096 give 4096000
  // bytes.
  answer["freeBytes"] = static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
  answer["totalBytes"] = static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize;
  // Merges the write check's keys into the same object; a key of the same name would replace the
  // one set above.
  answer.update(storage_write_check(folder));
  return answer;
}

// Tries Downloads under HOME, then HOME itself, then the working directory when HOME is unset, and
// finally "." if even that cannot be read.
fs::path default_save_dir() {
  if (const char* home = std::getenv("HOME")) {
    const fs::path home_dir(home);
    std::error_code ec;
    if (fs::is_directory(home_dir / "Downloads", ec)) return home_dir / "Downloads";
    return home_dir;
  }
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

std::string describe_write_error(const std::error_code& error) {
  // An errno value can arrive under either category, so both are accepted before the number is
  // taken to mean a read-only disk.
  if (error.value() == EROFS &&
      (error.category() == std::system_category() || error.category() == std::generic_category()))
    return std::string(kReadOnlyHint);
  return error.message();
}

// Falls back to txt when the name has no extension or one that is not valid UTF-8.
std::string save_extension_for(std::string_view file_name) {
  auto ext = media::file_extension(fs::path(std::string(file_name)));
  if (ext && is_valid_utf8(*ext)) return *ext;
  return "txt";
}

media::MediaResult<void> write_text_file(const fs::path& chosen, std::string_view content) {
  auto fail = [](int err) { return std::unexpected(BridgeError::io(describe_write_error(std::error_code(err, std::system_category())))); };
  // Write through a link to the file it names, as an in-place write would.
  fs::path target = chosen;
  std::error_code ec;
  // symlink_status looks at the link itself, where status would follow it. Resolving matters
  // because rename replaces a link rather than writing through it.
  if (fs::is_symlink(fs::symlink_status(chosen, ec))) {
    auto resolved = fs::weakly_canonical(chosen, ec);
    if (!ec) target = resolved;
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return fail(EISDIR);

  // The content goes to a new sibling first, then replaces the target in one rename, so a failed
  // write never leaves a half-written file behind.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // The temporary file stays in the target's own folder because rename cannot move a file across
    // file systems.
    temp = target;
    temp += ".zentu-save-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
            std::to_string(random());
    // O_EXCL makes creation fail if the name is taken, so an existing file is never overwritten.
    // Only that collision is retried under a new name; other errors end the save.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(errno);
  }
  if (fd < 0) return fail(EEXIST);

  // For failures while the descriptor is still open. The error number is passed by value, so close
  // and unlink cannot alter what is reported.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(err);
  };
  // The rename brings in a new file with its own mode, so the old permission bits are copied over
  // first: a 0640 file stays 0640. A new file keeps what the umask left of 0666.
  if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) return abandon(errno);
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    // write may take fewer bytes than offered: if 4096 of 10000 are accepted, the loop continues
    // with 5904. An interrupted call is repeated, and empty content skips the loop and yields an
    // empty file.
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Must precede the rename; otherwise a crash could leave the target's name on data that had not
  // reached the disk.
  if (::fsync(fd) != 0) return abandon(errno);
  // A late write error may surface here. The descriptor must not be closed again, so this path and
  // the next remove the temporary file themselves instead of calling abandon.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(err);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(err);
  }
  return {};
}

void register_shell_commands(PageCommandRegistry& registry, AppHandlePtr app, std::shared_ptr<Dialogs> dialogs,
                             media::MediaRootsPtr roots, ShellCommandOptions options) {
  registry.add("desktop_info", [app](const CommandCall&, CommandReply reply) {
    json info = json::object();
    info["platform"] = "linux";
    info["version"] = app->version();
    // Where the person puts the speech models' files; the captions panel names it.
    if (auto models = app->models_dir(); !models.empty()) info["modelsFolder"] = models.string();
    reply(std::move(info));
  });

  registry.add("storage_volume", [app](const CommandCall&, CommandReply reply) {
    run_blocking(std::move(reply), [folder = app->storage_dir()]() -> CommandResult { return storage_volume_of(folder); });
  });

  registry.add("stored_record_files", [app](const CommandCall& call, CommandReply reply) {
    auto database = string_arg(call, "database");
    if (!database) return reply(std::unexpected(database.error()));
    auto key = string_arg(call, "key");
    if (!key) return reply(std::unexpected(key.error()));
    // The origin is copied because call is a reference, and the task may run after the handler has
    // returned.
    run_blocking(std::move(reply), [folder = app->storage_dir(), database = std::move(*database), key = std::move(*key),
                                    origin = call.origin]() -> CommandResult {
      return stored_record_files(folder, database, key, origin);
    });
  });

  registry.add("open_external_url", [options](const CommandCall& call, CommandReply reply) {
    auto url = string_arg(call, "url");
    if (!url) return reply(std::unexpected(url.error()));
    // Tested before anything is queued, so a refused address never reaches the opener.
    if (!is_openable_url(*url, options.maker_hosts)) return reply(std::unexpected(std::string(kUrlNotAllowed)));
    run_blocking(std::move(reply), [program = options.url_opener, url = std::move(*url)]() -> CommandResult {
      if (auto failure = open_url_with(program, url)) return std::unexpected(std::move(*failure));
      return json(nullptr);
    });
  });

  registry.add("open_folder", [options](const CommandCall& call, CommandReply reply) {
    auto path = string_arg(call, "path");
    if (!path) return reply(std::unexpected(path.error()));
    // The folder is examined inside the task, since that touches the disk. The same program opens
    // folders and addresses.
    run_blocking(std::move(reply), [program = options.url_opener, path = std::move(*path)]() -> CommandResult {
      if (auto failure = open_folder_with(program, path)) return std::unexpected(std::move(*failure));
      return json(nullptr);
    });
  });

  registry.add("save_text_file", [dialogs](const CommandCall& call, CommandReply reply) {
    auto file_name = string_arg(call, "fileName");
    if (!file_name) return reply(std::unexpected(file_name.error()));
    auto content = string_arg(call, "content");
    if (!content) return reply(std::unexpected(content.error()));
    run_blocking(std::move(reply), [dialogs, file_name = std::move(*file_name),
                                    content = std::move(*content)]() -> CommandResult {
      SaveDialogOptions dialog;
      dialog.title = "保存墨维AI剪辑 Skill";
      dialog.start_dir = default_save_dir();
      dialog.file_name = file_name;
      dialog.filters = {FileFilter{"Skill 文件", {save_extension_for(file_name)}}};
      std::optional<fs::path> chosen;
      try {
        // Holds this pool thread until the dialog returns; an empty result is reported to the page
        // as a cancelled error, not as a success.
        chosen = dialogs->save_file(dialog);
      } catch (const std::exception& e) {
        return error_result(BridgeError::io(e.what()));
      }
      if (!chosen) return error_result(BridgeError::cancelled());
      if (auto written = write_text_file(*chosen, content); !written) return error_result(written.error());
      // Returns the path picked in the dialog, which may differ from the suggested folder and
      // name.
      return json(media::path_text(*chosen));
    });
  });

  registry.add("authorize_media_folder", path_command([roots](const std::string& path) {
                 return to_result(media::authorize_media_folder_inner(path, *roots));
               }));

  registry.add("get_authorized_media_roots", [roots](const CommandCall&, CommandReply reply) {
    run_blocking(std::move(reply), [roots] { return to_result(media::get_authorized_media_roots_inner(*roots)); });
  });

  registry.add("revoke_media_roots", [roots](const CommandCall&, CommandReply reply) {
    run_blocking(std::move(reply), [roots] { return to_result(media::revoke_media_roots_inner(*roots)); });
  });

  registry.add("list_media_folder", path_command([roots](const std::string& path) {
                 // Depth and entry limits are fixed here; the page supplies only the path.
                 return to_result(media::list_media_folder_inner_with_options(
                     path, *roots, media::kPageListMaxDepth, media::kPageListMaxEntries));
               }));

  // With `offset` and/or `length` one byte range is read (a large file is read in bounded chunks);
  // without them the whole file, as before. A `length` of 0 reads nothing: the page learns the
  // file's size and modification time (`modified_ms`), with the read's checks and refusals.
  registry.add("read_media_file_base64", [roots](const CommandCall& call, CommandReply reply) {
    auto path = string_arg(call, "path");
    if (!path) return reply(std::unexpected(path.error()));
    auto offset = byte_count_arg(call, "offset");
    // Tests for a malformed argument, not a missing one; an omitted offset passes through as
    // nullopt.
    if (!offset) return reply(std::unexpected(offset.error()));
    auto length = byte_count_arg(call, "length");
    if (!length) return reply(std::unexpected(length.error()));
    std::optional<media::MediaFileRange> range;
    // Tests presence, not value, so an offset or length of 0 still selects the range read. A
    // length alone starts at offset 0, and an offset alone leaves the length unset.
    if (*offset || *length) range = media::MediaFileRange{offset->value_or(0), *length};
    run_blocking(std::move(reply), [roots, path = std::move(*path), range]() -> CommandResult {
      // The page receives the text as one script string; a read too large for that is refused
      // instead of taking the page down.
      auto payload = range ? media::read_media_file_base64_range(path, *roots, *range, media::page_base64_read_limit())
                           : media::read_media_file_base64_inner_with_limit(path, *roots, media::page_base64_read_limit());
      if (!payload) return error_result(payload.error());
      return payload_json(std::move(*payload));
    });
  });
}

}  // namespace zentu::commands
