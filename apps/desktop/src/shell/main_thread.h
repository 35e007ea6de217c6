#pragma once
// Every GTK and WebKit call runs on the GTK main thread; other threads post their work here.
#include <functional>

namespace zentu::shell {

// Runs fn on the GTK main thread: at once when the
// caller already is the main thread, else from the event loop. Exceptions are caught and logged.
void post_to_main(std::function<void()> fn);

// True on the thread that owns the default main context (the GTK main thread while it runs).
bool on_main_thread();

}  // namespace zentu::shell
