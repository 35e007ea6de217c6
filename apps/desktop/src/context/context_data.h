#pragma once
// Texts compiled into the context (generated from files of the source tree).
#include <string_view>

namespace zentu::context::data {

extern const std::string_view kVersion;
extern const std::string_view kCapability;
extern const std::string_view kAppManifest;
extern const std::string_view kShellManifests;
extern const std::string_view kShellGlobalScript;
extern const std::string_view kDialogScript;

}  // namespace zentu::context::data
