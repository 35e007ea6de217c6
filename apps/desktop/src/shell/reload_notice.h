#pragma once
// While the page's reload is held back after its web process ended again and again, the window
// says so: the page is gone and the web view shows nothing, so the shell covers it with a notice in
// the page's colours that counts the seconds down to the reload.
#include <chrono>

#include <webkit2/webkit2.h>

namespace zentu::shell {

// Shows the notice over `view` (in the overlay that holds it), counting down from `delay`; a notice
// already shown starts over. Main thread only.
void show_reload_notice(WebKitWebView* view, std::chrono::milliseconds delay);
// Takes the notice away (the reload begins); nothing when none is shown. Main thread only.
void hide_reload_notice(WebKitWebView* view);

}  // namespace zentu::shell
