/*
 * Exercises folder authorization, folder listing, base64 reading and the extension and MIME
 * helpers against real files in temporary trees. The filesystem tests share one pattern: build a
 * tree, authorize a folder into a MediaRoots, then pass that same object to the list or read call
 * under test. Authorization has to come first, because paths outside the recorded roots are
 * expected to be refused. Results are compared as whole values, error objects or exact JSON text,
 * so a changed field order or message fails here. The last tests rename, delete and recreate files
 * from a second thread while listings and reads are running.
 */
#include "media/media_files.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <thread>

#include "temp_tree.h"

namespace zentu::media {
namespace {

using testing::TempTree;

// GoogleTest builds a new fixture object for each test, so the tree and the set of authorized
// roots start afresh and no authorization carries over between tests.
class MediaFilesTest : public ::testing::Test {
protected:
  // The ASSERT inside returns from this helper alone. A failed authorization is recorded, but the
  // calling test carries on.
  void authorize(const std::filesystem::path& folder) {
    ASSERT_TRUE(authorize_media_folder_inner(folder.string(), roots_));
  }
  // A failed listing is reported with its message and replaced by an empty one, so the caller can
  // still compare ids without touching an error result. The default depth of 6 is what the depth
  // test relies on.
  MediaFolderListing list(const std::filesystem::path& folder, std::size_t depth = 6, std::size_t entries = 2000) {
    auto listing = list_media_folder_inner_with_options(folder.string(), roots_, depth, entries);
    EXPECT_TRUE(listing) << (listing ? "" : listing.error().message());
    return listing ? *listing : MediaFolderListing{};
  }
  // Keeps the order of the listing, so comparing the result with a literal vector checks sorting
  // as well as membership.
  static std::vector<std::string> ids(const MediaFolderListing& l) {
    std::vector<std::string> out;
    for (const auto& e : l.entries) out.push_back(e.id);
    return out;
  }

  TempTree t_;
  MediaRoots roots_;
};

TEST_F(MediaFilesTest, EmptyFolderEchoesBounds) {
  authorize(t_.root());
  // 3 and 17 differ from each other and from the helper's defaults, so swapped or ignored limits
  // would show in the echoed scan.
  auto listing = list(t_.root(), 3, 17);
  EXPECT_EQ(listing.root, t_.root().string());
  EXPECT_TRUE(listing.entries.empty());
  EXPECT_EQ(listing.scan, (MediaFolderScan{3, 17, false}));
  // ordered_json keeps insertion order, which makes this string comparison pin the key order as
  // well as the camelCase names.
  EXPECT_EQ(nlohmann::ordered_json(listing).dump(),
            R"({"root":")" + t_.root().string() +
                R"(","entries":[],"scan":{"maxDepth":3,"maxEntries":17,"truncated":false}})");
}

TEST_F(MediaFilesTest, ClassifiesByLowerCasedExtensionAndSortsByPath) {
  t_.file("z/Clip.MP4", "12345");
  t_.file("a.mkv");
  t_.file("b/track.Flac");
  t_.file("b/pic.JPEG");
  t_.file("b/subs.vtt");
  t_.file("notes.txt");
  t_.file("noext");
  t_.file(".mp4");  // a leading dot only: no extension
  // The extension is a lone 0xFF byte, which is not valid UTF-8. The file must be left out without
  // failing the listing.
  t_.file("odd.\xFF");
  authorize(t_.root());
  auto listing = list(t_.root());
  // Files were created in a different order, so this order has to come from sorting on the
  // relative path. The ids keep their original case, while the extension checked below is
  // lower-cased.
  EXPECT_EQ(ids(listing), (std::vector<std::string>{"a.mkv", "b/pic.JPEG", "b/subs.vtt", "b/track.Flac", "z/Clip.MP4"}));
  const auto& clip = listing.entries.back();
  EXPECT_EQ(clip, (MediaEntry{"z/Clip.MP4", (t_ / "z/Clip.MP4").string(), "Clip.MP4", "mp4", "video", 5}));
  const std::pair<std::size_t, std::string> types[] = {{0, "video"}, {1, "image"}, {2, "subtitle"}, {3, "audio"}};
  for (const auto& [i, type] : types) EXPECT_EQ(listing.entries[i].type, type) << i;
  EXPECT_EQ(nlohmann::ordered_json(clip).dump(),
            R"({"id":"z/Clip.MP4","path":")" + (t_ / "z/Clip.MP4").string() +
                R"(","name":"Clip.MP4","extension":"mp4","type":"video","size":5})");
}

