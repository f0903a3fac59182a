# Project-wide helpers: one library target per folder, its tests beside it, fuzz targets apart.

# Warnings that apply to our own code only, never to system headers. They stop the build only
# where a developer is there to mend them (scripts/test, CI): a newer compiler's new warning must
# never keep a user from building and running the program.
option(GB_WERROR "Treat warnings as errors" OFF)
set(GB_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast)
# gcc takes the files of a unity batch for headers and warns of file-internal types in them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND GB_WARNINGS -Wno-subobject-linkage)
endif()
# clang reports libstdc++ 12's own use of its deprecated get_temporary_buffer (std::stable_sort)
# against our code; g++ checks our deprecations.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND GB_WARNINGS -Wno-deprecated-declarations)
endif()
if(GB_WERROR)
  list(APPEND GB_WARNINGS -Werror)
endif()

# gb_export(<target> [<path>...]): the target's own include root in the build tree, holding a
# link to each path (a folder or a file; the current folder when none is given) under its name
# from the repository root. `#include "core/storage/store.h"` then finds only what the target
# and the libraries it links export: a library shows its users its own folder, a program or test
# sees its own folder besides. tools/layering checks the finer order within what is linked.
function(gb_export target)
  set(paths ${ARGN})
  if(NOT paths)
    file(RELATIVE_PATH paths ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(path IN LISTS paths)
    cmake_path(GET path PARENT_PATH parent)
    # A folder that was exported whole before and is split into exported subfolders now: its old
    # link must go, or the new links would be made inside the source tree through it.
    set(prefix ${root})
    string(REPLACE "/" ";" parts "${parent}")
    foreach(part IN LISTS parts)
      set(prefix ${prefix}/${part})
      if(IS_SYMLINK ${prefix})
        file(REMOVE ${prefix})
      endif()
    endforeach()
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(type MATCHES "EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# gb_library(<name> SOURCES ... [DEPS ...] [CORE])
# CORE marks code whose floating-point results must not depend on the machine.
function(gb_library name)
  cmake_parse_arguments(ARG "CORE" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  gb_export(${name})
  target_compile_options(${name} PRIVATE ${GB_WARNINGS})
  if(ARG_CORE)
    target_compile_options(${name} PRIVATE -ffp-contract=off -fno-fast-math)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# The headers every test program parses, compiled once: GoogleTest alone costs a test file about
# two seconds, Qt's widget headers about as much again. gb_precompiled_test_headers() makes the
# two programs that carry them; gb_test and gb_qt_test reuse theirs. GCC takes a precompiled
# header only under the same code model, and Qt asks its users for -fPIC: every test program
# and both carriers are compiled with it.
# Test code is compiled for debugging (-Og): it runs little, and optimising it cost a third of
# the build. Each test program compiles its files as one (CMake's unity build): a test file spends
# most of its time on what it shares with its neighbours, and one file per program took about a
# third of the time. Helpers private to a test file therefore need names no neighbour uses.
# Under the sanitizers they are not optimised at all: clang took minutes over a large test file
# at -O1 with them, seconds at -O0.
if(FUZZ OR GB_SANITIZE)
  set(GB_TEST_FLAGS ${GB_WARNINGS} -fPIC -O0)
else()
  set(GB_TEST_FLAGS ${GB_WARNINGS} -fPIC $<$<CONFIG:RelWithDebInfo>:-Og>)
endif()
function(gb_precompiled_test_headers)
  set(std <algorithm> <chrono> <cstdint> <expected> <filesystem> <fstream> <functional> <map> <memory>
    <optional> <set> <span> <sstream> <string> <string_view> <thread> <vector>)
  add_executable(gb_test_headers ${PROJECT_SOURCE_DIR}/cmake/headers_main.cpp)
  target_compile_options(gb_test_headers PRIVATE ${GB_TEST_FLAGS})
  target_link_libraries(gb_test_headers PRIVATE GTest::gmock GTest::gtest)
  target_precompile_headers(gb_test_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${std})
  if(FUZZ)
    set_target_properties(gb_test_headers PROPERTIES CXX_COMPILER_LAUNCHER "")
    return()
  endif()

  add_executable(gb_qt_test_headers ${PROJECT_SOURCE_DIR}/cmake/headers_main.cpp)
  target_compile_options(gb_qt_test_headers PRIVATE ${GB_TEST_FLAGS})
  target_link_libraries(gb_qt_test_headers PRIVATE Qt6::Widgets GTest::gmock GTest::gtest)
  # A precompiled header is only good in the build it was made in (GCC crashed on one that ccache
  # had kept from another folder): these two are always compiled afresh.
  set_target_properties(gb_test_headers gb_qt_test_headers PROPERTIES CXX_COMPILER_LAUNCHER "")
  target_precompile_headers(gb_qt_test_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${std}
    <QApplication> <QCoreApplication> <QDir> <QFile> <QImage> <QLabel> <QLineEdit> <QPushButton> <QScreen>
    <QSettings> <QString> <QVBoxLayout> <QVariantMap> <QWidget>)
endfunction()

# gb_qt_library_headers(<dir>): the interface layer's libraries on Qt Widgets (those in <dir> and
# below) compile Qt's widget headers once, in a carrier library of their own: each unity batch,
# and each library's AUTOMOC file, spent a few seconds on them. A library that reaches Qt only
# through Qt Core (the bridge client, the state container) keeps to its own includes.
function(gb_qt_library_headers dir)
  add_library(gb_qt_library_headers STATIC ${PROJECT_SOURCE_DIR}/cmake/headers_main.cpp)
  target_compile_options(gb_qt_library_headers PRIVATE ${GB_WARNINGS})
  target_link_libraries(gb_qt_library_headers PRIVATE Qt6::Widgets)
  # Always compiled afresh, as the tests' carriers (gb_precompiled_test_headers).
  set_target_properties(gb_qt_library_headers PROPERTIES CXX_COMPILER_LAUNCHER "" AUTOMOC OFF)
  target_precompile_headers(gb_qt_library_headers PRIVATE <algorithm> <chrono> <cstdint> <expected>
    <functional> <map> <memory> <optional> <set> <span> <string> <string_view> <vector> <QApplication>
    <QLabel> <QObject> <QPainter> <QString> <QTimer> <QVBoxLayout> <QWidget>)
  gb_targets_below(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY" OR target STREQUAL "gb_qt_library_headers")
      continue()
    endif()
    gb_link_closure(linked ${target})
    if("Qt6::Widgets" IN_LIST linked)
      target_precompile_headers(${target} REUSE_FROM gb_qt_library_headers)
    endif()
  endforeach()
endfunction()

# gb_link_closure(<out> <target>...): the targets given and every target they link, directly or
# through others; imported and alias targets are listed but not looked into.
function(gb_link_closure out)
  set(pending ${ARGN})
  set(reached "")
  while(pending)
    list(POP_FRONT pending target)
    if(NOT TARGET ${target} OR target IN_LIST reached)
      continue()
    endif()
    list(APPEND reached ${target})
    get_target_property(imported ${target} IMPORTED)
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(imported OR aliased)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
      if(link AND TARGET ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

# gb_test_headers_for(<target> <carrier>): the target's files use the carrier's precompiled
# headers, but for the file AUTOMOC writes, which is empty in a test program: loading the headers
# into it cost each Qt test about a second and a half for nothing.
function(gb_test_headers_for target carrier)
  target_precompile_headers(${target} REUSE_FROM ${carrier})
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# gb_test(<name> SOURCES ... [DEPS ...] [QT]): a GoogleTest program registered in CTest. QT
# gives it the precompiled Qt widget headers, for tests that bring their own main.
# A fuzz build holds the tests without Qt as well, to run them under its sanitizers: the target
# `sanitized_tests` builds them. Those named in GB_SANITIZED_ONLY_TESTS (scripts/test names every
# test its sanitized build runs) are left out of `all` and of CTest here: CI runs each of them
# once, under the sanitizers, instead of compiling it twice.
set(GB_SANITIZED_ONLY_TESTS "" CACHE STRING "Test programs without Qt to run only in the sanitized build")
function(gb_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  if(FUZZ AND ARG_QT)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  gb_export(${name})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_compile_options(${name} PRIVATE ${GB_TEST_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} gb_test_support GTest::gmock GTest::gtest_main)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    gb_test_headers_for(${name} gb_qt_test_headers)
  else()
    gb_test_headers_for(${name} gb_test_headers)
  endif()
  if(NOT FUZZ AND name IN_LIST GB_SANITIZED_ONLY_TESTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(FUZZ)
    add_dependencies(sanitized_tests ${name})
  endif()
endfunction()

# gb_qt_test(<name> SOURCES ... [DEPS ...]): a GoogleTest program for code on Qt. Its main (from
# gb_qt_test_support) runs a QApplication on the offscreen platform, so no display is needed.
function(gb_qt_test name)
  if(FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  gb_export(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ON UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_compile_options(${name} PRIVATE ${GB_TEST_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} gb_qt_test_support GTest::gmock)
  gb_test_headers_for(${name} gb_qt_test_headers)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# gb_fuzz(<name> SOURCE <file> CORPUS <dir> [DEPS ...]): a libFuzzer target, built only with
# -DFUZZ=ON under clang. scripts/test runs each one briefly from its seed corpus.
function(gb_fuzz name)
  if(NOT FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  gb_export(${name})
  target_compile_options(${name} PRIVATE ${GB_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  file(APPEND ${PROJECT_BINARY_DIR}/fuzz-targets.txt "${CMAKE_CURRENT_BINARY_DIR}/${name} ${ARG_CORPUS}\n")
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY GB_FUZZ_TARGETS ${name})
endfunction()

# Every target defined in `dir` and the folders below it.
function(gb_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    gb_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# In a fuzz build, coverage instrumentation and optimisation serve only the fuzzer: what no fuzz
# target links (the test programs, the test helpers, the libraries only tests use) is compiled
# without coverage and unoptimised, as the tests are, still under both sanitizers. That took the
# fuzz build's compile time from about 1,170 to 860 CPU seconds, and the tests ran no slower.
# Called once every target is defined.
function(gb_coverage_only_where_fuzzed)
  if(NOT FUZZ)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY GB_FUZZ_TARGETS)
  gb_link_closure(fuzzed ${targets})
  gb_targets_below(${PROJECT_SOURCE_DIR} all)
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$"
       AND NOT target IN_LIST fuzzed)
      target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link -O0)
    endif()
  endforeach()
endfunction()

# GB_SANITIZE=thread: every target built with that sanitizer (clang), for scripts/test's run of
# the threaded tests under it. A shared library then leaves the sanitizer's runtime to the
# program that loads it. Unoptimised, as the tests are: the libraries took clang half the time
# at -O0, and the threaded tests still run in seconds.
if(GB_SANITIZE)
  add_compile_options(-fsanitize=${GB_SANITIZE} -fno-omit-frame-pointer -O0)
  add_link_options(-fsanitize=${GB_SANITIZE})
endif()

# In a fuzz build every target is instrumented, so coverage reaches into the libraries.
# The target `fuzzers` builds every fuzz target and only what they link; `sanitized_tests` the
# tests that run without Qt, under the same AddressSanitizer and UndefinedBehaviorSanitizer.
if(FUZZ)
  add_custom_target(fuzzers)
  add_custom_target(sanitized_tests)
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz-targets.txt "")
  # -O1 with line tables, as fuzzing services build: about half the compile time of -O2 -g, and
  # a crash still names its file and line.
  add_compile_options(-O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# GCC's libbacktrace, which gives a panic's stack its lines, misreads clang's DWARF 5. After the
# other -g options, which would reset the version.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-gdwarf-4)
endif()

# Debug information names our files from fixed roots, never from the folders this tree was built
# in: a crash report names a frame from the top of the tree, and ccache (its base_dir shares
# objects between worktrees) must not hand one tree an object that names another. Debug
# information only: __FILE__ stays the real path, which tests use to find their data.
# /gb-src is the source tree; a build folder outside it is /gb-build. ccache rewrites paths under
# its base_dir relative to the build folder, so a source tree reached from an outside build folder
# by "../" is mapped by that relative path too.
add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=/gb-src)
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" NORMALIZE gb_build_in_tree)
if(gb_build_in_tree)
  file(RELATIVE_PATH gb_build_from_tree ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set(GB_DEBUG_BUILD_ROOT /gb-src/${gb_build_from_tree})
else()
  file(RELATIVE_PATH gb_tree_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  add_compile_options(-fdebug-prefix-map=${PROJECT_BINARY_DIR}=/gb-build
    -fdebug-prefix-map=${gb_tree_from_build}=/gb-src)
  set(GB_DEBUG_BUILD_ROOT /gb-build)
endif()

# GCC's libbacktrace gives a core panic's stack and a crash report's frames their lines. It ships
# with GCC (libgcc-12-dev); its header sits among GCC's own, so clang (the sanitizer builds) gets
# a copy of that one file.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
  OUTPUT_VARIABLE gb_libbacktrace_file OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${gb_libbacktrace_file}" OR NOT EXISTS "${gb_libbacktrace_file}")
  message(FATAL_ERROR "libbacktrace.a not found (libgcc-12-dev)")
endif()
cmake_path(GET gb_libbacktrace_file PARENT_PATH gb_gcc_folder)
configure_file(${gb_gcc_folder}/include/backtrace.h ${PROJECT_BINARY_DIR}/libbacktrace/backtrace.h COPYONLY)
add_library(gb_libbacktrace STATIC IMPORTED GLOBAL)
set_target_properties(gb_libbacktrace PROPERTIES IMPORTED_LOCATION ${gb_libbacktrace_file}
  INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/libbacktrace)
