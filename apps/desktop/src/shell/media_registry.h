// The web view's media framework (GStreamer) keeps a registry of its plugins in the user's cache
// folder; without one, the first media use of the page (its first import or analysis of a video)
// builds it on the page's thread, seconds on a fresh start. The shell builds it beforehand, on a
// thread of its own at idle priority, so that it takes only processor time nothing else wants.
#pragma once

#include <string>

namespace zentu::shell {

// Initializes the media framework in this process, which brings its plugin registry up to date
// (building it where none is kept). Blocks for as long as that takes: call it off the GTK loop.
// Returns an empty string on success, else what failed. Calls after the first return its outcome.
std::string prepare_media_registry();

// Runs prepare_media_registry() on a detached thread of idle scheduling priority (the framework's
// plugin scanner, a child of that thread, inherits it); a failure is one line on stderr.
void start_media_registry_preparation();

// Sets that thread, while it runs, back to normal priority; answers whether it did. For the end of
// the process: a process ends only once each of its threads has, and a thread of idle priority on
// a busy machine waits for an idle processor even to end, while the process's connections, which
// its web view's processes wait on to leave, stay open.
bool end_media_registry_idle_priority();

}  // namespace zentu::shell
