#include "shell/main_thread.h"

#include <exception>
#include <iostream>

#include <glib.h>

namespace zentu::shell {

namespace {

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (const std::exception& ex) {
    std::cerr << "墨维AI剪辑: main-thread task failed: " << ex.what() << std::endl;
  } catch (...) {
    std::cerr << "墨维AI剪辑: main-thread task failed" << std::endl;
  }
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> fn) {
  if (on_main_thread()) {
    auto* owned = new std::function<void()>(std::move(fn));
    run_posted(owned);
    free_posted(owned);
    return;
  }
  // An idle source on the default context: never runs on the calling thread, even before the
  // event loop has started.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(fn)), free_posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace zentu::shell
