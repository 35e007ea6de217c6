// The media framework's plugin registry is built by the shell's own call, before any page uses
// media: where none is kept, the call writes one; a second call does nothing more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "shell/media_registry.h"

namespace zentu::shell {
namespace {

namespace fs = std::filesystem;

TEST(MediaRegistry, BuildsTheRegistryWhereNoneIsKept) {
  fs::path dir = fs::temp_directory_path() / ("zentu-media-registry-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path registry = dir / "registry.bin";
  // The framework reads where its registry lives when it starts; the user's cache folder is left alone.
  ::setenv("GST_REGISTRY", registry.c_str(), 1);
  ASSERT_FALSE(fs::exists(registry));
  EXPECT_EQ(prepare_media_registry(), "");
  ASSERT_TRUE(fs::exists(registry));
  EXPECT_GT(fs::file_size(registry), 0u);
  auto written = fs::last_write_time(registry);
  EXPECT_EQ(prepare_media_registry(), "");
  EXPECT_EQ(fs::last_write_time(registry), written);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zentu::shell
