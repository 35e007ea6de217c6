#pragma once
// The pool for blocking work (native dialogs, file reads, child processes started from commands).
#include <boost/asio/thread_pool.hpp>

namespace zentu {

boost::asio::thread_pool& blocking_pool();

}  // namespace zentu
