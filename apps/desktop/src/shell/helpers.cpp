// The shell's pure helpers: origins, navigation, download names, reply envelopes, dialog options.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <glib.h>

#include <boost/url/parse.hpp>

#include <boost/asio/post.hpp>

#include "common/blocking_pool.h"
#include "common/child_process.h"
#include "common/text.h"
#include "context/permissions.h"
#include "shell/shell.h"

namespace zentu::shell {

std::string page_origin(std::string_view uri) {
  auto parsed = boost::urls::parse_absolute_uri(uri);
  if (!parsed) return "null";
  std::string scheme = ascii_lower(parsed->scheme());
  if (scheme == "zentu") {
    // The app's own scheme has exactly one accepted host. A port or user name makes it a different
    // address, so it must not pass as the local origin.
    return ascii_lower(parsed->encoded_host()) == "localhost" && !parsed->has_port() && !parsed->has_userinfo()
               ? std::string(context::kLocalOrigin)
               : "null";
  }
  if (scheme != "http" && scheme != "https") return "null";
  if (parsed->has_userinfo() || parsed->encoded_host().empty()) return "null";
  std::string out = scheme + "://" + ascii_lower(parsed->encoded_host_address());
  if (parsed->has_port() && !parsed->port().empty()) out += ":" + std::string(parsed->port());
  return out;
}

std::optional<std::string> cloud_origin_setting(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // Only one slash is forgiven. With two, a path of "/" remains and the check below refuses it.
  if (text.ends_with('/')) text.remove_suffix(1);
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed || parsed->has_userinfo() || parsed->has_query() || parsed->has_fragment() || !parsed->encoded_path().empty())
    return std::nullopt;
  std::string scheme = ascii_lower(parsed->scheme());
  std::string host = ascii_lower(parsed->encoded_host_address());
  if (host.empty()) return std::nullopt;
  bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
  if (scheme != "https" && !(scheme == "http" && loopback)) return std::nullopt;
  std::string out = scheme + "://" + host;
  if (parsed->has_port()) {
    // port_number() gives 0 for a port too large for 16 bits as well, so 70000 is refused just
    // like 0 or a bare colon.
    if (parsed->port().empty() || parsed->port_number() == 0) return std::nullopt;
    out += ":" + std::string(parsed->port());
  }
  return out;
}

// Returns an empty script when no origin is set, so the page sees no such property. Otherwise the
// property can be neither replaced nor redefined, and the frozen object keeps its entry from being
// changed.
std::string page_env_script(const std::optional<std::string>& cloud_origin) {
  if (!cloud_origin) return {};
  // Built as JSON so that dump() quotes and escapes the origin, making it a valid JavaScript
  // literal.
  nlohmann::json env = {{"NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN", *cloud_origin}};
  return "Object.defineProperty(window, '__ZENTU_PAGE_ENV__', { value: Object.freeze(" + env.dump() +
         "), writable: false, configurable: false, enumerable: false });";
}

bool is_app_url(std::string_view uri) { return page_origin(uri) == context::kLocalOrigin; }