TEST_F(MediaFilesTest, SkippedFoldersAreNeverEnteredNorCounted) {
  for (const char* name : {".hg", ".git", ".svn", ".tmp", "dist", ".next", ".nuxt", "build", ".turbo", ".cache",
                           "target", "coverage", "DerivedData", "__pycache__", "node_modules"})
    t_.file(std::string("d/") + name + "/hidden.mp4");
  // The skip applies at any level, not just directly under the listed folder.
  t_.file("d/x/node_modules/deep.mp4");
  // Skipped names match by exact case, so this folder is walked. The test needs a case-sensitive
  // file system, since otherwise this name and node_modules would be one folder.
  t_.file("d/Node_Modules/shown.mp4");
  authorize(t_.root());
  auto listing = list(t_ / "d", 0);
  EXPECT_EQ(ids(listing), std::vector<std::string>{});
  EXPECT_TRUE(listing.scan.truncated) << "Node_Modules and x are ordinary folders below depth 0";
  // With enough depth nothing counts as left out, although the skipped folders still hold media
  // files: they do not set the truncated flag.
  listing = list(t_ / "d");
  EXPECT_EQ(ids(listing), std::vector<std::string>{"Node_Modules/shown.mp4"});
  EXPECT_FALSE(listing.scan.truncated);
}

TEST_F(MediaFilesTest, DepthLimitLeavesDeeperFoldersAndMarksTruncation) {
  t_.file("top.mp4");
  t_.file("1/2/3/4/5/6/six.mp4");
  t_.file("1/2/3/4/5/6/7/seven.mp4");
  authorize(t_.root());
  // Depth counts folders below the root. The default of 6 reaches the files in 1/2/3/4/5/6 but
  // does not enter folder 7, which sets truncated. Depth 7 below takes in everything, and depth 0
  // leaves just the root's own files.
  auto listing = list(t_.root());
  EXPECT_EQ(ids(listing), (std::vector<std::string>{"1/2/3/4/5/6/six.mp4", "top.mp4"}));
  EXPECT_TRUE(listing.scan.truncated);

  listing = list(t_.root(), 7);
  EXPECT_EQ(listing.entries.size(), 3u);
  EXPECT_FALSE(listing.scan.truncated);

  listing = list(t_.root(), 0);
  EXPECT_EQ(ids(listing), std::vector<std::string>{"top.mp4"});
  EXPECT_TRUE(listing.scan.truncated);
}

TEST_F(MediaFilesTest, EntryLimitTruncatesOnlyWhenAnItemIsLeft) {
  for (int i = 0; i < 5; ++i) t_.file("f/" + std::to_string(i) + ".png");
  authorize(t_.root());
  // Whether an item is left after the limit is reached depends on the order the folder yields.
  auto yielded_last = [&](const std::string& name) {
    std::string last;
    for (const auto& item : std::filesystem::directory_iterator(t_ / "f")) last = item.path().filename().string();
    return last == name;
  };
  struct Case {
    std::string extra;  // one more item in the same folder, "" for none
    std::size_t max_entries;
    std::size_t listed;
  };
  const Case cases[] = {{"", 5, 5}, {"", 4, 4}, {"", 0, 0}, {"notes.txt", 5, 5}, {"node_modules", 5, 5},
                        {"more.png", 5, 5}, {"notes.txt", 0, 0}};
  for (const auto& c : cases) {
    // Five pictures are always present, so any limit below 5 leaves at least one behind.
    bool expected = c.max_entries < 5;
    if (!c.extra.empty()) {
      // The casts to void give both arms of the conditional the same type.
      c.extra == "node_modules" ? (void)t_.dir("f/" + c.extra) : (void)t_.file("f/" + c.extra);
      // With limit 5, more.png makes six media files, so one is left in any order. An unlisted
      // item such as notes.txt matters only when it is yielded last: the five slots are then
      // already full when it turns up. Met earlier, it takes no slot, the fifth picture ends the
      // folder and truncated stays false.
      expected = expected || c.extra == "more.png" || yielded_last(c.extra);
    }
    auto listing = list(t_ / "f", 6, c.max_entries);
    EXPECT_EQ(listing.entries.size(), c.listed) << c.extra << " " << c.max_entries;
    EXPECT_EQ(listing.scan.truncated, expected) << c.extra << " " << c.max_entries;
    // Puts the folder back to the five pictures that the next case counts on.
    if (!c.extra.empty()) std::filesystem::remove_all(t_ / "f" / c.extra);
  }
  t_.dir("empty");
  // A limit of 0 is not truncation by itself; something must be left unlisted.
  EXPECT_FALSE(list(t_ / "empty", 6, 0).scan.truncated);
}

