# The executable: main.cpp wires every module that exists.
add_executable(zentu-desktop ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(zentu-desktop PRIVATE zentu_shell zentu_context zentu_embedded_web zentu_common)
foreach(lib media bridge commands export http mcp workflows)
  if(TARGET zentu_${lib})
    target_link_libraries(zentu-desktop PRIVATE zentu_${lib})
    string(TOUPPER ${lib} upper)
    target_compile_definitions(zentu-desktop PRIVATE ZENTU_HAVE_${upper}=1)
  endif()
endforeach()
# The bridge library carries the page commands and the engine injector once it is a real library.
if(TARGET zentu_bridge AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/bridge/bridge_commands.h)
  target_compile_definitions(zentu-desktop PRIVATE ZENTU_HAVE_BRIDGE_COMMANDS=1)
endif()
