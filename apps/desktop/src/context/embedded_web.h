#pragma once
// The editor's static export, compiled into the executable at build time.
#include <span>

#include "context/embedded_assets.h"

namespace zentu::context {

// Every file of the export, sorted by path; the bytes are brotli streams.
std::span<const EmbeddedFile> embedded_web_files();

}  // namespace zentu::context
