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
/// no object store and no record. Files that are not such a database answer false. The file is
/// read, through a -wal file a killed run left, and nothing is written back: the -wal is left for
/// the web view to fold in (folding it in here would wait on the disk for every such database).
bool is_unfinished_database(const std::filesystem::path& file);

struct DatabaseCheck {
  std::vector<std::filesystem::path> removed;
  std::size_t checked = 0;
  std::size_t left = 0;  // not reached by the deadline: left as they are
};

/// Removes every unfinished IndexedDB database (the file with its -wal and -shm, and its folder
/// when that is left empty) under `data_dir`, checking until `deadline`. Only call this while no
/// process has the directory in use.
DatabaseCheck remove_unfinished_databases(
    const std::filesystem::path& data_dir,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

/// What a start does before creating its web view: waits up to `timeout` for a previous run's web
/// view processes to leave the data and cache directories, then clears unfinished databases,
/// checking for what is left of `timeout` (at least `min_check`). When the directories stay in
/// use the databases are left as they are, and so are those the check does not reach in time.
/// Progress, and a preparation that took long, go to stderr.
void prepare_webview_storage(const std::filesystem::path& data_dir, const std::filesystem::path& cache_dir,
                             std::chrono::milliseconds timeout,
                             std::chrono::milliseconds min_check = std::chrono::milliseconds(2000));

}  // namespace zentu::shell
