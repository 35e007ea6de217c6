#pragma once
// The route table of the HTTP API.
#include "http/app_state.h"
#include "http/router.h"

namespace zentu::http {

// Registers every route, in table order, with its handler bound to a copy of the state.
void register_routes(Router& router, const AppState& state);

}  // namespace zentu::http
