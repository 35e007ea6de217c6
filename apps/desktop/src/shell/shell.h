#pragma once
// The desktop shell on WebKitGTK/GTK3: the window "main" with its web view, the zentu:// scheme
// serving the embedded editor, page commands with permission checks, events to the page,
// native dialogs, downloads and the navigation policy.
#include <any>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "common/app_handle.h"
#include "common/dialogs.h"
#include "common/page_commands.h"
#include "common/web_view.h"
#include "context/app_context.h"
#include "media/media_files.h"

namespace zentu::shell {

class ShellCore;

// Shared state registered with the shell, one value per type.
class StateStore {
public:
  // False (and nothing changes) when a value of this type is already registered.
  template <class T>
  bool manage(T value) {
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  // nullptr when no value of this type is registered.
  template <class T>
  const T* get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }

private:
  std::map<std::type_index, std::any> values_;
};

// The running application as the setup step sees it (main thread only).
class App {
public:
  explicit App(std::shared_ptr<ShellCore> core) : core_(std::move(core)) {}
  AppHandlePtr handle() const;
  // The web view of the window with this label; nullptr when there is none.
  WebViewHandlePtr web_view(std::string_view label) const;
  std::expected<void, std::string> set_title(std::string_view label, const std::string& title);
  const StateStore& state() const;

private:
  std::shared_ptr<ShellCore> core_;
};

using SetupFn = std::function<std::expected<void, std::string>(App&)>;

// How the shell's run ended: its window closed; another instance runs on the same profile and was
// asked to bring its window to the front; or the profile folder takes no writes and the person was
// told so (a message window they closed, or without a display a line on stderr). In the last two
// this run made no window of the editor and no web view.
enum class RunEnd { closed, handed_over, profile_unwritable };

class Builder {
public:
  Builder();

  // The application handle; valid at once (events sent before the page exists are dropped).
  AppHandlePtr handle() const;
  // The GTK file-chooser dialogs of this shell (call them from worker threads).
  std::shared_ptr<Dialogs> native_dialogs() const;

  // Offers the dialog facility to the page as the command "plugin:dialog|open".
  Builder& dialogs(std::shared_ptr<Dialogs> dialogs);
  template <class T>
  bool manage(T value) {
    return state_.manage(std::move(value));
  }
  // The page commands; the shell checks permissions, then calls the handler on the main thread.
  Builder& commands(std::shared_ptr<PageCommandRegistry> registry);
  Builder& setup(SetupFn setup);
  // A script that runs at the start of every document of the main view, after the shell's own
  // scripts (so it finds `window.__ZENTU_SHELL__`) and before any script of the page.
  Builder& document_start_script(std::string source);

  // Checks that the profile (the user data folder of the context's identifier) takes writes
  // (RunEnd::profile_unwritable when not, see profile_check.h), takes it (see profile_lock.h), then
  // creates the window and its web view from the context, calls the setup step and runs the event
  // loop until the window closes (or SIGTERM/SIGINT closes it). When another instance holds the
  // profile, it is asked to come to the front, one line says so on stderr, and the run ends at once
  // (RunEnd::handed_over). An error when the profile cannot be taken, the application cannot be
  // built or the setup step fails.
  //
  // Test hook: when ZENTU_TEST_PAGE_SCRIPT names a file, its text runs in the page after every
  // finished main-frame load as the body of an async function, and the shell prints one line
  // "zentu-test-hook: <JSON result>" (or "zentu-test-hook-error: <message>") on stderr.
  // Only the end-to-end tests set it.
  std::expected<RunEnd, std::string> run(context::AppContext context);

private:
  std::shared_ptr<ShellCore> core_;
  StateStore state_;
  std::shared_ptr<Dialogs> page_dialogs_;
  std::shared_ptr<PageCommandRegistry> registry_;
  SetupFn setup_;
  std::vector<std::string> document_start_scripts_;
};

// Settles, for the processes the shell starts (the web view's processes above all), what the
// environment leaves open. Call it first in main, before any thread starts.
void prepare_child_environment();

// The origin of a page address as the permission check sees it: "zentu://localhost" for the
// embedded pages, "scheme://host[:port]" for http(s), "null" for anything else.
std::string page_origin(std::string_view uri);

// The cloud origin the page's "/api/" paths go to, from the ZENTU_CLOUD_ORIGIN setting: an https
// origin, or an http origin on the loopback address (a local stand-in). Trimmed, one trailing "/"
// dropped, lower-cased; nullopt (and the page keeps its built-in default) for anything else.
std::optional<std::string> cloud_origin_setting(std::string_view text);

// The document-start script that hands the page its environment values (window.__ZENTU_PAGE_ENV__,
// frozen); empty when there is nothing to hand over.
std::string page_env_script(const std::optional<std::string>& cloud_origin);

// Speech-recognition models are served to the page under this path from the models folder in the
// user's data directory ($XDG_DATA_HOME/<identifier>/models), one folder per model id.
inline constexpr std::string_view kModelsUrlPrefix = "/models/";

// The file a "/models/…" request path names under models_root, opened for reading (the caller owns
// its descriptor), or nullopt: every segment must be non-empty, not "." or "..", and made of
// letters, digits, ".", "_" and "-" (no escapes), and the file must be a regular file whose real
// path lies inside the real models folder; it is opened beneath that folder as local media are, so
// a folder swapped for a link after the check leads nowhere else.
std::optional<media::OpenedMediaFile> open_model_file(const std::filesystem::path& models_root,
                                                      std::string_view request_path);

// The content type a model file is served with: JSON, plain text or bytes.
std::string model_content_type(const std::filesystem::path& file);

// Whether the main view may show this address (the app's own pages only).
bool is_app_url(std::string_view uri);

// Opens an http(s) or mailto address in the default browser with xdg-open; false for other
// schemes or when xdg-open cannot be started.
bool open_in_browser(const std::string& url);

// The file name a download is saved under in dir: the suggested name made safe, with " (n)"
// added before the extension while the name is taken.
std::string download_file_name(const std::string& dir, std::string_view suggested);

// The reply envelope the page script reads: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string reply_envelope(const CommandResult& result);

// A page command, checked and ready to run.
struct PreparedCommand {
  CommandCall call;
  const CommandHandler* handler = nullptr;
};

// Reads a message of the page script ({token, cmd, args}) and checks it before anything runs:
// the channel token, the command name, the arguments (null or an object), the permission of the
// window and page origin in the resolved table, and a registered handler. Error: the rejection text.
std::expected<PreparedCommand, std::string> prepare_command(std::string_view message, std::string_view token,
                                                            std::string_view window_label, std::string_view page_uri,
                                                            const context::PermissionAuthority& permissions,
                                                            const PageCommandRegistry& registry);

// Options of "plugin:dialog|open" ({title, defaultPath, directory, multiple, filters}).
std::expected<OpenDialogOptions, std::string> parse_open_dialog_options(const nlohmann::json& args);
// The handler of "plugin:dialog|open": reads the options, shows the dialog from the blocking
// pool (the dialog itself runs on the main thread) and replies once.
CommandHandler make_open_dialog_handler(std::shared_ptr<Dialogs> dialogs);

// The value "plugin:dialog|open" resolves with: null, a path, or a list of paths.
nlohmann::json open_dialog_result(const OpenDialogOptions& options, const std::vector<std::filesystem::path>& paths);

}  // namespace zentu::shell
