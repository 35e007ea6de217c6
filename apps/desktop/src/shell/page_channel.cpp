// The page's channel to the shell: page commands in (each answered exactly once), events and
// scripts out, and the handles through which the servers reach the window.
#include <atomic>
#include <iostream>

#include "common/blocking_pool.h"
#include "shell/main_thread.h"
#include "shell/shell_core.h"

namespace zentu::shell {

namespace {

// The body of an async function whose arguments name and detail come from emit_now, so neither is
// pasted into script text. A detail that is not valid JSON throws in the page, and
// on_emit_finished logs it.
constexpr const char* kEmitFunction =
    "window.dispatchEvent(new CustomEvent(name, { detail: JSON.parse(detail) })); return true;";

// Lets other threads reach the window without keeping the shell alive: each call locks the weak
// pointer, and a posted task holds the core until it has run. A true answer from the emit methods
// means that the event was posted, not that the page received it, since emit_now drops it when the
// view has gone by then.
class GtkAppHandle final : public AppHandle {
public:
  explicit GtkAppHandle(std::weak_ptr<ShellCore> core) : core_(std::move(core)) {}
  bool emit(const std::string& event, const nlohmann::json& payload) override {
    auto core = core_.lock();
    if (!core || !core->view_alive) return false;
    // Bytes that are not valid UTF-8 become replacement characters; with the default handler
    // dump() would throw on them.
    return emit_text(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // The text is written by the caller (a call's arguments off the servers' loops), so the main
  // thread only hands it to the view.
  bool emit_text(const std::string& event, std::string payload_json) override {
    auto core = core_.lock();
    if (!core || !core->view_alive) return false;
    post_to_main([core, event, text = std::move(payload_json)]() mutable { core->emit_now(event, std::move(text)); });
    return true;
  }
  std::filesystem::path resource_dir() const override {
    auto core = core_.lock();
    // Once the shell is gone this still names a folder, the one set at build time, while
    // models_dir and storage_dir answer an empty path.
    return core ? core->resource_dir : std::filesystem::path(ZENTU_SOURCE_RESOURCE_DIR);
  }
  std::string version() const override { return std::string(context::build_version()); }
  std::filesystem::path models_dir() const override {
    auto core = core_.lock();
    return core ? core->models_dir : std::filesystem::path();
  }
  std::filesystem::path storage_dir() const override {
    auto core = core_.lock();
    return core ? core->storage_dir : std::filesystem::path();
  }

private:
  std::weak_ptr<ShellCore> core_;
};

// The window's script and listener side, with the same weak hold on the core. Listeners are added
// through post_to_main and called from the view's signal handlers on that same thread, so the
// lists need no lock here. With the core gone, a listener is dropped without notice.
class GtkWebViewHandle final : public WebViewHandle {
public:
  explicit GtkWebViewHandle(std::weak_ptr<ShellCore> core) : core_(std::move(core)) {}
  bool evaluate_script(const std::string& script) override {
    auto core = core_.lock();
    if (!core || !core->view_alive) return false;
    post_to_main([core, script] { core->evaluate_now(script); });
    return true;
  }
  void add_load_finished_listener(std::function<void()> listener) override {
    auto core = core_.lock();
    if (!core) return;
    // A listener added after the document has finished loading hears of that load at once.
    post_to_main([core, listener = std::move(listener)] {
      core->load_listeners.push_back(listener);
      // The count rules out a view that has loaded nothing yet, which is not loading either.
      // During a reload the listener is not called here, as the end of that load will call it.
      if (core->view && core->loads_finished > 0 && !webkit_web_view_is_loading(core->view)) listener();
    });
  }
  void add_page_event_listener(std::function<void(PageEvent)> listener) override {
    auto core = core_.lock();
    if (!core) return;
    post_to_main([core, listener = std::move(listener)] { core->page_event_listeners.push_back(listener); });
  }
  void add_reload_delay_listener(std::function<void(std::chrono::milliseconds)> listener) override {
    auto core = core_.lock();
    if (!core) return;
    post_to_main([core, listener = std::move(listener)] { core->reload_delay_listeners.push_back(listener); });
  }

private:
  std::weak_ptr<ShellCore> core_;
};

// One pending reply to the page. The reply is sent exactly once, on the main thread; a handler
// that drops its reply without answering rejects the page's promise.
class ReplySlot {
public:
  // Takes a reference to both objects, because the answer may come long after the signal handler
  // has returned. The task posted by send() gives both back.
  ReplySlot(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  // Runs when the last copy of the shared slot goes. After a real answer the flag in send() turns
  // this into nothing.
  ~ReplySlot() { send(CommandResult(std::unexpected(std::string("command ended without a reply")))); }

  void send(const CommandResult& result) {
    // The exchange is atomic, so of two threads answering at once one goes on and the other
    // returns. It also ensures that the references are given back once.
    if (sent_.exchange(true)) return;
    std::string text = reply_envelope(result);
    // The task captures these pointers and not the slot itself, which may be destroyed before the
    // task runs, as it is when the destructor sends.
    auto* reply = reply_;
    auto* js = js_;
    post_to_main([reply, js, text = std::move(text)]() mutable {
      JSCValue* value = jsc_value_new_string(js, text.c_str());
      free_on_blocking_pool(std::move(text));  // copied into the page's string: megabytes, maybe
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::atomic<bool> sent_{false};
};

// Takes ownership of error and frees it; null is allowed and logged as unknown.
void log_js_error(const char* what, GError* error) {
  std::cerr << "墨维AI剪辑: " << what << ": " << (error ? error->message : "unknown error") << std::endl;
  if (error) g_error_free(error);
}

void on_evaluate_finished(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  else log_js_error("script evaluation failed", error);
}

void on_emit_finished(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  else log_js_error("event dispatch failed", error);
}

// Prints the test script's result on stderr as one line of JSON, or "undefined" when the value has
// no JSON form. Failures get a prefix of their own, so a reader of the output can tell the two
// apart.
void on_test_hook_finished(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::cerr << "zentu-test-hook-error: " << (error ? error->message : "unknown") << std::endl;
    if (error) g_error_free(error);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  std::cerr << "zentu-test-hook: " << (json ? json : "undefined") << std::endl;
  g_free(json);
  g_object_unref(value);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  // An exception must not travel through the C code that emitted the signal. The page still gets
  // its answer, from the ReplySlot's destructor once the last holder is gone.
  try {
    static_cast<ShellCore*>(data)->dispatch_command(message, reply);
  } catch (const std::exception& ex) {
    std::cerr << "墨维AI剪辑: page command failed: " << ex.what() << std::endl;
  }
  // Tells WebKit that the reply is taken care of, even if it is sent later.
  return TRUE;
}

void tell_page_event(ShellCore* core, PageEvent event) {
  // Walks a copy, because a listener that adds another one on this thread changes the original
  // list at once, which would invalidate the loop's iterators. A listener that throws does not
  // keep the rest from hearing the event.
  auto listeners = core->page_event_listeners;
  for (auto& listener : listeners) {
    try {
      listener(event);
    } catch (const std::exception& ex) {
      std::cerr << "墨维AI剪辑: page event listener failed: " << ex.what() << std::endl;
    }
  }
}

void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  tell_page_event(static_cast<ShellCore*>(data), reason == WEBKIT_WEB_PROCESS_CRASHED ? PageEvent::process_crashed
                                                 : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                     ? PageEvent::process_exceeded_memory
                                                     : PageEvent::process_terminated);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* core = static_cast<ShellCore*>(data);
  if (event == WEBKIT_LOAD_STARTED) return tell_page_event(core, PageEvent::load_started);
  if (event == WEBKIT_LOAD_COMMITTED) return tell_page_event(core, PageEvent::load_committed);
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Raised before the listeners run, so code they call already sees this load counted.
  ++core->loads_finished;
  auto listeners = core->load_listeners;
  for (auto& listener : listeners) {
    try {
      listener();
    } catch (const std::exception& ex) {
      std::cerr << "墨维AI剪辑: load listener failed: " << ex.what() << std::endl;
    }
  }
  // Comes after the listeners, so the test script starts once they have handled the load.
  core->run_test_hook();
}

}  // namespace

AppHandlePtr make_app_handle(std::weak_ptr<ShellCore> core) { return std::make_shared<GtkAppHandle>(std::move(core)); }

WebViewHandlePtr make_web_view_handle(std::weak_ptr<ShellCore> core) {
  return std::make_shared<GtkWebViewHandle>(std::move(core));
}

void connect_page_commands(WebKitUserContentManager* content, const char* message_handler, ShellCore* core) {
  // Connected before the handler is registered, so no message can arrive unheard. The signal's
  // detail after "::" is the handler's name, which limits the callback to that handler. The core
  // is passed as a bare pointer and must outlive the connection, as in watch_page_loads.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + message_handler).c_str(),
                   G_CALLBACK(on_script_message), core);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler, nullptr);
}

void watch_page_loads(WebKitWebView* view, ShellCore* core) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), core);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), core);
}

