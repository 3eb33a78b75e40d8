# Compile time: unity batches per target, precompiled third-party headers, and ccache when
# it is installed. All three can be switched off for a build that checks each file alone.
option(VELLUMO_UNITY "Compile each target's sources in batches (unity build)" ON)
option(VELLUMO_PCH "Precompile the heavy third-party headers" ON)
option(VELLUMO_CCACHE "Use ccache when it is installed" ON)
option(VELLUMO_MOLD "Link with mold when it is installed" ON)
option(VELLUMO_QUICK_HARNESS
  "In sanitizer builds, compile the test and benchmark programs' own code without optimisation" ON)

set(CMAKE_UNITY_BUILD ${VELLUMO_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
if(VELLUMO_UNITY)
  # A batch includes its sources, so GCC would take every test fixture in an anonymous
  # namespace for one declared in a header.
  add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
endif()

# ccache only caches compilations that use a precompiled header with this sloppiness;
# without it every such compilation runs uncached.
if(VELLUMO_CCACHE)
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(VELLUMO_CCACHE_PROGRAM ccache)
    if(VELLUMO_CCACHE_PROGRAM)
      set(vellumo_launcher ${VELLUMO_CCACHE_PROGRAM})
    endif()
  elseif(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
    set(vellumo_launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  if(vellumo_launcher)
    set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${vellumo_launcher})
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endif()

# Every test and benchmark program links the whole static core; mold links one in a
# tenth of the time GNU ld takes. GCC knows the option from 12.1 on.
if(VELLUMO_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
  find_program(VELLUMO_MOLD_PROGRAM mold)
  if(VELLUMO_MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

# vellumo_quick_harness(): called first in the test and benchmark folders. Their own code is
# set-up, assertions and timing loops; in the sanitizer build, where it is only checked and
# never timed, -O0 compiles it about a third faster, while the code under test keeps the
# build's level.
macro(vellumo_quick_harness)
  if(VELLUMO_QUICK_HARNESS AND VELLUMO_SANITIZE)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-O0>)
  endif()
endmacro()

# vellumo_fixed_address(<target>): in sanitizer builds, links a test or benchmark program that
# uses no Qt at a fixed address. A position-independent one carries about 70 MB of
# relocations for the sanitizers' data, which every link writes and the disk keeps, dozens of
# times over. (Qt's own libraries expect position-independent programs: those keep it.)
function(vellumo_fixed_address target)
  if(VELLUMO_QUICK_HARNESS AND VELLUMO_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# Standard headers almost every file of the core and the tests includes.
set(VELLUMO_PCH_STANDARD
  <algorithm> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <unordered_map> <utility> <variant> <vector>)

# vellumo_precompile(<target> <header>...): precompiles the standard set and the given headers.
function(vellumo_precompile target)
  if(VELLUMO_PCH)
    target_precompile_headers(${target} PRIVATE ${VELLUMO_PCH_STANDARD} ${ARGN})
  endif()
endfunction()

# vellumo_precompile_reuse(<target> <from>): uses <from>'s precompiled header (same flags).
function(vellumo_precompile_reuse target from)
  if(VELLUMO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
