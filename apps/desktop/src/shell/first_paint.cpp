/*
 * Hides the time before the page's first frame by putting a titled, page-coloured widget over the
 * web view. The setup function builds the overlay, then injects a script that posts a message once
 * the page has painted. That message and a timer both lead to the same removal function, and
 * whichever comes first does the work. The overlay itself carries the pointer to the placeholder,
 * so no separate state object is needed.
 */
#include "shell/first_paint.h"

#include <cstdlib>
#include <string_view>

namespace zentu::shell {

namespace {

// The script below spells this name out in its postMessage call, so the two must change together.
constexpr const char* kHandler = "zentuFirstPaint";
constexpr guint kPlaceholderLimitSeconds = 15;  // a page that never paints still gets the window

// Posts once, two animation frames after the document's first content is in: by then that frame
// is on screen.
constexpr const char* kFirstPaintScript = R"JS((function () {
  var sent = false;
  function send() {
    if (sent) return;
    sent = true;
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        try { window.webkit.messageHandlers.zentuFirstPaint.postMessage('painted'); } catch (e) {}
      });
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', send, { once: true });
  else send();
})();)JS";

// The page's own background and text colours (its light and dark themes).
struct Palette {
  const char* background;
  const char* foreground;
};
constexpr Palette kLight{"#ffffff", "#1c1c1c"};
constexpr Palette kDark{"#0d0d0d", "#dedede"};

bool ends_dark(std::string_view name) { return name.ends_with("-dark") || name.ends_with(":dark"); }

// Stealing the data clears the pointer as it is read, so a second call finds null and does
// nothing. This lets the message, the timer and the messages of later documents all call it in any
// order.
void remove_placeholder(GtkWidget* overlay) {
  auto* placeholder = static_cast<GtkWidget*>(g_object_steal_data(G_OBJECT(overlay), "zentu-placeholder"));
  if (placeholder) gtk_widget_destroy(placeholder);
}

// The message text is not looked at: its arrival is the whole signal.
void on_first_paint(WebKitUserContentManager*, JSCValue*, gpointer overlay) {
  remove_placeholder(GTK_WIDGET(overlay));
}

}  // namespace

// GTK_THEME is looked at first, so "Adwaita:dark" answers true at once. A value without a dark
// ending does not mean light; the GTK settings still decide then.
bool desktop_prefers_dark() {
  if (const char* theme = std::getenv("GTK_THEME"); theme && ends_dark(theme)) return true;
  gboolean prefer = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name", &name, nullptr);
  const bool dark = prefer || (name && ends_dark(name));
  // g_object_get hands back a copy of the string, which the caller must free; g_free accepts null.
  g_free(name);
  return dark;
}

GtkWidget* add_first_paint_placeholder(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* content,
                                       const std::string& title) {
  const Palette& palette = desktop_prefers_dark() ? kDark : kLight;
  GdkRGBA background;
  gdk_rgba_parse(&background, palette.background);
  // The view paints its own background, so the window's CSS colour would not show through it while
  // the page is empty.
  webkit_web_view_set_background_color(view, &background);

  // The provider is added for the whole screen, so the rules are tied to these class names to
  // leave other windows alone.
  const std::string css = std::string("window.zentu-main, .zentu-placeholder { background-color: ") +
                          palette.background + "; } .zentu-placeholder label { color: " + palette.foreground +
                          "; font-size: 20px; }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider, so this one can go.
  g_object_unref(provider);
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), "zentu-main");

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  // An event box has a window of its own, so its background can cover the view below; a bare label
  // would leave the view visible around the text.
  GtkWidget* placeholder = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(placeholder), "zentu-placeholder");
  gtk_container_add(GTK_CONTAINER(placeholder), gtk_label_new(title.c_str()));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), placeholder);
  g_object_set_data(G_OBJECT(overlay), "zentu-placeholder", placeholder);

  webkit_user_content_manager_register_script_message_handler(content, kHandler);
  // Connected with the overlay as the object, so the handler is dropped when the overlay is
  // finalized, even if `content` lives longer.
  g_signal_connect_object(content, (std::string("script-message-received::") + kHandler).c_str(),
                          G_CALLBACK(on_first_paint), overlay, G_CONNECT_DEFAULT);
  // Injected at document start, before the content is parsed, which is why the script itself waits
  // for DOMContentLoaded.
  WebKitUserScript* script = webkit_user_script_new(kFirstPaintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kPlaceholderLimitSeconds,
                             [](gpointer data) -> gboolean {
                               remove_placeholder(GTK_WIDGET(data));
                               return G_SOURCE_REMOVE;
                             },
                             g_object_ref(overlay), g_object_unref);
  return overlay;
}

}  // namespace zentu::shell