TEST_F(MediaFilesTest, ListingRefusalsInOrder) {
  t_.dir("inside/sub");
  t_.file("inside/clip.mp4");
  t_.dir("outside");
  authorize(t_ / "inside");
  // A path that climbs out through ".." is judged by where it leads, so it gets the same refusal
  // as naming the outside folder directly.
  const std::pair<std::filesystem::path, BridgeError> cases[] = {
      {t_ / "inside/missing", BridgeError::not_found()},
      {t_ / "outside", BridgeError::unauthorized()},
      {t_ / "inside/../outside", BridgeError::unauthorized()},
      {t_ / "inside/clip.mp4", BridgeError::not_directory()},
  };
  for (const auto& [path, error] : cases)
    EXPECT_EQ(list_media_folder_inner_with_options(path.string(), roots_, 6, 2000).error(), error) << path;
  EXPECT_EQ(list_media_folder_inner_with_options("inside/sub", roots_, 6, 2000).error(), BridgeError::not_absolute("inside/sub"));
  // ".." as such is allowed: this path leads back to the authorized folder itself.
  EXPECT_TRUE(list_media_folder_inner_with_options((t_ / "inside/sub/..").string(), roots_, 6, 2000));
}

TEST_F(MediaFilesTest, LinksOutsideTheAuthorizedFoldersAreNotRevealed) {
  t_.file("secret/passwords.mp4", "x");
  t_.file("other/shared.mp4", "y");
  t_.file("media/own.mp4", "z");
  t_.link("media/escape-dir", t_ / "secret");
  t_.link("media/escape.mp4", t_ / "secret/passwords.mp4");
  // This link leaves media but ends in a folder that is authorized separately below, so its
  // content is listed, unlike that of escape-dir.
  t_.link("media/to-other", t_ / "other");
  t_.link("media/alias.mp4", t_ / "media/own.mp4");
  t_.link("media/broken.mp4", t_ / "nowhere.mp4");
  authorize(t_ / "media");
  authorize(t_ / "other");
  auto listing = list(t_ / "media");
  // Links leading outside and the broken link drop out silently; they do not turn the listing into
  // an error.
  EXPECT_EQ(ids(listing), (std::vector<std::string>{"alias.mp4", "own.mp4", "to-other/shared.mp4"}));
  EXPECT_EQ(listing.entries[2].path, (t_ / "media/to-other/shared.mp4").string()) << "links below are not resolved";
  // The link itself lies inside an authorized folder, yet the read is refused because its target
  // does not.
  EXPECT_EQ(read_media_file_base64_inner_with_limit((t_ / "media/escape.mp4").string(), roots_, std::nullopt).error(),
            BridgeError::unauthorized());
}