void ShellCore::dispatch_command(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Made before any check, so that each way out of this method, an exception included, ends in a
  // reply.
  auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(message));
  if (!jsc_value_is_string(message)) return slot->send(std::unexpected(std::string("invalid command message")));
  char* raw = jsc_value_to_string(message);
  std::string text = raw ? raw : "";
  g_free(raw);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  // Parsing without exceptions gives a non-object for broken text, which then falls through to
  // prepare_command with the text unchanged. The two pick commands branch off here because the
  // shell answers them itself, through the file chooser, rather than through the registry.
  if (auto message = nlohmann::json::parse(text, nullptr, false); message.is_object() && message.contains("cmd")) {
    auto answer = [slot](CommandResult result) { slot->send(result); };
    if (message["cmd"] == kMediaPickCommand) return start_media_pick(message, uri ? uri : "", answer);
    if (message["cmd"] == kClipboardPickCommand) return start_clipboard_pick(message, uri ? uri : "", answer);
  }
  auto prepared = prepare_command(text, token, kMainLabel, uri ? uri : "", ctx.permissions, *registry);
  if (!prepared) return slot->send(std::unexpected(prepared.error()));
  try {
    (*prepared->handler)(prepared->call, [slot](CommandResult result) { slot->send(result); });
  } catch (const std::exception& ex) {
    // If the handler had already answered before it threw, the slot ignores this second reply.
    slot->send(std::unexpected("command " + prepared->call.name + " failed: " + ex.what()));
  }
}

