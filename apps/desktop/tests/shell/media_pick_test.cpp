#include "shell/media_pick.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/descriptor_budget.h"

namespace zentu::shell {
namespace {

TEST(MediaPick, ArgumentsNeedAPathAndAPlainPickName) {
  auto ok = parse_media_pick_args({{"path", "/m/素材.mp4"}, {"pick", "pick-12_a"}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->path, "/m/素材.mp4");
  EXPECT_EQ(ok->pick, "pick-12_a");
  const std::vector<std::pair<nlohmann::json, std::string>> refused = {
      {nlohmann::json::array(), "expected an object"},
      {{{"pick", "p"}}, "missing string member path"},
      {{{"path", 3}, {"pick", "p"}}, "missing string member path"},
      {{{"path", "/a"}}, "missing string member pick"},
      // The name goes into a selector the shell runs in the page: nothing that could leave it.
      {{{"path", "/a"}, {"pick", "a\"] , x[y"}}, "pick must be"},
      {{{"path", "/a"}, {"pick", ""}}, "pick must be"},
      {{{"path", "/a"}, {"pick", std::string(65, 'a')}}, "pick must be"},
  };
  for (const auto& [args, text] : refused) {
    auto answer = parse_media_pick_args(args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_NE(answer.error().find("invalid arguments for command open_local_media_file: " + text), std::string::npos)
        << answer.error();
  }
}

// Another process opening the descriptor's path reaches the opened file, even once its name leads
// elsewhere, for as long as the picks are kept: no number a page's File reads through is closed
// and reused for another file. A file picked again keeps its descriptor; past the limit the road
// is refused.
TEST(MediaPick, KeptDescriptorsReachTheOpenedFileForTheWholeRun) {
  char dir_template[] = "/tmp/zentu-pick-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  auto write = [](const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  auto read_back = [](int fd) {
    const int again = ::open(descriptor_path(fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (again < 0) return std::string("(cannot open)");
    char text[32] = {};
    const auto n = ::read(again, text, sizeof text - 1);
    ::close(again);
    return n > 0 ? std::string(text) : std::string();
  };
  const std::string clip = dir + "/clip.mp4";
  const std::string song = dir + "/song.m4a";
  std::vector<int> handed;
  {
    PickedFiles picked(3);
    for (int i = 0; i < 3; ++i) {
      const std::string name = dir + "/clip" + std::to_string(i) + ".mp4";
      write(name, "clip " + std::to_string(i));
      const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      auto kept = picked.keep(fd);
      ASSERT_EQ(kept, std::optional<int>(fd));
      handed.push_back(fd);
      // The name leads elsewhere now; the descriptor still reaches the file picked.
      ASSERT_EQ(::unlink(name.c_str()), 0);
      write(name, "another file");
    }
    write(clip, "a fourth file");
    const int fourth = ::open(clip.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fourth, 0);
    EXPECT_EQ(picked.keep(fourth), std::nullopt) << "a fourth file past a limit of three";
    EXPECT_EQ(::fcntl(fourth, F_GETFD), -1) << "a refused pick's descriptor stays open";
    EXPECT_EQ(picked.size(), 3u);
    write(song, "song");
    // Many files opened and closed since: no kept number was given to any of them.
    for (int i = 0; i < 64; ++i) ::close(::open(song.c_str(), O_RDONLY | O_CLOEXEC));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_back(handed[i]), "clip " + std::to_string(i));
  }
  for (int fd : handed) EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "left open at the end of the run: " << fd;
  std::filesystem::remove_all(dir);
}

TEST(MediaPick, KeptFilesAreAShareOfTheDescriptorLimit) {
  const std::pair<std::uint64_t, std::size_t> cases[] = {
      {1024, 128},        // half of the reserve of 256
      {4096, 512},        // half of a quarter
      {100, 128},         // the reserve never falls below 256
      {1048576, 131072},
  };
  for (const auto& [limit, kept] : cases) EXPECT_EQ(net::fit_kept_files(limit), kept) << limit;
}

// Under a limit of 1,024 descriptors, picking ever more files stops at the kept files' share (the
// page then reads further files another way), so the servers, ffmpeg's pipes and the web view still
// find descriptors. In a child process, whose limit the test lowers.
TEST(MediaPick, PicksUnderALowLimitLeaveDescriptorsFree) {
  char dir_template[] = "/tmp/zentu-picks-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  constexpr int kFiles = 1200;
  for (int i = 0; i < kFiles; ++i) {
    FILE* f = std::fopen((dir + "/clip" + std::to_string(i) + ".mp4").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit lim{1024, 1024};
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(2);
    int counts[2] = {0, 0};  // files kept, descriptors still free after the picks
    {
      PickedFiles picked;
      for (int i = 0; i < kFiles; ++i) {
        const int fd = ::open((dir + "/clip" + std::to_string(i) + ".mp4").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !picked.keep(fd)) break;
      }
      counts[0] = static_cast<int>(picked.size());
      std::vector<int> spare;
      for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) spare.push_back(fd);
      counts[1] = static_cast<int>(spare.size());
      for (int fd : spare) ::close(fd);
    }
    ::_exit(::write(report[1], counts, sizeof counts) == sizeof counts ? 0 : 3);
  }
  ::close(report[1]);
  int counts[2] = {-1, -1};
  EXPECT_EQ(::read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(counts[0], 128) << "files kept under a limit of 1,024";
  EXPECT_GE(counts[1], 1024 - 128 - 64) << "descriptors left free";
  std::filesystem::remove_all(dir);
}

TEST(MediaPick, AFilePickedAgainIsHandedOutUnderItsKeptDescriptor) {
  char dir_template[] = "/tmp/zentu-pick-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string name = std::string(dir_template) + "/clip.mp4";
  FILE* f = std::fopen(name.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  PickedFiles picked;
  const int first = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  const int second = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(picked.keep(first), std::optional<int>(first));
  EXPECT_EQ(picked.keep(second), std::optional<int>(first));
  EXPECT_EQ(::fcntl(second, F_GETFD), -1) << "the second descriptor of the same file stays open";
  EXPECT_EQ(picked.size(), 1u);
  std::filesystem::remove_all(dir_template);
}

TEST(ClipboardPick, ArgumentsNeedOnlyAPlainPickName) {
  auto ok = parse_clipboard_pick_args({{"pick", "pick-3"}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "pick-3");
  for (const auto& args : {nlohmann::json::array(), nlohmann::json::object(), nlohmann::json{{"pick", "a b"}}}) {
    auto answer = parse_clipboard_pick_args(args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_EQ(answer.error().rfind("invalid arguments for command open_clipboard_media_files: ", 0), 0u) << answer.error();
  }
}

// What a file manager's copy puts on the clipboard: pictures, clips and sounds go to the page once
// each, in the copied order; folders, documents, subtitles, paths that lead nowhere and files this
// user may not read do not, and the answer names each of them with its reason.
TEST(ClipboardPick, KeepsTheCopiedMediaFilesAndNamesTheRest) {
  char dir_template[] = "/tmp/zentu-clipboard-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  auto write = [&](const std::string& name, const std::string& text) {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write("照片.PNG", "png");
  write("clip.mp4", "video!");
  write("note.txt", "text");
  write("caption.srt", "1");
  write("song.mp3", "mp3");
  ASSERT_EQ(::mkdir((dir + "/folder.mp4").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir + "/song.mp3").c_str(), (dir + "/link.mp3").c_str()), 0);
  write("locked.mp4", "no");
  ASSERT_EQ(::chmod((dir + "/locked.mp4").c_str(), 0), 0);
  const bool root = ::geteuid() == 0;  // root reads a file without read rights
  const auto scan = scan_clipboard_paths({dir + "/clip.mp4", dir + "/note.txt", dir + "/照片.PNG", dir + "/folder.mp4",
                                          dir + "/caption.srt", dir + "/gone.mp4", dir + "/song.mp3", dir + "/link.mp3",
                                          dir + "/clip.mp4", dir + "/locked.mp4"});
  const auto& files = scan.files;
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.name);
  EXPECT_EQ(names, root ? (std::vector<std::string>{"clip.mp4", "照片.PNG", "song.mp3", "locked.mp4"})
                        : (std::vector<std::string>{"clip.mp4", "照片.PNG", "song.mp3"}));
  ASSERT_GE(files.size(), 3u);
  EXPECT_EQ(files[0].path, dir + "/clip.mp4");
  EXPECT_EQ(files[0].size, 6u);
  EXPECT_EQ(files[1].mime_type, "image/png");
  EXPECT_EQ(describe(files[2]), (nlohmann::json{{"path", dir + "/song.mp3"}, {"name", "song.mp3"}, {"mime_type", "audio/mpeg"}, {"size", 3}}));
  // Every other listed path is named with its reason, in the list's order; the repeated one is not.
  nlohmann::json refused = {{{"name", "note.txt"}, {"reason", "not_media"}},
                            {{"name", "folder.mp4"}, {"reason", "not_media"}},
                            {{"name", "caption.srt"}, {"reason", "not_media"}},
                            {{"name", "gone.mp4"}, {"reason", "missing"}}};
  if (!root) refused.push_back({{"name", "locked.mp4"}, {"reason", "unreadable"}});
  EXPECT_EQ(describe(scan)["refused"], refused);
  EXPECT_EQ(describe(scan)["files"].size(), files.size());
  for (const char* name : {"照片.PNG", "clip.mp4", "note.txt", "caption.srt", "link.mp3", "song.mp3", "locked.mp4"}) ::unlink((dir + "/" + name).c_str());
  ::rmdir((dir + "/folder.mp4").c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace zentu::shell