TEST_F(MediaFilesTest, UnreadableSubfolderFailsTheWholeListing) {
  t_.file("a.mp4");
  // Mode 0 closes this folder, while the root and a.mp4 are opened to other users. An unprivileged
  // child can then reach the tree, and the locked folder is the one obstacle it meets.
  t_.file("locked/b.mp4");
  ::chmod(t_.root().c_str(), 0755);
  ::chmod((t_ / "a.mp4").c_str(), 0644);
  ::chmod((t_ / "locked").c_str(), 0);
  authorize(t_.root());
  // Returns a bool instead of using EXPECT, because a failure recorded in a forked child would not
  // reach the parent's test result.
  auto attempt = [&] {
    auto listing = list_media_folder_inner_with_options(t_.root().string(), roots_, 6, 2000);
    return !listing && listing.error() == BridgeError::io("Permission denied");
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(attempt());
  } else {
    // Root reads every folder: try it as an ordinary user in a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group must be dropped first, since after setuid the process may no longer change it.
      // The exit status carries the outcome: 2 when privileges could not be dropped, 1 for a wrong
      // result, 0 for the expected error. _exit ends the child without running destructors on its
      // copy of the fixture.
      const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(!dropped ? 2 : attempt() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  ::chmod((t_ / "locked").c_str(), 0755);
}

// Expects padded input whose length is a multiple of four. EVP_DecodeBlock counts the padding as
// decoded zero bytes, so one byte is taken off per '='. For "Zg==" it reports 3, and removing 2
// leaves the single byte "f".
std::string decode(const std::string& base64) {
  std::string out(base64.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
  out.resize(static_cast<std::size_t>(n) - std::count(base64.begin(), base64.end(), '='));
  return out;
}

TEST_F(MediaFilesTest, ReadsWholeFilesAsPaddedBase64) {
  authorize(t_.root());
  // The lengths cover the three remainders modulo 3, hence no, one or two '=' signs. The bytes FB
  // FF split into the six-bit values 62, 63 and 60, which brings in '+' and '/' from the standard
  // alphabet.
  const std::pair<std::string, std::string> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"\xFB\xFF", "+/8="}};
  for (const auto& [content, base64] : vectors) {
    auto payload = read_media_file_base64_inner_with_limit(t_.file("v.bin", content).string(), roots_, std::nullopt);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->base64, base64);
    EXPECT_EQ(payload->size, content.size());
  }
  // Several read chunks, not a multiple of three.
  std::string big(3 * 64 * 1024 * 2 + 7, '\0');
  // The pattern repeats every 251 bytes, which does not divide a power-of-two block size, so a
  // lost, repeated or swapped block would change the decoded text.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  auto payload = read_media_file_base64_inner_with_limit(t_.file("Big.WebM", big).string(), roots_, std::nullopt);
  ASSERT_TRUE(payload);
  // Rounds up to whole groups of three: 393223 bytes make 131075 groups and 524300 characters.
  EXPECT_EQ(payload->base64.size(), (big.size() + 2) / 3 * 4);
  EXPECT_EQ(decode(payload->base64), big);
  EXPECT_EQ(payload->path, (t_ / "Big.WebM").string());
  EXPECT_EQ(payload->name, "Big.WebM");
  EXPECT_EQ(payload->mime_type, "video/webm");
  // The key here is mime_type in snake case, unlike the camelCase keys of the listing's scan
  // object.
  EXPECT_EQ(nlohmann::ordered_json(*read_media_file_base64_inner_with_limit(t_.file("a.srt", "hi").string(), roots_,
                                                                            std::nullopt))
                .dump(),
            R"({"path":")" + (t_ / "a.srt").string() +
                R"(","name":"a.srt","mime_type":"application/x-subrip","size":2,"base64":"aGk="})");
}

TEST_F(MediaFilesTest, SizeLimitAtAndAboveTheBoundary) {
  authorize(t_.root());
  auto file = t_.file("clip.mp4", std::string(100, 'x')).string();
  // The limit is inclusive: 100 bytes pass at 100 and are refused at 99. Passing nullopt means no
  // limit.
  EXPECT_TRUE(read_media_file_base64_inner_with_limit(file, roots_, 100));
  EXPECT_TRUE(read_media_file_base64_inner_with_limit(file, roots_, std::nullopt));
  auto refused = read_media_file_base64_inner_with_limit(file, roots_, 99);
  EXPECT_EQ(refused.error(), BridgeError::too_large(100, 99));
  EXPECT_EQ(refused.error().message(),
            "File is too large for base64 read (100 bytes > 99 bytes). Use tauriPath import for large videos.");
}

