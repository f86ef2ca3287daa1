# velmaris_module(NAME [DEPS lib...] [TEST_DEPS lib...])
#
# One static library vel_NAME from every .cpp below the folder (tests/, fuzz/ and nested modules
# excluded), its tests from tests/*.cpp (one binary test_NAME, label NAME), tests that need a real
# server from tests/peer/*.cpp (test_NAME_peer, labels NAME and peer), and with VELMARIS_FUZZ one
# libFuzzer program per fuzz/*.cpp. A tests/main.cpp replaces gtest_main (e.g. for a QApplication).
set(VELMARIS_WARNINGS -Wall -Wextra -Werror)
# Programs and test binaries keep their debug information compressed: about a third of the size,
# which matters with a hundred test binaries per build folder.
add_link_options(-Wl,--compress-debug-sections=zlib)
# Tests and benchmarks keep line tables only (-g1): a failure's stack still names file and line,
# and they compile in about half the time (the program's own code keeps full debug information).
option(VELMARIS_TEST_DEBUG_COMPLETO "Full debug information in tests and benchmarks as well" OFF)
set(VELMARIS_TEST_DEBUG "")
if(NOT VELMARIS_TEST_DEBUG_COMPLETO AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(VELMARIS_TEST_DEBUG -g1)
endif()
# The sanitizer trees only need lines in their reports; CI asks the same of the program's code.
option(VELMARIS_DEBUG_RIGHE "Line tables only (-g1) in the program's code too" OFF)
if(VELMARIS_FUZZ OR VELMARIS_TSAN OR VELMARIS_DEBUG_RIGHE)
  add_compile_options(-g1)
endif()
if(VELMARIS_FUZZ)
  set(VELMARIS_WARNINGS -Wall -Wextra)
  # Undefined behaviour stops the program like a crash: recovered, it only printed a line.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # `vel_fuzz` builds every fuzz program and only what they need.
  add_custom_target(vel_fuzz)
endif()
if(VELMARIS_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Most of a test object's compile time goes to the same headers (the test framework, the standard
# library, Qt's widgets), so the test programs share precompiled ones: one for the programs without
# Qt, one for those on Qt Gui, one for those on Qt Widgets. GCC only takes a header built with the
# same flags and with the same definitions for the names it mentions; -Winvalid-pch under -Werror
# turns a mismatch into an error. QtTest stays out: its headers name QT_TESTCASE_BUILDDIR, which
# differs between programs.
option(VELMARIS_PCH "Precompiled headers for the test programs" ON)
set(VELMARIS_PCH_COMUNI <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <condition_variable>
  <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional> <future> <map> <memory>
  <mutex> <optional> <random> <set> <sstream> <stdexcept> <string> <string_view> <thread>
  <unordered_map> <utility> <variant> <vector>)
set(VELMARIS_PCH_GUI <QBuffer> <QGuiApplication> <QImage> <QPainter>)
set(VELMARIS_PCH_WIDGETS <QApplication> <QCheckBox> <QComboBox> <QLabel> <QLineEdit> <QListView>
  <QListWidget> <QMenu> <QPlainTextEdit> <QPointer> <QPushButton> <QRadioButton> <QScrollArea>
  <QScrollBar> <QWidget>)
# GCC 12 drops a header's own `#pragma GCC diagnostic` when the header comes precompiled (fixed in
# 13): libstdc++'s char_traits.h silences these false positives of its inlined copies for itself.
set(VELMARIS_PCH_AVVISI "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(VELMARIS_PCH_AVVISI -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()
# The compiler cache takes precompiled headers only when told to: it cannot see the definitions or
# the time macros behind a .gch. Only the test programs are told so.
set(VELMARIS_PCH_LANCIATORE "")
if(CCACHE_PROGRAM)
  set(VELMARIS_PCH_LANCIATORE /usr/bin/env CCACHE_SLOPPINESS=pch_defines,time_macros "${CCACHE_PROGRAM}")
endif()

# QtTest's definitions name this clone's folders (for QFINDTESTDATA, which the tests do not use).
# Next to a precompiled header the compiler cache hashes every definition, so they would keep the
# objects of a Qt test from being shared between clones.
function(_velmaris_qt_test_senza_cartelle)
  if(TARGET Qt6::Test)
    get_target_property(defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
    list(FILTER defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
    set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${defs}")
  endif()
endfunction()
cmake_language(DEFER CALL _velmaris_qt_test_senza_cartelle)

# Every target `target` compiles against: its link libraries and, through them, their public ones.
function(_velmaris_dipendenze_compilazione out target)
  set(visti "")
  set(coda ${target})
  while(coda)
    list(POP_FRONT coda t)
    if(NOT TARGET "${t}" OR t IN_LIST visti)
      continue()
    endif()
    list(APPEND visti "${t}")
    get_target_property(tipo "${t}" TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT tipo STREQUAL "INTERFACE_LIBRARY" AND t STREQUAL target)
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(prop IN LISTS props)
      get_target_property(libs "${t}" ${prop})
      if(libs)
        # $<LINK_ONLY:x> is a static library's private dependency: linked, never compiled against.
        list(FILTER libs EXCLUDE REGEX "^\\$<")
        list(APPEND coda ${libs})
      endif()
    endforeach()
  endwhile()
  set(${out} "${visti}" PARENT_SCOPE)
endfunction()

function(_velmaris_test_lanciatore target)
  if(VELMARIS_PCH_LANCIATORE)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${VELMARIS_PCH_LANCIATORE}")
  endif()
endfunction()

# Called once every target is known (the test program's libraries are added after it is created).
function(_velmaris_test_pch target)
  _velmaris_dipendenze_compilazione(deps ${target})
  if(Qt6::Widgets IN_LIST deps)
    set(tipo widgets)
    set(qt Qt6::Widgets)
    set(headers ${VELMARIS_PCH_COMUNI} ${VELMARIS_PCH_GUI} ${VELMARIS_PCH_WIDGETS})
  elseif(Qt6::Gui IN_LIST deps)
    set(tipo gui)
    set(qt Qt6::Gui)
    set(headers ${VELMARIS_PCH_COMUNI} ${VELMARIS_PCH_GUI})
  elseif(Qt6::Core IN_LIST deps)
    # No other program like it to share with.
    target_precompile_headers(${target} PRIVATE ${VELMARIS_PCH_COMUNI})
    return()
  else()
    set(tipo base)
    set(qt "")
    set(headers ${VELMARIS_PCH_COMUNI})
  endif()
  set(host vel_pch_prove_${tipo})
  if(NOT TARGET ${host})
    # An empty program compiled like the tests (an executable: -fPIE must match too).
    set(src "${PROJECT_BINARY_DIR}/generated/pch_prove.cpp")
    if(NOT EXISTS "${src}")
      file(WRITE "${src}" "int main() { return 0; }\n")
    endif()
    add_executable(${host} EXCLUDE_FROM_ALL "${src}")
    target_compile_options(${host} PRIVATE ${VELMARIS_WARNINGS} ${VELMARIS_TEST_DEBUG} -pthread)
    target_link_libraries(${host} PRIVATE GTest::gtest ${qt})
    target_precompile_headers(${host} PRIVATE ${headers})
    _velmaris_test_lanciatore(${host})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

function(_velmaris_test_target target label_list main_file)
  set(sources ${ARGN})
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${VELMARIS_WARNINGS} ${VELMARIS_TEST_DEBUG})
  if(VELMARIS_PCH)
    # Some libraries bring -pthread (it defines _REENTRANT), others not: all tests take it, so that
    # one shared header fits every program of a kind.
    target_compile_options(${target} PRIVATE -pthread ${VELMARIS_PCH_AVVISI})
    _velmaris_test_lanciatore(${target})
    # A deferred call reads its arguments when it runs: the name goes in now.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _velmaris_test_pch [[${target}]])")
  endif()
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
  # No folder of this clone on the command line (the compiler cache is shared by every clone):
  # the tree's folder comes from VelPercorsiProva.h, and the test data is named relative to it.
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  target_compile_definitions(${target} PRIVATE "VELMARIS_TEST_DATA=VELMARIS_SOURCE_DIR \"/${rel}\"")
  if(main_file)
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120)
  # List-valued properties do not survive gtest_discover_tests' PROPERTIES; set them once the
  # discovered tests are known (ctest reads this file after the discovery's own).
  set(props "${CMAKE_CURRENT_BINARY_DIR}/${target}_proprieta.cmake")
  file(WRITE "${props}"
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${label_list}\"\n"
    "    ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;VELMARIS_SOURCE_DIR=${PROJECT_SOURCE_DIR}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props}")
endfunction()

function(velmaris_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  # Folders holding a module of their own are theirs, not ours.
  file(GLOB_RECURSE nested_lists CONFIGURE_DEPENDS "${dir}/*/CMakeLists.txt")
  set(excluded "${dir}/tests/" "${dir}/fuzz/")
  foreach(nl IN LISTS nested_lists)
    get_filename_component(nd "${nl}" DIRECTORY)
    list(APPEND excluded "${nd}/")
  endforeach()
  set(sources "")
  foreach(src IN LISTS all_sources)
    set(keep TRUE)
    foreach(ex IN LISTS excluded)
      string(FIND "${src}" "${ex}" pos)
      if(pos EQUAL 0)
        set(keep FALSE)
      endif()
    endforeach()
    if(keep)
      list(APPEND sources "${src}")
    endif()
  endforeach()

  set(lib vel_${name})
  if(NOT sources)
    # A module folder laid out before its first source file.
    set(empty "${PROJECT_BINARY_DIR}/generated/vuoto_${name}.cpp")
    file(WRITE "${empty}" "// empty module\n")
    set(sources "${empty}")
  endif()
  add_library(${lib} STATIC ${sources})
  set_property(GLOBAL APPEND PROPERTY VELMARIS_LIBRARIES ${lib})
  target_compile_options(${lib} PRIVATE ${VELMARIS_WARNINGS})
  target_include_directories(${lib} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(${lib} PUBLIC ${M_DEPS} Threads::Threads)

  # Tests
  file(GLOB test_sources CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
  if(test_sources)
    set(main_file "")
    if(EXISTS "${dir}/tests/main.cpp")
      set(main_file "${dir}/tests/main.cpp")
    endif()
    _velmaris_test_target(test_${name} "${name}" "${main_file}" ${test_sources})
    target_link_libraries(test_${name} PRIVATE ${lib} ${M_TEST_DEPS})
  endif()
  file(GLOB peer_sources CONFIGURE_DEPENDS "${dir}/tests/peer/*.cpp")
  if(peer_sources)
    set(main_file "")
    if(EXISTS "${dir}/tests/peer/main.cpp")
      set(main_file "${dir}/tests/peer/main.cpp")
    endif()
    _velmaris_test_target(test_${name}_peer "${name};peer" "${main_file}" ${peer_sources})
    target_link_libraries(test_${name}_peer PRIVATE ${lib} ${M_TEST_DEPS})
  endif()

  # Fuzz targets
  if(VELMARIS_FUZZ)
    file(GLOB fuzz_sources CONFIGURE_DEPENDS "${dir}/fuzz/*.cpp")
    foreach(fs IN LISTS fuzz_sources)
      get_filename_component(stem "${fs}" NAME_WE)
      add_executable(${stem} "${fs}")
      target_link_libraries(${stem} PRIVATE ${lib} ${M_TEST_DEPS})
      target_link_options(${stem} PRIVATE -fsanitize=fuzzer)
      set_target_properties(${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzz")
      add_dependencies(vel_fuzz ${stem})
    endforeach()
  endif()
endfunction()

# The translation tables: every <module>/translations/<code>.txt is gathered per language and
# embedded into the core library as "lingue.<code>.txt".
function(velmaris_translations)
  set(langs en fr de es ja zh-Hans ru ar)
  # Any module folder's translations/, however deep (ui/kit, protocols/oauth2, ...).
  file(GLOB_RECURSE tables CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/*.txt")
  list(FILTER tables INCLUDE REGEX "/translations/[^/]+\\.txt$")
  list(FILTER tables EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/(build[^/]*|\\.git|node_modules)/")
  list(SORT tables)
  set(out "${PROJECT_BINARY_DIR}/generated/lingue.cpp")
  string(REPLACE ";" "|" langs_arg "${langs}")
  string(REPLACE ";" "|" tables_arg "${tables}")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DLANGS=${langs_arg}" "-DTABLES=${tables_arg}"
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedTranslations.cmake"
    DEPENDS ${tables} "${PROJECT_SOURCE_DIR}/cmake/EmbedTranslations.cmake"
    COMMENT "Embedding translation tables" VERBATIM)
  add_custom_target(vel_translations_gen DEPENDS "${out}")
  set_source_files_properties("${out}" TARGET_DIRECTORY vel_core PROPERTIES GENERATED TRUE)
  target_sources(vel_core PRIVATE "${out}")
  add_dependencies(vel_core vel_translations_gen)
endfunction()

# One translation unit that includes every public header of every module (tests/ and fuzz/ left
# out), compiled with the build: two headers that define the same name, or a header that does not
# compile on its own, fail the build instead of the first file that happens to include both.
function(velmaris_every_header)
  set(all "")
  foreach(dir IN LISTS ARGN)
    set(base "${PROJECT_SOURCE_DIR}/${dir}")
    if(NOT EXISTS "${base}/CMakeLists.txt")
      continue()
    endif()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}" "${base}/*.h")
    list(APPEND all ${headers})
  endforeach()
  list(FILTER all EXCLUDE REGEX "(^|/)(tests|fuzz)/")
  list(REMOVE_DUPLICATES all)
  list(SORT all)
  set(content "// Generated: every public header of every module, in one translation unit.\n")
  foreach(h IN LISTS all)
    string(APPEND content "#include \"${h}\"\n")
  endforeach()
  string(APPEND content "int vel_every_header_compiled = 0;\n")
  set(out "${PROJECT_BINARY_DIR}/generated/intestazioni_tutte.cpp")
  file(CONFIGURE OUTPUT "${out}" CONTENT "${content}" @ONLY)
  add_library(vel_intestazioni OBJECT "${out}")
  target_compile_options(vel_intestazioni PRIVATE ${VELMARIS_WARNINGS})
  # Every module library, for the include folders and definitions its headers need.
  get_property(targets GLOBAL PROPERTY VELMARIS_LIBRARIES)
  target_link_libraries(vel_intestazioni PRIVATE ${targets})
endfunction()

# Where the tests and benchmarks find the tree, the build and the programs they start. A header of
# its own, included only where it is used, keeps these folders out of every other compilation.
function(velmaris_test_paths)
  set(content "#pragma once\n// Generated: the folders of this clone, for the tests and benchmarks.\n")
  string(APPEND content "#define VELMARIS_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\"\n")
  string(APPEND content "#define VELMARIS_BINARY_DIR \"${PROJECT_BINARY_DIR}\"\n")
  if(TARGET velmaris)
    string(APPEND content "#define VELMARIS_ESEGUIBILE \"$<TARGET_FILE:velmaris>\"\n")
  endif()
  if(TARGET platform_aiuto)
    string(APPEND content "#define VELMARIS_PLATFORM_AIUTO \"$<TARGET_FILE:platform_aiuto>\"\n")
  endif()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/generated/VelPercorsiProva.h" CONTENT "${content}")
endfunction()
