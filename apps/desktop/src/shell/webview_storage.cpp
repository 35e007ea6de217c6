// Readies the web view's data directory: waits out a previous run's web view processes and clears
// IndexedDB databases whose creation a crash cut short.
#include "shell/webview_storage.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <set>
#include <thread>

#include <dirent.h>
#include <unistd.h>

#include <sqlite3.h>

#include "common/file_read.h"

namespace zentu::shell {

namespace fs = std::filesystem;

namespace {

// Finds processes that have files open in the web view's directories by reading the descriptor
// links under /proc, waits for them to let go, then looks through the data directory for IndexedDB
// files that a killed run left half made and deletes those. prepare_webview_storage runs these
// steps in that order, and it reaches the deleting step only when its latest scan found no holder.
// The SQLite helpers open nothing themselves: they work on the connection that
// is_unfinished_database opens and closes for one file. Both phases are timed from one start, so a
// long wait shortens the check that follows.
constexpr const char* kDatabaseFile = "IndexedDB.sqlite3";

// The separator after the prefix is part of the match: with the prefix "/data/web", the target
// "/data/web/a.db" is under it, while "/data/web2/a.db" and "/data/web" itself are not.
bool is_under(const std::string& target, const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes)
    if (target.size() > prefix.size() && target.compare(0, prefix.size(), prefix) == 0 && target[prefix.size()] == '/')
      return true;
  return false;
}

bool holds_file_under(pid_t pid, const std::vector<std::string>& prefixes) {
  std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(fd_dir.c_str());
  if (fds == nullptr) return false;  // gone, or another user's process
  bool found = false;
  char target[4096];
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    std::string link = fd_dir + "/" + entry->d_name;
    // readlink writes no terminating zero, so one byte of the buffer is kept back for it.
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // A descriptor closed since the directory was read fails here and is skipped.
    if (n <= 0) continue;
    target[n] = '\0';
    if (is_under(target, prefixes)) {
      found = true;
      break;
    }
  }
  closedir(fds);
  return found;
}

// The web view's records are compared by a collation of its own; reading whether a table has rows
// needs one of that name, and any order serves.
int any_order(void*, int a_len, const void* a, int b_len, const void* b) {
  // When the shared bytes are equal the shorter key sorts first: "ab" against "abc" gives 2 - 3 =
  // -1.
  int c = std::memcmp(a, b, static_cast<size_t>(std::min(a_len, b_len)));
  return c != 0 ? c : a_len - b_len;
}

// The number the query answers, or -1 when it cannot be read.
long long count_of(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  long long value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
    value = sqlite3_column_int64(statement, 0);
  // Finalizing a null statement is a no-op, so a failed prepare leaves by the same path as a
  // finished query.
  sqlite3_finalize(statement);
  return value;
}

bool table_exists(sqlite3* db, const char* name) {
  // The name is pasted into the SQL text, so callers pass fixed table names and no outside text.
  std::string sql = std::string("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='") + name + "'";
  return count_of(db, sql.c_str()) == 1;
}

// Rows of `table`, 0 when it does not exist, -1 when it cannot be read.
long long rows_of(sqlite3* db, const char* table) {
  // Counting a table that does not exist would fail to prepare and read as -1, so absence is
  // settled first and answers 0.
  if (!table_exists(db, table)) return 0;
  return count_of(db, (std::string("SELECT count(*) FROM ") + table).c_str());
}

}  // namespace

std::vector<pid_t> storage_holders(const std::vector<fs::path>& dirs) {
  std::vector<std::string> prefixes;
  for (const auto& dir : dirs) {
    std::error_code ec;
    // The links under /proc show resolved paths, so the directories are resolved too before text
    // is compared. The weak form accepts a directory that does not exist yet; on an error the path
    // is used as given.
    fs::path canonical = fs::weakly_canonical(dir, ec);
    std::string text = (ec ? dir : canonical).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    prefixes.push_back(text);
  }
  std::vector<pid_t> holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  const pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Entries that are not wholly a number, such as "self" or "meminfo", are not processes. This
    // process is passed over because a file it holds itself would otherwise keep the wait going
    // until the timeout.
    if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    if (holds_file_under(static_cast<pid_t>(pid), prefixes)) holders.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  std::sort(holders.begin(), holders.end());
  return holders;
}

