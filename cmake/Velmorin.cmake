# Shared build settings and helpers.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
include_directories(${CMAKE_SOURCE_DIR})

if(VELMORIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELMORIN_FUZZ)
  # Every library carries coverage counters, so that the fuzz targets find
  # their way into the code under test (the sanitizer runtime serves the
  # counters in the programs that are not fuzz targets).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(WIN32)
  # Windows programs carry their runtime with them, so that Wine needs no DLLs
  # of the toolchain beside them.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# GoogleTest: Debian's library natively; built from Debian's source package
# for the Windows build.
if(WIN32)
  if(NOT TARGET gtest)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  set(VELMORIN_GTEST gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  set(VELMORIN_GTEST GTest::gtest GTest::gtest_main)
endif()

# velmorin_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# One test executable, registered as one ctest test. Under the win64 build
# ctest runs it through Wine (the cross-compiling emulator).
function(velmorin_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${VELMORIN_GTEST})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(WIN32)
    # Windows tests share Wine's one registry (the program's key is written
    # by every database open and reset by the shell's tests): one at a time.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK velmorin_registry)
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# velmorin_screens(name SOURCES ... LIBS ...)
# A screenshot helper of the Windows build: a program that saves screens of
# the program as PNG files; as a test it saves them in build/<tree>/screens.
function(velmorin_screens name)
  cmake_parse_arguments(S "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${S_SOURCES} $<TARGET_OBJECTS:vres>)
  target_link_libraries(${name} PRIVATE ${S_LIBS})
  target_link_options(${name} PRIVATE -municode)
  string(REPLACE "/" "\\\\" _screens "Z:${CMAKE_BINARY_DIR}/screens")
  add_test(NAME ${name} COMMAND ${name} "${_screens}")
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK velmorin_registry TIMEOUT 120)
endfunction()

# velmorin_fuzz(name SOURCES ... LIBS ... [SECONDS n] [MAXLEN bytes] [CORPUS dir ...])
# A libFuzzer target (asan preset only) and a short run of it as a ctest
# test that starts from the CORPUS folders. For a long campaign see
# scripts/fuzz_campaign.sh (README).
function(velmorin_fuzz name)
  cmake_parse_arguments(F "" "SECONDS;MAXLEN" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT VELMORIN_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  set(_args -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=0)
  if(F_MAXLEN)
    list(APPEND _args -max_len=${F_MAXLEN})
  endif()
  set(_work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${_work})
  if(F_CORPUS)
    add_test(NAME ${name} COMMAND ${name} ${_args} ${_work} ${F_CORPUS})
  else()
    add_test(NAME ${name} COMMAND ${name} ${_args} ${_work})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
