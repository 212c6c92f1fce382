# Build conventions shared by every folder.
#
# Two kernel sets exist: "simd" (SSSE3 and SSE2 instances, 15 spare bytes after
# every owning image) and "portable" (scalar only). Code that differs between
# them is compiled once per set with TAVRIN_SIMD set to 1 or 0.
#
# Within the simd set, files named *_ssse3.cpp alone are compiled with -mssse3;
# every other file targets the x86-64 baseline (SSE2), so it cannot emit SSSE3.
# Files named *_sse2.cpp, *_ssse3.cpp or *_simd.cpp are simd-only.

set(TAVRIN_SETS simd portable)

# Adds the sources of FOLDER (non-recursive) to a static library per kernel set,
# tavrin_<name>_<set>. Sources under extra folders can be given with
# SIMD_FOLDERS and PORTABLE_FOLDERS. LIBS are linked per set: a name ending in
# _@SET@ is replaced by the set's library.
function(tavrin_set_library NAME)
  cmake_parse_arguments(ARG "" "" "FOLDERS;SIMD_FOLDERS;PORTABLE_FOLDERS;LIBS" ${ARGN})
  foreach(set IN LISTS TAVRIN_SETS)
    set(sources)
    set(folders ${ARG_FOLDERS})
    if(set STREQUAL "simd")
      list(APPEND folders ${ARG_SIMD_FOLDERS})
    else()
      list(APPEND folders ${ARG_PORTABLE_FOLDERS})
    endif()
    foreach(folder IN LISTS folders)
      file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
      list(APPEND sources ${found})
    endforeach()
    if(set STREQUAL "portable")
      list(FILTER sources EXCLUDE REGEX "_(sse2|ssse3|simd)\\.cpp$")
    endif()
    set(target tavrin_${NAME}_${set})
    if(sources)
      add_library(${target} STATIC ${sources})
      set(scope PUBLIC)
    else()
      add_library(${target} INTERFACE)
      set(scope INTERFACE)
    endif()
    if(set STREQUAL "simd")
      target_compile_definitions(${target} ${scope} TAVRIN_SIMD=1)
      foreach(source IN LISTS sources)
        if(source MATCHES "_ssse3\\.cpp$")
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-mssse3")
        endif()
      endforeach()
    else()
      target_compile_definitions(${target} ${scope} TAVRIN_SIMD=0)
    endif()
    target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
    foreach(lib IN LISTS ARG_LIBS)
      string(REPLACE "@SET@" "${set}" lib "${lib}")
      target_link_libraries(${target} ${scope} ${lib})
    endforeach()
  endforeach()
endfunction()

# One deliverable from its two build settings:
#   KERNELS simd|portable   the pixel-kernel set
#   WORKERS all|one         one render worker per processor, or exactly one
function(tavrin_add_program NAME)
  cmake_parse_arguments(ARG "" "KERNELS;WORKERS" "" ${ARGN})
  if(NOT ARG_KERNELS MATCHES "^(simd|portable)$" OR NOT ARG_WORKERS MATCHES "^(all|one)$")
    message(FATAL_ERROR "tavrin_add_program(${NAME}): KERNELS simd|portable, WORKERS all|one")
  endif()
  add_executable(${NAME} ${PROJECT_SOURCE_DIR}/app/program/build_settings.cpp)
  if(ARG_WORKERS STREQUAL "one")
    target_compile_definitions(${NAME} PRIVATE TAVRIN_ONE_RENDER_WORKER=1)
  else()
    target_compile_definitions(${NAME} PRIVATE TAVRIN_ONE_RENDER_WORKER=0)
  endif()
  # The process entry first: its main calls the WinMain of the application library.
  target_link_libraries(${NAME} PRIVATE tavrin_platform_entry tavrin_app_${ARG_KERNELS})
  # build/bin/, beside build/data/ where the data files are written: the
  # programs read them from the folder they are started in.
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_dependencies(${NAME} tavrin_data)
endfunction()
