#pragma once
// Native dialogs, behind an interface that tests can script.
// Every call blocks until the user answers: call them from a worker thread, never the GTK main thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zentu {

struct FileFilter {
  std::string name;                     // "Text"
  std::vector<std::string> extensions;  // {"txt", "md"}
};

struct FolderPickerOptions {
  std::string title;
  std::optional<std::filesystem::path> start_dir;
};

struct SaveDialogOptions {
  std::string title;
  std::optional<std::filesystem::path> start_dir;
  std::string file_name;
  std::vector<FileFilter> filters;
};

struct OpenDialogOptions {
  std::string title;
  std::optional<std::filesystem::path> start_dir;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

class Dialogs {
public:
  virtual ~Dialogs() = default;
  // nullopt when the user cancels.
  virtual std::optional<std::filesystem::path> pick_folder(const FolderPickerOptions& options) = 0;
  virtual std::optional<std::filesystem::path> save_file(const SaveDialogOptions& options) = 0;
  virtual std::vector<std::filesystem::path> open_files(const OpenDialogOptions& options) = 0;
};

}  // namespace zentu
