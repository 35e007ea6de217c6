// Readies the web view's data directory before a web view uses it: a previous run's web view
// processes are waited for, and databases whose creation a crash cut short are cleared away.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zentu::shell {

/// Processes other than this one holding a file open under any of `dirs`, in ascending order.
std::vector<pid_t> storage_holders(const std::vector<std::filesystem::path>& dirs);

/// Waits until no other process holds a file under `dirs` or `timeout` passes; returns the
/// processes still holding one (empty when the directories are free).
std::vector<pid_t> wait_for_storage_release(const std::vector<std::filesystem::path>& dirs,
                                            std::chrono::milliseconds timeout);

/// True when the IndexedDB file at `file` is one the web view can never open again: its
/// metadata table exists but lacks the name, version or metadata version (the web view creates
/// that table and fills it in separate steps, so a kill in between leaves it so), and it holds
/// no object store and no record. Files that are not such a database answer false.
bool is_unfinished_database(const std::filesystem::path& file);

/// Removes every unfinished IndexedDB database (the file with its -wal and -shm, and its folder
/// when that is left empty) under `data_dir`; returns the files removed. Only call this while no
/// process has the directory in use.
std::vector<std::filesystem::path> remove_unfinished_databases(const std::filesystem::path& data_dir);

/// What a start does before creating its web view: waits up to `timeout` for a previous run's web
/// view processes to leave the data and cache directories, then clears unfinished databases. When
/// the directories stay in use the databases are left as they are. Progress goes to stderr.
void prepare_webview_storage(const std::filesystem::path& data_dir, const std::filesystem::path& cache_dir,
                             std::chrono::milliseconds timeout);

}  // namespace zentu::shell