TEST_F(MediaFilesTest, ReadRefusalsInOrder) {
  t_.dir("inside/sub");
  t_.file("outside/clip.mp4");
  t_.file("inside/big.mp4", "123");
  authorize(t_ / "inside");
  const std::pair<std::filesystem::path, BridgeError> cases[] = {
      {t_ / "inside/missing.mp4", BridgeError::not_found()},
      {t_ / "outside/clip.mp4", BridgeError::unauthorized()},
      {t_ / "inside/../outside/clip.mp4", BridgeError::unauthorized()},
      {t_ / "inside/sub", BridgeError::not_file()},
  };
  // A limit of 0 is below the size of any non-empty file, yet these cases must still report their
  // own error rather than TooLarge.
  for (const auto& [path, error] : cases)
    EXPECT_EQ(read_media_file_base64_inner_with_limit(path.string(), roots_, 0).error(), error) << path;
  EXPECT_EQ(read_media_file_base64_inner_with_limit("inside/big.mp4", roots_, 0).error(), BridgeError::not_absolute("inside/big.mp4"));
  EXPECT_EQ(read_media_file_base64_inner_with_limit((t_ / "inside/big.mp4").string(), roots_, 0).error().kind(),
            BridgeError::Kind::TooLarge);
}

TEST(MediaMimeTypeTest, Table) {
  // Matching ignores case and needs a real extension, so ".mp4" and "/" get the fallback type. So
  // does a.mkv, although the folder listing classes that extension as video.
  const std::pair<std::string, std::string> cases[] = {
      {"a.mp4", "video/mp4"},    {"a.M4V", "video/mp4"},   {"a.mov", "video/quicktime"},
      {"a.webm", "video/webm"},  {"a.mp3", "audio/mpeg"},  {"a.m4a", "audio/mp4"},
      {"a.AAC", "audio/mp4"},    {"a.wav", "audio/wav"},   {"a.ogg", "audio/ogg"},
      {"a.flac", "audio/flac"},  {"a.png", "image/png"},   {"a.jpg", "image/jpeg"},
      {"a.Jpeg", "image/jpeg"},  {"a.gif", "image/gif"},   {"a.webp", "image/webp"},
      {"a.srt", "application/x-subrip"}, {"a.ass", "text/plain"}, {"a.vtt", "text/vtt"},
      {"a.mkv", "application/octet-stream"}, {"notes.txt", "application/octet-stream"},
      {"noext", "application/octet-stream"}, {".mp4", "application/octet-stream"},
      {"a.\xFFmp4", "application/octet-stream"}, {"/", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for_path(path), mime) << path;
}

TEST(MediaFileExtensionTest, LastDotOfTheLastComponent) {
  // "name." has an extension that is present but empty, which differs from nullopt for no
  // extension. Case is kept, so callers that compare extensions have to fold it themselves.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a.tar.gz", "gz"}, {"dir.d/file", std::nullopt}, {".hidden", std::nullopt},
      {"name.", ""},      {"..", std::nullopt},         {"skill.MD", "MD"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(file_extension(path), ext) << path;
}

TEST(MediaPageReadLimitTest, Base64OfTheLargestAdmittedFileFitsOneScriptString) {
  const auto limit = page_base64_read_limit();
  // Four characters are needed per started group of three bytes. The largest size that fits is
  // 1610612733 bytes, giving 2147483644 characters; one byte more gives 2147483648, just over
  // INT32_MAX.
  EXPECT_LE((limit + 2) / 3 * 4, static_cast<std::uint64_t>(INT32_MAX));
  EXPECT_GT(limit, 1'500'000'000u) << "ordinary videos still read";
}

}  // namespace
}  // namespace zentu::media

namespace zentu::media {
namespace {

using testing::TempTree;

// A folder swapped for a link to an outside folder while reads run: every read returns the inside
// file or an error, never the outside one.
TEST(MediaFilesRace, SwappingAFolderForALinkNeverReadsOutsideTheRoot) {
  TempTree t;
  // The two contents differ in length, 6 bytes against 7, so a listing can reveal the outside file
  // by its size alone.
  t.file("outside/sub/clip.mp4", "SECRET");
  t.file("media/sub/clip.mp4", "inside!");
  MediaRoots roots;
  ASSERT_TRUE(authorize_media_folder_inner((t / "media").string(), roots));
  // The three names share one parent folder, so the swaps are plain renames within one file
  // system, each of them atomic.
  const auto sub = t / "media/sub", parked = t / "media/parked", swap = t / "media/swap";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // Alternates media/sub between the real folder and a link to outside/sub.
    std::filesystem::create_symlink(t / "outside/sub", swap);
    // Between two renames media/sub is briefly absent, so reads may fail with an error. That is
    // allowed and counted on neither side.
    while (!stop) {
      ::rename(sub.c_str(), parked.c_str());
      ::rename(swap.c_str(), sub.c_str());  // sub is now the link
      ::rename(sub.c_str(), swap.c_str());
      ::rename(parked.c_str(), sub.c_str());  // sub is the folder again
    }
  });
  int inside = 0, outside = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    auto r = read_media_file_base64_inner_with_limit((sub / "clip.mp4").string(), roots, std::nullopt);
    // The literal is the base64 form of "inside!". Any other successful content counts as outside,
    // including a mixture of both files.
    if (r && r->base64 == "aW5zaWRlIQ==") ++inside;
    if (r && r->base64 != "aW5zaWRlIQ==") ++outside;
    auto l = list_media_folder_inner_with_options((t / "media").string(), roots, 6, 100);
    if (l)
      for (const auto& e : l->entries) outside += e.size == 6 ? 1 : 0;  // "SECRET" is 6 bytes
  }
  // Must be set before join, because the swapper loops until it sees the flag.
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
  // Without this check the test would also pass if no read ever succeeded.
  EXPECT_GT(inside, 0);
}

