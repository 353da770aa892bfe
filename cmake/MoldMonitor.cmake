# Shared helpers for the monitor's targets.

# Warnings for our own code; errors when MM_WERROR is on (CI debug builds).
function(mm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
  if(MM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# mm_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per source folder; the folder's parent is on the include path so that
# headers are included as "params/SystemParams.h".
function(mm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  mm_warnings(${name})
endfunction()

# mm_test(name SOURCES ... LIBS ... [LABELS unit|integration])
# A GoogleTest executable with the shared test main (QApplication on the offscreen platform,
# one temporary work folder per test).
function(mm_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mm_testsupport ${ARG_LIBS})
  mm_warnings(${name})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # Qt's platform plugins keep a few objects until exit; leak reports on them say nothing of ours.
  set(env "QT_QPA_PLATFORM=offscreen;MM_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(MM_SANITIZE)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 600 ENVIRONMENT "${env}")
endfunction()
