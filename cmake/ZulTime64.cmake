# 64-bit time_t and file offsets on every target, the 32-bit controllers included.
#
# With a 32-bit time_t, stat fails with EOVERFLOW on any file dated after 2038-01-19 03:14:07
# UTC (the file then looks unreadable), clocks and time conversions refuse such times, and
# timed waits cannot name a deadline past it. glibc offers the 64-bit variant to 32-bit
# programs from 2.34 on (_TIME_BITS=64, which needs _FILE_OFFSET_BITS=64); on 64-bit targets
# both definitions change nothing.
#
# The configure step compiles a probe with the target's compiler (also when cross-compiling)
# and stops when the definitions do not give 64-bit time_t and off_t, naming the C library
# found, so an old toolchain is rejected here rather than built into a program that fails in
# 2038.

set(ZUL_TIME64_DEFINITIONS _FILE_OFFSET_BITS=64 _TIME_BITS=64)

set(_zul_probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/ZulTime64)
set(_zul_probe_source ${_zul_probe_dir}/probe.c)
file(WRITE ${_zul_probe_source} [=[
#include <sys/types.h>
#include <time.h>

#define ZUL_TEXT(x) #x
#define ZUL_VERSION(major, minor) ZUL_TEXT(major) "." ZUL_TEXT(minor)
#ifdef __GLIBC__
const char zulLibc[] = "ZUL_LIBC[glibc " ZUL_VERSION(__GLIBC__, __GLIBC_MINOR__) "]";
#else
const char zulLibc[] = "ZUL_LIBC[not glibc]";
#endif
const char zulTimeSize[] = {'Z', 'U', 'L', '_', 'T', 'I', 'M', 'E', '_', 'T',
                            '[', (char)('0' + sizeof(time_t)), ']', 0};
const char zulOffSize[] = {'Z', 'U', 'L', '_', 'O', 'F', 'F', '_', 'T',
                           '[', (char)('0' + sizeof(off_t)), ']', 0};
]=])

set(_zul_definitions)
foreach(d ${ZUL_TIME64_DEFINITIONS})
  list(APPEND _zul_definitions -D${d})
endforeach()
# A static library: nothing to link, so the probe works for any target.
set(_zul_saved_target_type ${CMAKE_TRY_COMPILE_TARGET_TYPE})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
try_compile(_zul_probe_built ${_zul_probe_dir}/build SOURCES ${_zul_probe_source}
  COMPILE_DEFINITIONS ${_zul_definitions}
  OUTPUT_VARIABLE _zul_probe_output
  COPY_FILE ${_zul_probe_dir}/probe.a)
set(CMAKE_TRY_COMPILE_TARGET_TYPE ${_zul_saved_target_type})
if(NOT _zul_probe_built)
  message(FATAL_ERROR "Cannot compile the time_t probe with ${CMAKE_C_COMPILER}:\n"
                      "${_zul_probe_output}")
endif()

file(STRINGS ${_zul_probe_dir}/probe.a _zul_libc REGEX "ZUL_LIBC\\[[^]]*\\]" LIMIT_COUNT 1)
string(REGEX REPLACE ".*ZUL_LIBC\\[([^]]*)\\].*" "\\1" _zul_libc "${_zul_libc}")
file(STRINGS ${_zul_probe_dir}/probe.a _zul_sizes REGEX "ZUL_(TIME|OFF)_T\\[[0-9]\\]")
string(REGEX MATCHALL "ZUL_(TIME|OFF)_T\\[[0-9]\\]" _zul_sizes "${_zul_sizes}")
list(SORT _zul_sizes)
if(NOT _zul_sizes STREQUAL "ZUL_OFF_T[8];ZUL_TIME_T[8]")
  message(FATAL_ERROR
    "The C library of ${CMAKE_C_COMPILER} (${_zul_libc}) does not give 64-bit time_t and "
    "off_t with ${ZUL_TIME64_DEFINITIONS} (probe: ${_zul_sizes}). This build needs them on every "
    "target so that files and times after 2038-01-19 keep working: use a toolchain with "
    "glibc 2.34 or later.")
endif()
message(STATUS "64-bit time_t and off_t: yes (${_zul_libc})")

add_compile_definitions(${ZUL_TIME64_DEFINITIONS})
