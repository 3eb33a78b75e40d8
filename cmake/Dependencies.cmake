# Every library comes from a Debian 12 package (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(BZip2 REQUIRED)

pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# BLIS picks its kernels by processor family and falls back to plain C for families newer than
# itself; the products then name the sub-configuration that fits the processor's vector features
# (OpenBLAS 0.3.21 falls back to SSE3 for models it does not know, with no such way out).
# The single-threaded build, linked statically: our pool runs the threads and no other BLIS on
# the system can be swapped in under it.
find_path(BLIS_INCLUDE_DIR cblas.h PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/blis-serial NO_DEFAULT_PATH REQUIRED)
find_library(BLIS_LIBRARY libblis.a PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/blis-serial NO_DEFAULT_PATH REQUIRED)
add_library(vellumo_blis INTERFACE)
target_include_directories(vellumo_blis SYSTEM INTERFACE ${BLIS_INCLUDE_DIR})
target_link_libraries(vellumo_blis INTERFACE ${BLIS_LIBRARY} Threads::Threads m)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(vellumo_asio INTERFACE)
target_include_directories(vellumo_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(vellumo_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)

# CLD2 ships neither a CMake nor a pkg-config file.
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
find_library(CLD2_LIBRARY cld2 REQUIRED)
add_library(vellumo_cld2 INTERFACE)
target_include_directories(vellumo_cld2 SYSTEM INTERFACE ${CLD2_INCLUDE_DIR})
target_link_libraries(vellumo_cld2 INTERFACE ${CLD2_LIBRARY})

if(VELLUMO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VELLUMO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