// Maps a request path under the models prefix to an open file, or nullopt when the path is
// malformed or the file can't be opened. The whole path is checked before the disk is touched, and
// no percent-decoding takes place: a '%' is simply refused.
std::optional<media::OpenedMediaFile> open_model_file(const std::filesystem::path& models_root,
                                                      std::string_view request_path) {
  if (!request_path.starts_with(kModelsUrlPrefix)) return std::nullopt;
  std::string_view rest = request_path.substr(kModelsUrlPrefix.size());
  std::filesystem::path relative;
  while (true) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // The dot names need their own test because dots pass the character check below. An empty
    // segment refuses a doubled slash, a trailing one and a path with nothing after the prefix.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    bool plain = std::all_of(segment.begin(), segment.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
    if (!plain) return std::nullopt;
    // The segment holds no slash here, so appending it can only go one level down and never
    // replaces the path with an absolute one.
    relative /= std::string(segment);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  auto opened = media::open_file_inside(models_root, relative);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

// The extension is compared in lower case, so "CONFIG.JSON" is served as JSON too. Unlisted types
// go out as plain bytes.
std::string model_content_type(const std::filesystem::path& file) {
  std::string ext = ascii_lower(file.extension().string());
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain";
  return "application/octet-stream";
}

// True means the link was accepted and queued, not that a browser opened; a later failure only
// reaches stderr.
bool open_in_browser(const std::string& url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return false;
  std::string scheme = ascii_lower(parsed->scheme());
  // An allow list, since the desktop opener would also act on other schemes such as file.
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return false;
  // Started from the blocking pool through the one launcher: the caller (the GTK thread) never
  // waits, and the opener has a time limit like every child.
  boost::asio::post(blocking_pool(), [url] {
    ChildOptions quiet;
    quiet.capture_stdout = false;
    quiet.capture_stderr = false;
    const auto run = run_child_blocking("xdg-open", {url}, std::chrono::seconds(30), quiet);
    if (run.kind == ChildRun::Kind::start_failed || run.kind == ChildRun::Kind::timed_out ||
        (run.kind == ChildRun::Kind::exited && run.code != 0))
      std::fprintf(stderr, "墨维AI剪辑: xdg-open failed\n");
  });
  return true;
}

// Turns the suggested name into a single file name not yet present in `dir`. Separators and
// control characters become '_', while bytes of 0x80 and above stay, which keeps UTF-8 names
// whole. Leading dots and spaces go, so "../a.txt" ends up as "_a.txt".
std::string download_file_name(const std::string& dir, std::string_view suggested) {
  std::string name;
  for (char c : suggested) {
    unsigned char u = static_cast<unsigned char>(c);
    name.push_back(c == '/' || c == '\\' || u < 0x20 ? '_' : c);
  }
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
  if (name.empty()) name = "download";
  std::filesystem::path base(name);
  // Only the last extension is split off, so the number goes before it: "a.tar.gz" becomes "a.tar
  // (1).gz", then "a.tar (2).gz".
  std::string stem = base.stem().string();
  std::string ext = base.extension().string();
  std::string candidate = name;
  // With an error code, exists() answers false on failure instead of throwing, which also ends the
  // loop.
  std::error_code ec;
  for (int n = 1; std::filesystem::exists(std::filesystem::path(dir) / candidate, ec); ++n)
    candidate = stem + " (" + std::to_string(n) + ")" + ext;
  return candidate;
}

std::string reply_envelope(const CommandResult& result) {
  if (result) {
    // {"ok":true,"value":…} written around the value, which may be megabytes: never copied.
    std::string text = "{\"ok\":true,\"value\":";
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default one would throw and
    // leave the page without a reply.
    text += result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '}';
    return text;
  }
  nlohmann::json out = nlohmann::json::object();
  out["ok"] = false;
  out["error"] = result.error();
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Checks a page message step by step and stops at the first refusal: shape, token, arguments,
// permission, then handler. It runs nothing itself; the caller gets the call and its handler
// together. The window label and page URI come from the caller, not from the message, so a page
// cannot claim another identity.
std::expected<PreparedCommand, std::string> prepare_command(std::string_view message, std::string_view token,
                                                            std::string_view window_label, std::string_view page_uri,
                                                            const context::PermissionAuthority& permissions,
                                                            const PageCommandRegistry& registry) {
  // With exceptions off, bad JSON yields a discarded value, which is_object() then rejects.
  auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
    return std::unexpected(std::string("invalid command message"));
  // Only the shell's own script in the top frame knows the token.
  if (!parsed.contains("token") || !parsed["token"].is_string() || parsed["token"].get<std::string>() != token)
    return std::unexpected(std::string("command refused: unknown caller"));
  PreparedCommand out;
  out.call.name = parsed["cmd"].get<std::string>();
  out.call.window_label = std::string(window_label);
  out.call.origin = page_origin(page_uri);
  // Missing and null arguments both become an empty object, so handlers can rely on getting an
  // object.
  nlohmann::json args = parsed.contains("args") ? parsed["args"] : nlohmann::json();
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object())
    return std::unexpected("invalid arguments for command " + out.call.name + ": expected an object");
  out.call.args = std::move(args);
  // Asked before the registry lookup, so "not found" is only told to a caller whose permissions
  // allow the name.
  if (!permissions.allows(out.call.name, out.call.window_label, out.call.origin))
    return std::unexpected("command " + out.call.name + " is not allowed for window \"" + out.call.window_label +
                           "\" at origin " + out.call.origin);
  out.handler = registry.find(out.call.name);
  if (out.handler == nullptr) return std::unexpected("command " + out.call.name + " not found");
  return out;
}

// Missing and null options keep their defaults, while a value of the wrong type fails the whole
// call with a message naming the option.
std::expected<OpenDialogOptions, std::string> parse_open_dialog_options(const nlohmann::json& args) {
  // Named so that it outlives the reference `o`, which may be bound to it.
  const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json& o = args.contains("options") && !args["options"].is_null() ? args["options"] : empty;
  if (!o.is_object()) return std::unexpected("invalid dialog options: expected an object");
  OpenDialogOptions out;
  // False means a wrong type only; an absent or null key counts as success and leaves `into`
  // untouched.
  auto text = [&](const char* key, std::string& into) -> bool {
    if (!o.contains(key) || o[key].is_null()) return true;
    if (!o[key].is_string()) return false;
    into = o[key].get<std::string>();
    return true;
  };
  auto flag = [&](const char* key, bool& into) -> bool {
    if (!o.contains(key) || o[key].is_null()) return true;
    if (!o[key].is_boolean()) return false;
    into = o[key].get<bool>();
    return true;
  };
  std::string start;
  if (!text("title", out.title)) return std::unexpected("invalid dialog option title: expected a string");
  if (!text("defaultPath", start)) return std::unexpected("invalid dialog option defaultPath: expected a string");
  // An empty path counts as none given, leaving the start folder to the dialog.
  if (!start.empty()) out.start_dir = std::filesystem::path(start);
  if (!flag("directory", out.directory)) return std::unexpected("invalid dialog option directory: expected a boolean");
  if (!flag("multiple", out.multiple)) return std::unexpected("invalid dialog option multiple: expected a boolean");
  if (o.contains("filters") && !o["filters"].is_null()) {
    if (!o["filters"].is_array()) return std::unexpected("invalid dialog option filters: expected a list");
    for (const auto& f : o["filters"]) {
      // The order matters: value() throws on anything but an object, and indexing a const object
      // by a missing key is undefined, so both keys are proved here before they are read below.
      if (!f.is_object() || !f.value("name", nlohmann::json()).is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array())
        return std::unexpected("invalid dialog filter: expected {name, extensions}");
      FileFilter filter{f["name"].get<std::string>(), {}};
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) return std::unexpected("invalid dialog filter: extensions must be strings");
        filter.extensions.push_back(e.get<std::string>());
      }
      out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

// Bad options are answered at once on the calling thread. The dialog itself goes to the blocking
// pool because open_files holds its thread until the user answers.
CommandHandler make_open_dialog_handler(std::shared_ptr<Dialogs> dialogs) {
  return [dialogs](const CommandCall& call, CommandReply reply) {
    auto options = parse_open_dialog_options(call.args);
    if (!options) return reply(std::unexpected(options.error()));
    // The options are copied into the task, since the local result is gone once the handler
    // returns.
    boost::asio::post(blocking_pool(), [dialogs, options = *options, reply] {
      try {
        reply(open_dialog_result(options, dialogs->open_files(options)));
      } catch (const std::exception& ex) {
        // Turns an exception into an error reply, so the page is not left waiting for its answer.
        reply(std::unexpected(std::string("dialog failed: ") + ex.what()));
      }
    });
  };
}

// The shape follows the request, not the number of paths: with `multiple` set, one file still
// gives a list of one. A cancelled dialog gives null in both modes.
nlohmann::json open_dialog_result(const OpenDialogOptions& options, const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return nullptr;
  if (!options.multiple) return paths.front().string();
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : paths) list.push_back(p.string());
  return list;
}

}  // namespace zentu::shell
