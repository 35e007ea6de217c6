/*
 * Checks how paths are made canonical, how folders join the list of authorized roots, and which
 * paths that list then admits. The tests fill a temporary folder tree where they need one, pass
 * its paths to the functions under test, and compare the value or the BridgeError that comes back.
 * The list inside a MediaRoots is the state that authorizing, listing, checking and revoking
 * share, so every test using one makes its own. A callback that throws while holding that list
 * makes all four operations fail from then on.
 */
#include "media/media_roots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "temp_tree.h"

namespace zentu::media {
namespace {

using testing::TempTree;

TEST(MediaBridgeErrorTest, EveryCaseHasItsText) {
  // too_large takes the actual size first and the limit second: 2049 against 2048 is one byte
  // over.
  const std::pair<BridgeError, std::string> cases[] = {
      {BridgeError::not_found(), "Path does not exist."},
      {BridgeError::unauthorized(), "Path is outside the authorized media folders."},
      {BridgeError::not_directory(), "Path is not a directory."},
      {BridgeError::not_file(), "Path is not a file."},
      {BridgeError::too_large(2049, 2048),
       "File is too large for base64 read (2049 bytes > 2048 bytes). Use tauriPath import for large videos."},
      {BridgeError::io("Permission denied"), "Could not access file: Permission denied"},
      {BridgeError::cancelled(), "Save was cancelled."},
      {BridgeError::not_absolute("media/clips"), "Path must be absolute: media/clips"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.message(), text);
    EXPECT_EQ(nlohmann::json(error), nlohmann::json(text)) << "crosses doors as one JSON string";
  }
}

TEST(MediaUtf8LossyTest, ReplacesEachInvalidSubpart) {
  // The number of replacements depends on where a sequence stops being possible. E8 B7 is a valid
  // beginning, so both bytes share one U+FFFD; C0 can begin nothing, and A0 may not follow ED, so
  // there every byte gets its own. The literal "a\xFF" "b" is split because the hex escape would
  // otherwise take in the b as a digit.
  const std::pair<std::string, std::string> cases[] = {
      {"plain/路径.mp4", "plain/路径.mp4"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE8\xB7", "\xEF\xBF\xBD"},                             // truncated three-byte sequence: one U+FFFD
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x8E\xAC", "\xF0\x9F\x8E\xAC"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out) << in;
}

TEST(MediaCanonicalizeTest, MissingEmptyOrNulPathsDoNotExist) {
  TempTree t;
  t.file("real.txt");
  // The last path holds a NUL after the name of a real file. Handed on as a C string it would end
  // at the NUL and find real.txt, so it has to be refused before that.
  for (std::string path : {std::string(), (t / "missing").string(), (t / "real.txt").string() + std::string("\0x", 2)})
    EXPECT_EQ(canonicalize_existing(path).error(), BridgeError::not_found()) << path;
}

TEST(MediaCanonicalizeTest, ResolvesLinksDotsAndRelativePaths) {
  TempTree t;
  t.dir("media/clips");
  t.link("alias", t / "media");
  // The comparison needs the tree's own root to be free of links, as the result is fully resolved.
  EXPECT_EQ(*canonicalize_existing((t / "alias/clips/../clips/.").string()), t / "media/clips");

  // The working folder belongs to the whole process, so it is put back right after the call,
  // before the result is looked at.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(t.root());
  auto relative = canonicalize_existing("media/clips");
  std::filesystem::current_path(previous);
  EXPECT_EQ(*relative, t / "media/clips");
}

TEST(MediaRootsTest, FreshListIsEmpty) {
  MediaRoots roots;
  EXPECT_EQ(nlohmann::json(*get_authorized_media_roots_inner(roots)), nlohmann::json::array());
}

TEST(MediaRootsTest, SameFolderByPathOrLinkIsStoredOnce) {
  TempTree t;
  t.dir("media");
  t.link("alias", t / "media");
  MediaRoots roots;
  auto first = authorize_media_folder_inner((t / "media").string(), roots);
  auto second = authorize_media_folder_inner((t / "alias").string(), roots);
  auto third = authorize_media_folder_inner((t / "media/").string(), roots);
  // The lines below dereference these results, so the test must stop here if one holds an error.
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->path, (t / "media").string());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(*third, *first);
  EXPECT_EQ(get_authorized_media_roots_inner(roots)->size(), 1u);
  EXPECT_EQ(nlohmann::json(*first), (nlohmann::json{{"path", first->path}}));
}

TEST(MediaRootsTest, NestedFoldersAreRootsOfTheirOwnUntilRevoked) {
  TempTree t;
  t.dir("media/clips");
  MediaRoots roots;
  ASSERT_TRUE(authorize_media_folder_inner((t / "media").string(), roots));
  ASSERT_TRUE(authorize_media_folder_inner((t / "media/clips").string(), roots));
  // The inner folder is neither absorbed by the outer one nor sorted: the list keeps the order of
  // authorization.
  EXPECT_EQ(*get_authorized_media_roots_inner(roots),
            (std::vector<AuthorizedRoot>{{(t / "media").string()}, {(t / "media/clips").string()}}));
  ASSERT_TRUE(revoke_media_roots_inner(roots));
  EXPECT_TRUE(get_authorized_media_roots_inner(roots)->empty());
  EXPECT_EQ(ensure_authorized(t / "media/clips", roots).error(), BridgeError::unauthorized());
}

TEST(MediaRootsTest, AuthorizeRefusesFilesAndMissingPaths) {
  TempTree t;
  t.file("clip.mp4");
  MediaRoots roots;
  EXPECT_EQ(authorize_media_folder_inner((t / "clip.mp4").string(), roots).error(), BridgeError::not_directory());
  // An empty path is not absolute either, yet it answers not_found; callers see that error first.
  EXPECT_EQ(authorize_media_folder_inner("", roots).error(), BridgeError::not_found());
  EXPECT_EQ(authorize_media_folder_inner((t / "nope").string(), roots).error(), BridgeError::not_found());
  // A relative folder is refused even where the app's working folder holds it.
  t.dir("media");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(t.root());
  auto relative = authorize_media_folder_inner("media", roots);
  auto dotted = authorize_media_folder_inner(".", roots);
  std::filesystem::current_path(previous);
  EXPECT_EQ(relative.error(), BridgeError::not_absolute("media"));
  EXPECT_EQ(dotted.error().message(), "Path must be absolute: .");
  // None of the refused calls may leave an entry behind.
  EXPECT_TRUE(get_authorized_media_roots_inner(roots)->empty());
}

TEST(MediaRootsTest, InsideMeansWholeComponents) {
  TempTree t;
  t.dir("media/clips");
  t.dir("media/clips2");
  MediaRoots roots;
  ASSERT_TRUE(authorize_media_folder_inner((t / "media/clips").string(), roots));
  // A plain string prefix test would admit media/clips2, because it begins with media/clips. The
  // .mp4 files are never created, so a path need not exist to count as inside.
  const std::pair<std::filesystem::path, bool> cases[] = {
      {t / "media/clips", true},
      {t / "media/clips/a.mp4", true},
      {t / "media/clips/deep/er/b.mp4", true},
      {t / "media/clips2", false},
      {t / "media/clips2/a.mp4", false},
      {t / "media", false},
      {"/", false},
  };
  for (const auto& [path, inside] : cases)
    EXPECT_EQ(ensure_authorized(path, roots).has_value(), inside) << path;
}

TEST(MediaRootsTest, AFilesystemRootAdmitsEverything) {
  MediaRoots roots;
  // This root already ends in the separator. A check that appended another would look for "//" and
  // miss /usr/bin.
  ASSERT_TRUE(authorize_media_folder_inner("/", roots));
  EXPECT_TRUE(ensure_authorized("/usr/bin", roots));
}

TEST(MediaRootsTest, FailureInsideTheLockPoisonsEveryLaterOperation) {
  TempTree t;
  MediaRoots roots;
  ASSERT_TRUE(authorize_media_folder_inner(t.root().string(), roots));
  // The callback empties the list and then throws, leaving a half-made change. Later calls must
  // report the poisoned lock and not take the emptied list for the real one.
  EXPECT_THROW(roots.with_roots([](auto& list) {
    list.clear();
    throw std::runtime_error("failed halfway");
  }),
               std::runtime_error);
  const auto poisoned = BridgeError::io("poisoned lock: another task failed inside");
  EXPECT_EQ(get_authorized_media_roots_inner(roots).error(), poisoned);
  EXPECT_EQ(authorize_media_folder_inner(t.root().string(), roots).error(), poisoned);
  EXPECT_EQ(ensure_authorized(t.root(), roots).error(), poisoned);
  // Revoking does not clear the poisoned state, even though it would empty the list anyway.
  EXPECT_EQ(revoke_media_roots_inner(roots).error(), poisoned);
  EXPECT_EQ(poisoned.message(), "Could not access file: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace zentu::media
