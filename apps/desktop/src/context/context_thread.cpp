/*
 * Hands a Job on the caller's stack to a new thread, which fills in either the context or an error
 * text. The caller joins the thread before it reads a field or lets the Job go out of scope, so
 * the two share it without a lock.
 */
#include "context/context_thread.h"

#include <pthread.h>

#include <optional>

namespace zentu::context {

namespace {

struct Job {
  EmbeddedAssets assets;
  ContextBuilder builder;
  std::optional<AppContext> context;
  std::string error;
};

void* run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  // An exception leaving a thread's start function would end the process, so it is turned into
  // text here.
  try {
    job->context.emplace(job->builder(std::move(job->assets)));
  } catch (const std::exception& ex) {
    job->error = ex.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

}  // namespace

std::expected<AppContext, ContextBuildFailure> build_context_on_thread(EmbeddedAssets assets, ContextBuilder builder) {
  Job job{std::move(assets), std::move(builder), std::nullopt, {}};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::unexpected(ContextBuildFailure{ContextThreadError::cannot_start, {}});
  int rc = pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(ContextBuildFailure{ContextThreadError::cannot_start, {}});
  pthread_join(thread, nullptr);
  // The missing context marks the failure, not the error text, which may be empty.
  if (!job.context) return std::unexpected(ContextBuildFailure{ContextThreadError::build_failed, job.error});
  return std::move(*job.context);
}

}  // namespace zentu::context
