#pragma once
// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "context/app_context.h"

namespace zentu::context {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

enum class ContextThreadError { cannot_start, build_failed };

struct ContextBuildFailure {
  ContextThreadError kind;
  std::string message;  // what the build threw; empty when the thread could not start
};

using ContextBuilder = std::function<AppContext(EmbeddedAssets)>;

// Runs builder(assets) on a new thread with a stack of kContextStackSize bytes and joins it.
// An exception in the builder never leaves the thread: it comes back as build_failed.
std::expected<AppContext, ContextBuildFailure> build_context_on_thread(EmbeddedAssets assets,
                                                                      ContextBuilder builder = build_app_context);

}  // namespace zentu::context
