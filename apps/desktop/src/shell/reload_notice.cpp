// The notice over the web view while the page's reload is held back.
#include "shell/reload_notice.h"

#include <iostream>
#include <string>

#include <gtk/gtk.h>

namespace zentu::shell {

namespace {

constexpr const char* kNoticeKey = "zentu-reload-notice";

// The notice's widgets and its countdown; owned by the view's object data. The widgets go with the
// window too (then `box` is null).
struct Notice {
  GtkWidget* box = nullptr;
  GtkWidget* label = nullptr;
  gint64 reload_at_us = 0;  // monotonic
  guint tick = 0;
};

// The notice's words with `seconds` left.
std::string reload_notice_text(long long seconds) {
  return "编辑器页面接连意外停止\n" + std::to_string(seconds) + " 秒后重新加载";
}

long long seconds_left(const Notice& notice) {
  const gint64 left = notice.reload_at_us - g_get_monotonic_time();
  return left <= 0 ? 0 : (left + G_USEC_PER_SEC - 1) / G_USEC_PER_SEC;
}

void show_text(Notice& notice) {
  const std::string text = reload_notice_text(seconds_left(notice));
  gtk_label_set_text(GTK_LABEL(notice.label), text.c_str());
}

void free_notice(gpointer data) {
  auto* notice = static_cast<Notice*>(data);
  if (notice->tick) g_source_remove(notice->tick);
  if (notice->box) gtk_widget_destroy(notice->box);
  delete notice;
}

void on_box_destroyed(GtkWidget*, gpointer data) { static_cast<Notice*>(data)->box = nullptr; }

gboolean on_tick(gpointer data) {
  auto* notice = static_cast<Notice*>(data);
  if (notice->box) show_text(*notice);
  if (notice->box && seconds_left(*notice) > 0) return G_SOURCE_CONTINUE;
  notice->tick = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace

void show_reload_notice(WebKitWebView* view, std::chrono::milliseconds delay) {
  GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(view));
  if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) return;
  hide_reload_notice(view);
  auto* notice = new Notice;
  notice->reload_at_us = g_get_monotonic_time() + static_cast<gint64>(delay.count()) * 1000;
  // The page's colours, as the window has them before the first paint.
  notice->box = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(notice->box), "zentu-placeholder");
  notice->label = gtk_label_new(nullptr);
  gtk_label_set_justify(GTK_LABEL(notice->label), GTK_JUSTIFY_CENTER);
  gtk_container_add(GTK_CONTAINER(notice->box), notice->label);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notice->box);
  g_signal_connect(notice->box, "destroy", G_CALLBACK(on_box_destroyed), notice);
  show_text(*notice);
  gtk_widget_show_all(notice->box);
  notice->tick = g_timeout_add(1000, on_tick, notice);
  g_object_set_data_full(G_OBJECT(view), kNoticeKey, notice, free_notice);
  std::cerr << "墨维AI剪辑: the window shows the reload notice (" << seconds_left(*notice) << " s)" << std::endl;
}

void hide_reload_notice(WebKitWebView* view) { g_object_set_data(G_OBJECT(view), kNoticeKey, nullptr); }

}  // namespace zentu::shell
