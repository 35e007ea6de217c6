# The local ffmpeg export, the export request, saving an export result, the export route and tool.
target_sources(zentu_export PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/export_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_export_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_export_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_export_staging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_export_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_export_tools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answer_folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_route.cpp
)
# The export route reads page answers with the bridge's result rule.
target_link_libraries(zentu_export PUBLIC zentu_bridge)
