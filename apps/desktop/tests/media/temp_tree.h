#pragma once
// A temporary folder tree for tests, removed at the end of the test, with helpers to fill it.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "test_helpers.h"

namespace zentu::media::testing {

class TempTree : public testing_support::TempDir {
public:
  TempTree() : TempDir("zentu-media") {}

  const std::filesystem::path& root() const { return path(); }

  std::filesystem::path dir(std::string_view rel) const {
    auto p = path() / rel;
    std::filesystem::create_directories(p);
    return p;
  }
  std::filesystem::path file(std::string_view rel, std::string_view content = "") const {
    auto p = path() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::filesystem::path link(std::string_view rel, const std::filesystem::path& target) const {
    auto p = path() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
  }
};

}  // namespace zentu::media::testing
