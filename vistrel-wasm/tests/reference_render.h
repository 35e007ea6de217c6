// The tests' way to draw a frame on the CPU reference: planned against the store's sizes, then run;
// a failed plan or run fails the calling test with its message.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vistrel/compositor/cpu_reference.h"

namespace vistrel::compositor::testing {

inline Image render(const FrameDescriptor& frame, const ImageStore& store) {
  auto list = plan_frame(frame, [&](const std::string& id) -> std::optional<Size> {
    auto it = store.find(id);
    if (it == store.end()) return std::nullopt;
    return Size{it->second.width, it->second.height};
  });
  EXPECT_TRUE(list) << list.error();
  auto image = run_reference(*list, store);
  EXPECT_TRUE(image) << image.error();
  return *image;
}

}  // namespace vistrel::compositor::testing
