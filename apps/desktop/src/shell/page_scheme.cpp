// The zentu://localhost/ scheme: the embedded editor's files, the speech-recognition models and
// the local-media road, each answered on the main thread after its reading on the blocking pool.
#include <initializer_list>
#include <iostream>
#include <utility>

#include <unistd.h>

#include <boost/asio/post.hpp>

#include "common/blocking_pool.h"
#include "media/media_files.h"
#include "shell/local_media_route.h"
#include "shell/main_thread.h"
#include "shell/range_stream.h"
#include "shell/shell_core.h"

namespace zentu::shell {

namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", webkit_uri_scheme_request_get_path(request));
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers the request with the bytes (their reference taken over), the status with its standard
// reason, the content type and the given response headers.
void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, guint status, const char* content_type,
                       std::initializer_list<std::pair<const char*, const char*>> headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name, value);
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_with_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  constexpr const char* kType = "text/plain; charset=utf-8";
  finish_with_bytes(request, g_bytes_new(text.data(), text.size()), static_cast<guint>(status), kType,
                    {{"Content-Type", kType}, {"Cache-Control", "no-store"}});
}

}  // namespace

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  try {
    static_cast<ShellCore*>(data)->serve(request);
  } catch (const std::exception& ex) {
    std::cerr << "墨维AI剪辑: serving a page request failed: " << ex.what() << std::endl;
  }
}

void ShellCore::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (page_origin(uri ? uri : "") != context::kLocalOrigin) return finish_not_found(request);
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  if (path.starts_with(kModelsUrlPrefix)) return serve_model_file(request, path);
  if (path == kLocalMediaUrlPath) return serve_local_media(request);
  g_object_ref(request);
  auto self = shared_from_this();
  // Decompression runs on the blocking pool; the request is answered on the main thread.
  boost::asio::post(blocking_pool(), [self, request, path] {
    std::optional<context::ServedFile> served;
    try {
      served = self->ctx.assets.serve(path);
    } catch (const std::exception& ex) {
      std::cerr << "墨维AI剪辑: serving " << path << " failed: " << ex.what() << std::endl;
    }
    auto file = std::make_shared<std::optional<context::ServedFile>>(std::move(served));
    post_to_main([request, file, path] {
      if (!file->has_value()) {
        // A plain 404 (not a load error): a path of no file, such as a server route under /api/
        // that the page's web deployment has and this shell does not, fails the page's fetch
        // with its status.
        finish_with_text(request, 404, "not found: " + path);
        g_object_unref(request);
        return;
      }
      auto* bytes_owner = new std::vector<std::uint8_t>(std::move((*file)->bytes));
      GBytes* bytes = g_bytes_new_with_free_func(bytes_owner->data(), bytes_owner->size(),
                                                 [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                                 bytes_owner);
      const char* type = (*file)->content_type.c_str();
      finish_with_bytes(request, bytes, 200, type,
                        {{"Content-Type", type}, {"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-cache"}});
      g_object_unref(request);
    });
  });
}

// Model files are large: they are streamed from the descriptor opened with the folder checks (never
// opened again by name), never read whole into memory.
void ShellCore::serve_model_file(WebKitURISchemeRequest* request, const std::string& path) {
  g_object_ref(request);
  auto self = shared_from_this();
  boost::asio::post(blocking_pool(), [self, request, path] {
    auto file = std::make_shared<std::optional<media::OpenedMediaFile>>(open_model_file(self->models_dir, path));
    post_to_main([request, file, path] {
      if (!file->has_value()) {
        // A plain 404 (not a load error), so the page can tell a missing model file from a broken one.
        finish_with_bytes(request, g_bytes_new(nullptr, 0), 404, "text/plain", {{"Access-Control-Allow-Origin", "*"}});
        g_object_unref(request);
        return;
      }
      const media::OpenedMediaFile& opened = **file;
      std::string type = model_content_type(path);
      GInputStream* stream = range_input_stream_new(opened.fd, 0, opened.size);
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(opened.size));
      webkit_uri_scheme_response_set_content_type(response, type.c_str());
      webkit_uri_scheme_response_set_status(response, 200, "OK");
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Type", type.c_str());
      soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
      soup_message_headers_append(headers, "Content-Length", std::to_string(opened.size).c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_object_unref(request);
    });
  });
}


// A local media file, whole or one byte range, streamed from its descriptor: the bytes pass from
// the disk to the page in the web view's read-sized pieces, never gathered in this process. Only
// the app's own page may ask (the request comes from the main view, showing a page that the read
// command's permission admits, and carries the token the shell handed that page), and the file is
// opened with the read command's checks and refusals.
void ShellCore::serve_local_media(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parsed = parse_local_media_request(uri ? uri : "");
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const bool from_page = view != nullptr && webkit_uri_scheme_request_get_web_view(request) == view &&
                         ctx.permissions.allows("read_media_file_base64", kMainLabel, page_origin(page ? page : ""));
  if (!parsed || !from_page || parsed->token != media_token) return finish_with_text(request, 403, "local media request refused");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD")
    return finish_with_text(request, 405, "local media is read with GET");
  std::optional<std::string> range;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;
  const auto* roots = state ? state->get<media::MediaRootsPtr>() : nullptr;
  if (!roots || !*roots) return finish_with_text(request, 500, "local media is not available");
  g_object_ref(request);
  auto self = shared_from_this();
  boost::asio::post(blocking_pool(), [self, request, path = parsed->path, range, roots = *roots] {
    auto opened = std::make_shared<media::MediaResult<media::OpenedMediaFile>>(media::open_media_file(path, *roots));
    post_to_main([request, opened, range] {
      if (!*opened) {
        finish_with_text(request, status_for_media_error(opened->error()), opened->error().message());
        g_object_unref(request);
        return;
      }
      const media::OpenedMediaFile& file = **opened;
      const auto answer = answer_byte_range(range ? std::optional<std::string_view>(*range) : std::nullopt, file.size);
      const std::string size_text = std::to_string(file.size);
      if (answer.kind == ByteRangeAnswer::Kind::Unsatisfiable) {
        ::close(file.fd);
        finish_with_text(request, 416, "requested range lies outside the file (" + size_text + " bytes)");
        g_object_unref(request);
        return;
      }
      GInputStream* stream = range_input_stream_new(file.fd, answer.offset, answer.length);
      const bool partial = answer.kind == ByteRangeAnswer::Kind::Partial;
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.length));
      webkit_uri_scheme_response_set_status(response, partial ? 206 : 200, partial ? "Partial Content" : "OK");
      webkit_uri_scheme_response_set_content_type(response, file.mime_type.c_str());
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Type", file.mime_type.c_str());
      soup_message_headers_append(headers, "Content-Length", std::to_string(answer.length).c_str());
      soup_message_headers_append(headers, "Accept-Ranges", "bytes");
      soup_message_headers_append(headers, "Cache-Control", "no-store");
      if (partial) {
        const std::string content_range = "bytes " + std::to_string(answer.offset) + "-" +
                                          std::to_string(answer.offset + answer.length - 1) + "/" + size_text;
        soup_message_headers_append(headers, "Content-Range", content_range.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(response, headers);
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_object_unref(request);
    });
  });
}

}  // namespace zentu::shell
