# Compiles each target's C++ sources in batches: one translation unit includes up to
# ZENTU_BATCH_SIZE of them, so the headers they share (Asio, Beast, JSON, GoogleTest) are parsed,
# and their templates instantiated and optimised, once a batch instead of once a file. A clean
# build on two busy cores takes about 70 % of the time; a batch costs little more than one of its files.
#
# The batch files include their sources by paths relative to themselves, so a compiler cache
# (ccache with a base_dir) serves a batch to every checkout whose build folder sits at the same
# place in it. Batching changes no flags: a batch is compiled as its target's files were.
#
# What batching asks of the sources: a name in one source's unnamed namespace (or a `static` one)
# must not be defined again by another source of the same target, and a source must not leave a
# macro or a using-directive behind that changes the next one.
set(ZENTU_BATCH_SIZE 8 CACHE STRING "C++ sources compiled as one translation unit (1: each file alone)")

# Batches the sources of one target that live in the source tree (generated ones and other
# languages are compiled as before).
function(zentu_batch_target target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batched)
  set(kept)
  foreach(source IN LISTS sources)
    set(path "")
    if(NOT source MATCHES "\\$<")
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    endif()
    string(FIND "${path}" "${CMAKE_SOURCE_DIR}/" in_sources)
    string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
    if(path MATCHES "\\.cpp$" AND in_sources EQUAL 0 AND NOT in_build EQUAL 0)
      list(APPEND batched "${path}")
    else()
      list(APPEND kept "${source}")
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()

  set(batch_dir "${binary_dir}/batches/${target}")
  set(batch_files)
  set(index 0)
  set(content "")
  set(in_batch 0)
  foreach(path IN LISTS batched)
    file(RELATIVE_PATH relative "${batch_dir}" "${path}")
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL ZENTU_BATCH_SIZE)
      file(CONFIGURE OUTPUT "${batch_dir}/batch_${index}.cpp" CONTENT "${content}")
      list(APPEND batch_files "${batch_dir}/batch_${index}.cpp")
      math(EXPR index "${index} + 1")
      set(content "")
      set(in_batch 0)
    endif()
  endforeach()
  if(in_batch GREATER 0)
    file(CONFIGURE OUTPUT "${batch_dir}/batch_${index}.cpp" CONTENT "${content}")
    list(APPEND batch_files "${batch_dir}/batch_${index}.cpp")
  endif()
  # The target compiles its batches in place of the sources (another target may still compile
  # one of them alone).
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batch_files})
  # GCC takes an included source for a header, and warns of a coroutine's frame (a type of its
  # own) holding a type of the source's unnamed namespace, as it would in a header shared by files.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
endfunction()

# Batches every target defined in DIR and the folders below it.
function(zentu_batch_targets dir)
  if(ZENTU_BATCH_SIZE LESS 2)
    return()
  endif()
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    zentu_batch_target(${target})
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zentu_batch_targets("${subdir}")
  endforeach()
endfunction()
