// The media framework's plugin registry, brought up to date off the GTK loop (see media_registry.h).
// The web engine's library links the framework, so its entry point is looked up in this process;
// nothing of it is linked here.
#include "shell/media_registry.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <thread>

#include <glib.h>

namespace zentu::shell {

namespace {

using InitCheck = gboolean (*)(int*, char***, GError**);

std::string initialize() {
  void* symbol = dlsym(RTLD_DEFAULT, "gst_init_check");
  if (!symbol) {
    // Not loaded with the web engine here: load it (it stays, as the framework cannot be unloaded).
    void* library = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::string("the media framework is not installed: ") + dlerror();
    symbol = dlsym(library, "gst_init_check");
    if (!symbol) return "the media framework has no gst_init_check";
  }
  GError* error = nullptr;
  if (reinterpret_cast<InitCheck>(symbol)(nullptr, nullptr, &error)) return {};
  std::string message = error && error->message ? error->message : "the media framework did not start";
  if (error) g_error_free(error);
  return message;
}

// The preparing thread's id while it runs (0 otherwise); the lock keeps it from ending, and its id
// from being reused, while another thread changes its priority.
std::mutex preparing_lock;
pid_t preparing_thread = 0;

}  // namespace

std::string prepare_media_registry() {
  static std::once_flag once;
  static std::string outcome;
  std::call_once(once, [] { outcome = initialize(); });
  return outcome;
}

void start_media_registry_preparation() {
  std::thread([] {
    {
      std::lock_guard lock(preparing_lock);
      sched_param idle{};
      pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
      preparing_thread = ::gettid();
    }
    std::string failed = prepare_media_registry();
    {
      std::lock_guard lock(preparing_lock);
      preparing_thread = 0;
    }
    if (!failed.empty()) std::cerr << "墨维AI剪辑: the media framework's registry was not prepared: " << failed << std::endl;
  }).detach();
}

bool end_media_registry_idle_priority() {
  std::lock_guard lock(preparing_lock);
  if (preparing_thread == 0) return false;
  sched_param normal{};
  return ::sched_setscheduler(preparing_thread, SCHED_OTHER, &normal) == 0;
}

}  // namespace zentu::shell