void ShellCore::emit_now(const std::string& event, std::string payload) {
  // The view may have gone between the post and this call; the event is then dropped.
  if (!view) return;
  // A GVariant string is its bytes and a final NUL, as the std::string holds them: the detail (it
  // may be megabytes) is handed over as it is, neither copied nor read again here.
  auto* detail = new std::string(std::move(payload));
  // The size includes the final NUL: "{}" is handed over as 3 bytes. TRUE makes GLib take the
  // bytes as well formed without checking, so the text must be valid UTF-8 with no NUL inside.
  // emit() sees to the encoding through dump(); callers of emit_text must do so themselves. The
  // string lives on the heap because a short one keeps its bytes inside the object, which
  // therefore must not move.
  GVariant* detail_value = g_variant_new_from_data(G_VARIANT_TYPE_STRING, detail->c_str(), detail->size() + 1, TRUE,
                                                   [](gpointer text) {
                                                     auto* owned = static_cast<std::string*>(text);
                                                     // Runs when the last reference to the variant goes.
                                                     // The buffer is released on the blocking pool, and
                                                     // only the emptied string object is deleted here.
                                                     free_on_blocking_pool(std::move(*owned));
                                                     delete owned;
                                                   },
                                                   detail);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "detail", detail_value);
  webkit_web_view_call_async_javascript_function(view, kEmitFunction, -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, on_emit_finished, nullptr);
}

void ShellCore::evaluate_now(const std::string& script) {
  if (!view) return;
  // The length is passed, so the script is not measured again. Its value is discarded;
  // on_evaluate_finished only logs a failure.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, on_evaluate_finished, nullptr);
}

void ShellCore::run_test_hook() {
  // An empty script means no hook. Otherwise it runs after every finished load, reloads included,
  // as a function body that can await and return a value.
  if (test_script.empty() || !view) return;
  webkit_web_view_call_async_javascript_function(view, test_script.c_str(), static_cast<gssize>(test_script.size()),
                                                 nullptr, nullptr, nullptr, nullptr, on_test_hook_finished, nullptr);
}

}  // namespace zentu::shell
