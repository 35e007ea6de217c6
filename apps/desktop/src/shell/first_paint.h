// The window before the page has painted: the page's background colour behind the web view and a
// placeholder above it that goes at the page's first painted frame, so no blank frame is shown.
#pragma once

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zentu::shell {

// Gives the window and the web view the page's background colour (dark or light, as the page will
// choose by the system's preference), registers the page's first-paint message on `content` with
// the script that sends it, and returns an overlay holding `view` under a placeholder that shows
// `title`. The placeholder goes at the first painted frame of the first document, or after a
// while in any case. Call before the view loads anything; the returned widget goes into `window`.
GtkWidget* add_first_paint_placeholder(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content,
                                       const std::string& title);

// Whether the desktop asks for a dark theme (GTK's dark preference, or a dark theme variant).
bool desktop_prefers_dark();

}  // namespace zentu::shell
