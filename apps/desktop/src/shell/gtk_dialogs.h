#pragma once
#include <memory>

#include "common/dialogs.h"

namespace zentu::shell {

// GTK file choosers, shown on the main thread while the calling worker thread waits.
// Called on the main thread itself they would deadlock: they log one line and answer "cancelled".
std::shared_ptr<Dialogs> make_gtk_dialogs();

}  // namespace zentu::shell
