// Handing local media files to the page: an authorized file, or the files the user copied, opened
// here and given to a hidden file input of the page through the web view's file chooser.
#include <unistd.h>

#include <boost/asio/post.hpp>

#include "common/blocking_pool.h"
#include "media/media_files.h"
#include "shell/main_thread.h"
#include "shell/shell_core.h"

namespace zentu::shell {

namespace {

// Clicks the file input the shell's global script made for one pick (its name is checked plain).
constexpr const char* kClickPickFunction =
    "const input = document.querySelector('input[data-zentu-media-pick=\"' + pick + '\"]');"
    "if (!input) return false; input.click(); return true;";
// How long a clicked input may take to open its file chooser.
constexpr guint kPickTimeoutMs = 10000;

}  // namespace

// The picks are admitted like the read command: the shell's token, and a page that the read
// command's permission admits. The refusal's text, or none.
std::optional<std::string> ShellCore::refuse_pick(const nlohmann::json& message, std::string_view command,
                                                  std::string_view page_uri) const {
  if (!message.contains("token") || !message["token"].is_string() || message["token"].get<std::string>() != token)
    return "command refused: unknown caller";
  const std::string origin = page_origin(page_uri);
  if (!ctx.permissions.allows("read_media_file_base64", kMainLabel, origin))
    return "command " + std::string(command) + " is not allowed for window \"" + kMainLabel + "\" at origin " + origin;
  return std::nullopt;
}

// The page asks for a File of a local media file (see media_pick.h).
void ShellCore::start_media_pick(const nlohmann::json& message, std::string_view page_uri,
                                 std::function<void(CommandResult)> reply) {
  if (auto refusal = refuse_pick(message, kMediaPickCommand, page_uri)) return reply(std::unexpected(*refusal));
  auto request = parse_media_pick_args(message.contains("args") ? message["args"] : nlohmann::json());
  if (!request) return reply(std::unexpected(request.error()));
  const auto* roots = state ? state->get<media::MediaRootsPtr>() : nullptr;
  if (!roots || !*roots) return reply(std::unexpected(std::string("local media is not available")));
  auto self = shared_from_this();
  boost::asio::post(blocking_pool(), [self, request = *request, roots = *roots, reply = std::move(reply)] {
    auto opened = std::make_shared<media::MediaResult<media::OpenedMediaFile>>(media::open_media_file(request.path, *roots));
    post_to_main([self, request, opened, reply] {
      if (!*opened) return reply(std::unexpected(opened->error().message()));
      const media::OpenedMediaFile& file = **opened;
      if (self->pending_pick || !self->view) {
        ::close(file.fd);
        return reply(std::unexpected(std::string(self->view ? "another local media file is being handed to the page"
                                                              : "the page is gone")));
      }
      const auto handed = self->picked_files.keep(file.fd);
      // Worded so that the page takes it as "no road" and reads the file another way.
      if (!handed) return reply(std::unexpected(std::string("the page holds too many picked files to be handed another")));
      self->hand_over(request.pick, {descriptor_path(*handed)},
                      {{"path", file.path}, {"name", file.name}, {"mime_type", file.mime_type}, {"size", file.size}}, reply);
    });
  });
}

// The page asks for the media files the user copied (see media_pick.h). The clipboard's file list
// is read here, on the main thread; the files are looked at on the blocking pool.
void ShellCore::start_clipboard_pick(const nlohmann::json& message, std::string_view page_uri,
                                     std::function<void(CommandResult)> reply) {
  if (auto refusal = refuse_pick(message, kClipboardPickCommand, page_uri)) return reply(std::unexpected(*refusal));
  auto pick = parse_clipboard_pick_args(message.contains("args") ? message["args"] : nlohmann::json());
  if (!pick) return reply(std::unexpected(pick.error()));
  struct Request {
    std::weak_ptr<ShellCore> core;
    std::string pick;
    std::function<void(CommandResult)> reply;
  };
  gtk_clipboard_request_uris(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard*, gchar** uris, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        std::vector<std::string> paths;
        for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
          // Only local files have a path; a remote address is left out.
          if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
          }
        }
        auto self = request->core.lock();
        if (!self) return request->reply(std::unexpected(std::string("the page is gone")));
        boost::asio::post(blocking_pool(), [self, paths = std::move(paths), request = std::shared_ptr<Request>(std::move(request))] {
          auto scan = std::make_shared<ClipboardMediaScan>(scan_clipboard_paths(paths));
          post_to_main([self, scan, request] {
            nlohmann::json info = describe(*scan);
            std::vector<std::string> file_paths;
            for (const auto& file : scan->files) file_paths.push_back(file.path);
            if (file_paths.empty()) return request->reply(std::move(info));
            if (self->pending_pick || !self->view)
              return request->reply(std::unexpected(std::string(self->view ? "another local media file is being handed to the page"
                                                                            : "the page is gone")));
            self->hand_over(request->pick, std::move(file_paths), std::move(info), request->reply);
          });
        });
      },
      new Request{weak_from_this(), *pick, std::move(reply)});
}

// Clicks the page's input `pick` and keeps the files for the chooser it opens; the reply goes out
// once the chooser took them, or with an error when it does not open.
void ShellCore::hand_over(const std::string& pick, std::vector<std::string> file_paths, nlohmann::json info,
                          std::function<void(CommandResult)> reply) {
  pending_pick = PendingPick{std::move(file_paths), std::move(info), std::move(reply), 0};
  pending_pick->timeout = g_timeout_add(kPickTimeoutMs, [](gpointer data) -> gboolean {
    auto* core = static_cast<ShellCore*>(data);
    if (core->pending_pick) core->pending_pick->timeout = 0;
    core->finish_media_pick("the page's file input did not open");
    return G_SOURCE_REMOVE;
  }, this);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "pick", g_variant_new_string(pick.c_str()));
  webkit_web_view_call_async_javascript_function(
      view, kClickPickFunction, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* core = static_cast<ShellCore*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        const bool clicked = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        if (!clicked) core->finish_media_pick("the page's file input is gone");
      },
      this);
}

// Ends the pending pick: with its answer when the chooser took the file, else with `error`.
void ShellCore::finish_media_pick(std::optional<std::string> error) {
  if (!pending_pick) return;
  PendingPick pick = std::move(*pending_pick);
  pending_pick.reset();
  if (pick.timeout != 0) g_source_remove(pick.timeout);
  if (error) pick.reply(std::unexpected(*error));
  else pick.reply(std::move(pick.info));
}

// The web view's file chooser: answered with the pending pick's file, else shown to the user.
bool ShellCore::answer_file_chooser(WebKitFileChooserRequest* request) {
  if (!pending_pick) return false;
  std::vector<const gchar*> files;
  for (const auto& path : pending_pick->file_paths) files.push_back(path.c_str());
  files.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, files.data());
  finish_media_pick(std::nullopt);
  return true;
}

}  // namespace zentu::shell
