// Start-up of 墨维AI剪辑: the shared state, the desktop shell, the application context and the
// threads. Wiring only; every piece lives in its own module.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "bridge/bridge_queue.h"
#include "common/app_handle.h"
#include "common/page_commands.h"
#include "common/server_listening.h"
#include "context/app_context.h"
#include "context/context_thread.h"
#include "context/embedded_web.h"
#include "media/media_roots.h"
#include "shell/server_thread.h"
#include "shell/shell.h"

#if ZENTU_HAVE_HTTP
#include "http/http_server.h"
#endif
#if ZENTU_HAVE_MCP
#include "mcp/mcp_server.h"
#endif
#if ZENTU_HAVE_COMMANDS
#include "commands/shell_commands.h"
#endif
#if ZENTU_HAVE_BRIDGE_COMMANDS
#include "bridge/bridge_commands.h"
#endif

namespace {

using zentu::AppHandlePtr;
using zentu::bridge::SharedBridgeQueue;
using zentu::media::MediaRootsPtr;

[[noreturn]] void exit_now(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // The server threads are detached and run until the process ends; nothing is joined.
  std::_Exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  exit_now(101);
}

void mcp_server_thread(AppHandlePtr app, SharedBridgeQueue queue, MediaRootsPtr roots) {
#if ZENTU_HAVE_MCP
  zentu::shell::run_server_thread("墨维AI剪辑 创建 MCP 服务运行时失败", [&] {
    return zentu::mcp::start_mcp_server(std::move(app), std::move(queue), std::move(roots));
  });
  // The thread ends only when the server does (or never started): it takes no more connections.
  zentu::server_ended("mcp");
#else
  (void)app, (void)queue, (void)roots;
#endif
}

void http_server_thread(AppHandlePtr app, SharedBridgeQueue queue, MediaRootsPtr roots) {
#if ZENTU_HAVE_HTTP
  zentu::shell::run_server_thread("墨维AI剪辑 创建 HTTP 服务运行时失败", [&] {
    return zentu::http::start_http_server(std::move(app), std::move(queue), std::move(roots));
  });
  // The thread ends only when the server does (or never started): it takes no more connections.
  zentu::server_ended("http");
#else
  (void)app, (void)queue, (void)roots;
#endif
}

// Builds the application context on its own 8 MiB thread; any failure ends the process (101).
zentu::context::AppContext build_context() {
  auto built = zentu::context::build_context_on_thread(
      zentu::context::EmbeddedAssets(zentu::context::embedded_web_files()));
  if (built) return std::move(*built);
  if (built.error().kind == zentu::context::ContextThreadError::cannot_start)
    fatal("unable to create thread with 8MiB stack");
  fatal("墨维AI剪辑: the generated application context panicked during its creation: " + built.error().message);
}

template <class Fn>
std::expected<void, std::string> spawn_detached(Fn fn) {
  try {
    std::thread(std::move(fn)).detach();
    return {};
  } catch (const std::exception& ex) {
    return std::unexpected(std::string("failed to spawn thread: ") + ex.what());
  }
}

}  // namespace

int main() {
  zentu::shell::prepare_child_environment();

  // 1-2. The one bridge queue and the one (empty) allow-list of media folders.
  SharedBridgeQueue queue = zentu::bridge::make_bridge_queue();
  MediaRootsPtr roots = std::make_shared<zentu::media::MediaRoots>();

  // 3. The shell.
  zentu::shell::Builder builder;
  AppHandlePtr app = builder.handle();

  // 4. The native dialog facility for the page (its folder picker).
  auto dialogs = builder.native_dialogs();
  builder.dialogs(dialogs);

  // 5. Shared state, each type once: the allow-list, then the bridge queue.
  builder.manage(roots);
  builder.manage(zentu::bridge::SharedBridgeState{queue});

  // 6. Page commands.
  auto registry = std::make_shared<zentu::PageCommandRegistry>();
  // -- page commands: register here --------------------------------------------------------
#if ZENTU_HAVE_COMMANDS
  zentu::commands::ShellCommandOptions command_options;
  command_options.maker_hosts = zentu::commands::maker_hosts_from_env();
  zentu::commands::register_shell_commands(*registry, app, dialogs, roots, command_options);
#endif
#if ZENTU_HAVE_BRIDGE_COMMANDS
  zentu::bridge::register_bridge_commands(*registry, queue);
#endif
  // -- end of page commands -----------------------------------------------------------------
  builder.commands(registry);
#if ZENTU_HAVE_BRIDGE_COMMANDS
  // The engine starts with each document, before the editor's own scripts have loaded, so that
  // calls are taken (and those it answers itself, answered) while the editor is still starting.
  builder.document_start_script(std::string(zentu::bridge::bridge_engine_script()));
#endif

  // 7. The setup step: titles the window, starts the injector and the two server threads.
  builder.setup([queue, roots](zentu::shell::App& shell) mutable -> std::expected<void, std::string> {
    AppHandlePtr handle = shell.handle();
    if (zentu::WebViewHandlePtr view = shell.web_view("main")) {
      if (auto titled = shell.set_title("main", "墨维AI剪辑"); !titled) return titled;
      // -- the bridge engine injector: start here ---------------------------------------------
#if ZENTU_HAVE_BRIDGE_COMMANDS
      // Also evaluates the engine at every finished main-frame load (a document that already
      // runs one ignores it). Lives as long as the process.
      static zentu::bridge::BridgeEngineInjectorPtr injector;
      try {
        injector = zentu::bridge::start_bridge_engine_injector(view);
      } catch (const std::exception& ex) {
        return std::unexpected(std::string("failed to spawn thread: ") + ex.what());
      }
      // The calls a document had taken fail at once when it goes away (crash, reload, navigation).
      zentu::bridge::watch_page_documents(view, queue);
#endif
      // -- end of the injector ---------------------------------------------------------------
    }
    // Both servers count as starting from now: health answers 200 only once each listens.
#if ZENTU_HAVE_MCP
    zentu::expect_server("mcp");
#endif
#if ZENTU_HAVE_HTTP
    zentu::expect_server("http");
#endif
    if (auto started = spawn_detached([=] { mcp_server_thread(handle, queue, roots); }); !started) return started;
    if (auto started = spawn_detached([=] { http_server_thread(handle, queue, roots); }); !started) return started;
    queue.reset();
    roots.reset();
    return {};
  });

  // 8. The application context, on its own 8 MiB thread.
  zentu::context::AppContext context = build_context();

  // 9. The event loop, until the window closes.
  // A start on a profile another instance holds ends here too: that one came to the front. So does
  // one on a profile folder that takes no writes, once the person has read why (status 1).
  auto ran = builder.run(std::move(context));
  if (!ran) fatal("error while running 墨维AI剪辑: " + ran.error());
  exit_now(*ran == zentu::shell::RunEnd::profile_unwritable ? 1 : 0);
}
