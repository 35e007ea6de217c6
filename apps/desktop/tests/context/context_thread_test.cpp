/*
 * Checks that the context is built on a separate thread with an 8 MiB stack, and that the caller
 * gets back either the context or an error.
 */
#include "context/context_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zentu::context {
namespace {

TEST(ContextThread, BuildsOnItsOwn8MiBStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const auto caller = pthread_self();
  auto built = build_context_on_thread(EmbeddedAssets(), [&](EmbeddedAssets assets) {
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so it has to be called inside the builder.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
    return build_app_context(std::move(assets));
  });
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->identity.product_name, "墨维AI剪辑");
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
}

// An exception escaping a thread's function would end the process, so it must be caught there and
// handed back with its message unchanged.
TEST(ContextThread, AFailedBuildComesBackAsAnError) {
  auto built = build_context_on_thread(EmbeddedAssets(), [](EmbeddedAssets) -> AppContext {
    throw std::runtime_error("permission lists: unknown permission x");
  });
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().kind, ContextThreadError::build_failed);
  EXPECT_EQ(built.error().message, "permission lists: unknown permission x");
}

}  // namespace
}  // namespace zentu::context
