// The start's one check that the profile folder takes writes, and the message window that says
// when it does not.
#include "shell/profile_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <glib.h>
#include <gtk/gtk.h>

#include "common/folder_write.h"

namespace zentu::shell {

namespace {

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  return false;
}

}  // namespace

std::string write_failure_reason(int err) {
  switch (err) {
    case EROFS:
      return "文件夹所在的磁盘是只读的";
    case EACCES:
    case EPERM:
      return "没有写入这个文件夹的权限";
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间已满";
    case ENOTDIR:
    case EEXIST:
      return "路径中有一项是文件而不是文件夹";
    case ENAMETOOLONG:
      return "路径太长";
    case EIO:
      return "磁盘读写出错";
    default:
      return "系统错误 " + std::to_string(err) + "（" + std::strerror(err) + "）";
  }
}

std::optional<ProfileWriteProblem> profile_write_problem(const std::filesystem::path& folder) {
  int err = g_mkdir_with_parents(folder.c_str(), 0700) == 0 ? new_file_error(folder) : errno;
  if (err == 0) return std::nullopt;
  return ProfileWriteProblem{folder, write_failure_reason(err)};
}

std::string profile_write_problem_text(const ProfileWriteProblem& problem) {
  // A path that is not UTF-8 is shown as the file manager would show it.
  char* shown = g_filename_display_name(problem.folder.c_str());
  std::string text = std::string("无法写入数据文件夹 ") + shown + "：" + problem.reason +
                     "。请检查该文件夹的权限或剩余空间后重新启动。";
  g_free(shown);
  return text;
}

void tell_profile_unwritable(const ProfileWriteProblem& problem) {
  const std::string text = profile_write_problem_text(problem);
  std::cerr << text << std::endl;
  if (!has_display() || !gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", kProfileUnwritableTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  // The button's words are ours: GTK's stock "Close" would follow the system's language.
  gtk_dialog_add_button(GTK_DIALOG(dialog), "关闭", GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), kProfileUnwritableTitle);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // The window leaves the screen before the process ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace zentu::shell