std::vector<pid_t> wait_for_storage_release(const std::vector<fs::path>& dirs, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto holders = storage_holders(dirs);
    // The scan comes before the clock is looked at, so even a zero timeout gives one real answer.
    // The wait can overrun the timeout by one sleep and one scan.
    if (holders.empty() || std::chrono::steady_clock::now() >= deadline) return holders;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool is_unfinished_database(const fs::path& file) {
  sqlite3* db = nullptr;
  // Read-write: a database left with its changes in the -wal file is read through it.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // A failed open can still hand back a connection that has to be closed; closing a null one
    // does nothing.
    sqlite3_close(db);
    return false;
  }
  // Closing the last connection would fold the -wal file into the database, syncing both to disk.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_create_collation(db, "IDBKEY", SQLITE_UTF8, nullptr, any_order);
  bool unfinished = false;
  if (table_exists(db, "IDBDatabaseInfo")) {
    long long described = count_of(db,
                                   "SELECT count(*) FROM IDBDatabaseInfo WHERE key IN "
                                   "('MetadataVersion', 'DatabaseName', 'DatabaseVersion')");
    // A kill after two of the three entries gives described = 2, which counts as unfinished if
    // both other tables are empty or absent. With 3 the database is kept, and so it is when a
    // count answers -1.
    unfinished = described >= 0 && described < 3 && rows_of(db, "ObjectStoreInfo") == 0 && rows_of(db, "Records") == 0;
  }
  sqlite3_close(db);
  return unfinished;
}

DatabaseCheck remove_unfinished_databases(const fs::path& data_dir, std::chrono::steady_clock::time_point deadline) {
  DatabaseCheck check;
  std::error_code ec;
  // The files are gathered before anything is deleted, so the directory walk does not run over
  // folders that are disappearing.
  std::vector<fs::path> candidates;
  for (auto it = fs::recursive_directory_iterator(data_dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == kDatabaseFile && it->is_regular_file(ec)) candidates.push_back(it->path());
  }
  for (const auto& file : candidates) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // With 10 candidates and 4 checked, 6 are left. The clock is read before each file, so a
      // check once begun is carried through.
      check.left = candidates.size() - check.checked;
      break;
    }
    ++check.checked;
    if (!is_unfinished_database(file)) continue;
    bool gone = true;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      fs::path part = file.string() + suffix;
      // Removing a file that is not there sets no error, so a database without a -wal or -shm
      // still counts as gone.
      fs::remove(part, ec);
      if (ec) gone = false;
    }
    // A database with a part that could not be deleted is not reported as removed, and its folder
    // stays.
    if (!gone) continue;
    fs::path folder = file.parent_path();
    if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
    check.removed.push_back(file);
  }
  return check;
}

void prepare_webview_storage(const fs::path& data_dir, const fs::path& cache_dir, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds min_check) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  std::vector<fs::path> dirs{data_dir, cache_dir};
  // The first scan does not wait, so the waiting message appears only when there is something to
  // wait for.
  auto holders = storage_holders(dirs);
  if (!holders.empty()) {
    std::cerr << "墨维AI剪辑: waiting for the previous run's web view processes to leave " << data_dir.string() << "\n";
    holders = wait_for_storage_release(dirs, timeout);
  }
  if (!holders.empty()) {
    std::cerr << "墨维AI剪辑: the web view's data directory is still in use by process";
    for (pid_t pid : holders) {
      // The process may have ended since the scan; without a name only its number is printed.
      std::string name = read_whole_file("/proc/" + std::to_string(pid) + "/comm").value_or("");
      name = name.substr(0, name.find('\n'));
      std::cerr << " " << pid << (name.empty() ? "" : " (" + name + ")");
    }
    std::cerr << "; its databases are left unchecked\n";
    return;
  }
  // With a timeout of 10 s and a min_check of 2 s, a wait of 9 s gives max(10, 11), so the check
  // may run until 11 s after the start. With no wait it may run until 10 s.
  const auto deadline = std::max(started + timeout, Clock::now() + min_check);
  const DatabaseCheck check = remove_unfinished_databases(data_dir, deadline);
  for (const auto& file : check.removed)
    std::cerr << "墨维AI剪辑: removed an IndexedDB database whose creation was cut short: " << file.string() << "\n";
  const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (check.left > 0) {
    std::cerr << "墨维AI剪辑: checking the web view's databases was stopped after " << std::fixed << std::setprecision(1)
              << seconds << " s; " << check.left << " of " << check.checked + check.left
              << " are left unchecked until the next start\n";
  } else if (seconds >= 1.0) {
    std::cerr << "墨维AI剪辑: readying the web view's storage took " << std::fixed << std::setprecision(1) << seconds
              << " s (" << check.checked << " databases checked)\n";
  }
}

}  // namespace zentu::shell
