#pragma once
// The main window's web view, as the bridge injector needs it. The shell implements it;
// tests use a fake. Both calls are thread-safe: the shell posts the work to the GTK main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zentu {

// What happens to the documents of the main view: a main-frame load began or committed, or the web
// process ended (the shell then reloads the page).
enum class PageEvent { load_started, load_committed, process_crashed, process_exceeded_memory, process_terminated };

class WebViewHandle {
public:
  virtual ~WebViewHandle() = default;

  // Evaluates a script in the main world of the page now shown. Returns false when the view is gone.
  // The result of the evaluation is ignored; failures are logged by the shell as one line.
  virtual bool evaluate_script(const std::string& script) = 0;

  // Calls listener (on the GTK main thread) after every finished main-frame load of the view; a
  // listener added when the current document has already finished loading is called once at once.
  virtual void add_load_finished_listener(std::function<void()> listener) = 0;

  // Calls listener (on the GTK main thread) at each of the view's page events, in the order the view
  // tells them; an ended web process is told before the shell reloads the page.
  virtual void add_page_event_listener(std::function<void(PageEvent)> listener) = 0;

  // Calls listener (on the GTK main thread) each time the shell holds the page's reload back after
  // an end of its web process (the ends follow each other closely), with the time until the reload;
  // told after the end's page event. A view that never holds a reload back tells nothing.
  virtual void add_reload_delay_listener(std::function<void(std::chrono::milliseconds)> listener) { (void)listener; }
};

using WebViewHandlePtr = std::shared_ptr<WebViewHandle>;

}  // namespace zentu
