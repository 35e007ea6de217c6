#pragma once
// Private folders for the images an answer names instead of carrying them: each made fresh (mode
// 0700) under the user's cache and removed, with its files, when its holder goes.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zentu::exporting {

// Where the folders are made: $XDG_CACHE_HOME/ai.zentu.desktop/review-frames, with ~/.cache in
// place of an unset or relative $XDG_CACHE_HOME; empty when neither is known.
std::filesystem::path answer_folders_root();

// The folders made for the answers of one holder (an MCP connection: its answers are read while
// it is open). Thread-safe; the destructor removes every folder made.
class AnswerFolders {
 public:
  AnswerFolders() = default;
  ~AnswerFolders();
  AnswerFolders(const AnswerFolders&) = delete;
  AnswerFolders& operator=(const AnswerFolders&) = delete;

  // A new folder {label}-{pid}-XXXXXX under the root (made with mode 0700 where missing), or in the
  // temporary folder when the root is unknown; the system's text when it cannot be made. The first
  // call of a process also removes folders that processes no longer running left there.
  std::expected<std::filesystem::path, std::string> make(std::string_view label);

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> made_;
};

// The holder of answers given outside any connection: its folders go when the process ends.
std::shared_ptr<AnswerFolders> process_answer_folders();

}  // namespace zentu::exporting
