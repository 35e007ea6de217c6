# Writes OUTPUT, a C++ source holding the engine script and the bridge method table:
# bridge_methods.json as `var BRIDGE_PROTOCOL = …;`, the engine's parts built from the web editor's
# sources (PARTS: the fallback bridge and the call scheduler, built with the web export), then
# every ENGINE_DIR/*.js in name order, wrapped in one function so that the files share a scope and
# leave no globals behind; and the table's own text for the native side.
file(READ ${PROTOCOL} protocol)
if(NOT EXISTS ${PARTS})
  message(FATAL_ERROR "${PARTS} is missing: build the web export first (scripts/build)")
endif()
file(READ ${PARTS} parts)
file(GLOB sources ${ENGINE_DIR}/*.js)
list(SORT sources)
set(script "(function () {\n'use strict';\n// ---- bridge_methods.json ----\nvar BRIDGE_PROTOCOL = ${protocol};\n// ---- engine-parts.js ----\n${parts}\n")
foreach(source IN LISTS sources)
  file(READ ${source} text)
  get_filename_component(name ${source} NAME)
  string(APPEND script "// ---- ${name} ----\n${text}\n")
endforeach()
string(APPEND script "})();\n")
string(FIND "${script}" ")zentu_engine\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "engine script contains the raw-string delimiter")
endif()
set(cpp "// Generated from engine/*.js and bridge_methods.json at build time. Do not edit.\n#include <string_view>\n\nnamespace zentu::bridge {\n\nstd::string_view bridge_engine_script() {\n  static constexpr std::string_view text = R\"zentu_engine(${script})zentu_engine\";\n  return text;\n}\n\nstd::string_view bridge_methods_json() {\n  static constexpr std::string_view text = R\"zentu_engine(${protocol})zentu_engine\";\n  return text;\n}\n\n}  // namespace zentu::bridge\n")
file(WRITE ${OUTPUT}.tmp "${cpp}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