TEST(MediaFilesWalk, LinkLoopsAreEnteredOnceAndVanishedItemsSkipped) {
  TempTree t;
  t.file("media/a/clip.mp4", "x");
  t.link("media/a/loop", t / "media");
  t.link("media/a/self", t / "media/a");
  t.link("media/gone.mp4", t / "media/not-there.mp4");  // a link to nothing: as a vanished file
  MediaRoots roots;
  ASSERT_TRUE(authorize_media_folder_inner((t / "media").string(), roots));
  const auto start = std::chrono::steady_clock::now();
  // The limits are far above what the tree needs, so they cannot quietly cut off a walk that goes
  // round the links.
  auto l = list_media_folder_inner_with_options((t / "media").string(), roots, 1000, 100000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // ends: no walk round the loops
  ASSERT_TRUE(l) << l.error().message();
  // The clip can also be reached through loop and self, for example as a/loop/a/clip.mp4. A single
  // entry shows that a folder reached again is not listed again.
  ASSERT_EQ(l->entries.size(), 1u);
  EXPECT_EQ(l->entries[0].id, "a/clip.mp4");
}

// Files removed while the walk runs never fail it.
TEST(MediaFilesWalk, FilesVanishingDuringTheListingAreSkipped) {
  TempTree t;
  // Spreads 200 files over d0 to d9, 20 in each, so a listing has several folders still ahead of
  // it while they are being replaced.
  for (int i = 0; i < 200; ++i) t.file("media/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".mp4", "x");
  MediaRoots roots;
  ASSERT_TRUE(authorize_media_folder_inner((t / "media").string(), roots));
  std::atomic<bool> stop{false};
  // Removes whole folders in turn, not just files, so the walk can also lose a folder it has
  // already seen but not yet opened. The media folder itself stays in place.
  std::thread churn([&] {
    for (int n = 0; !stop; ++n) {
      const auto dir = t / ("media/d" + std::to_string(n % 10));
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      for (int i = 0; i < 20; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".mp4")) << "x";
    }
  });
  int failures = 0;
  // Only success is checked, since what a listing contains depends on the moment it ran.
  for (int i = 0; i < 200; ++i)
    if (!list_media_folder_inner_with_options((t / "media").string(), roots, 6, 100000)) ++failures;
  stop = true;
  churn.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace zentu::media
