#pragma once
// The allow-list of local media folders the user authorized. (Being built out: see media/.)
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace zentu::media {

class MediaRoots {
public:
  MediaRoots() = default;

private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;
};

using MediaRootsPtr = std::shared_ptr<MediaRoots>;

}  // namespace zentu::media
