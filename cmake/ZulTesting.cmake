# Test plumbing shared by every folder.
#
# zul_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
#   One GoogleTest executable registered as one CTest test. Tests that start threads carry the
#   label "threads" so the ThreadSanitizer leg can pick them. When cross-compiling, CTest runs
#   the executable through CMAKE_CROSSCOMPILING_EMULATOR (qemu-arm).

if(BUILD_TESTING)
  if(CMAKE_CROSSCOMPILING)
    # The target has no prebuilt GoogleTest: build it from the sources Debian ships.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main gmock gmock_main)
      target_compile_options(${t} PRIVATE -w)
    endforeach()
  else()
    find_package(GTest REQUIRED)
  endif()
  find_package(Threads REQUIRED)
endif()

function(zul_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
