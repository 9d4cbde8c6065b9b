# A consumer built against the installed tree, both ways: with the flags pkg-config gives for
# zulini.pc, and as a CMake project that calls find_package(zulini) and links zulini::zulini
# (and zulini::zulini_static). Run by CTest (cmake -P) with:
#   BUILD_DIR, WORK, LIBDIR   the build tree, a scratch directory, the install's library folder
#   CC, SOURCE                the C compiler and the consumer's source
#   TOOLCHAIN                 the build's toolchain file (cross builds), or empty
#   FLAGS                     extra compiler flags ('|'-separated; sanitizer builds)
#   EMULATOR                  how to run a target program ('|'-separated; empty natively)
string(REPLACE "|" ";" flags "${FLAGS}")
string(REPLACE "|" " " flagsText "${FLAGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component zulini-dev --prefix ${prefix})

# pkg-config: the shared library, found at run time through the rpath.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is missing (Debian package pkgconf)")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs zulini)
string(STRIP "${out}" pcFlags)
separate_arguments(pcFlags UNIX_COMMAND "${pcFlags}")
run(${CC} -std=c11 ${flags} ${SOURCE} ${pcFlags} -Wl,-rpath,${prefix}/${LIBDIR}
    -o ${WORK}/pkg-config-consumer)
run(${emulator} ${WORK}/pkg-config-consumer)

# CMake package.
file(WRITE ${WORK}/project/CMakeLists.txt "
cmake_minimum_required(VERSION 3.16)
project(consumer C)
find_package(zulini 1 REQUIRED)
add_executable(consumer_shared ${SOURCE})
target_link_libraries(consumer_shared PRIVATE zulini::zulini)
add_executable(consumer_static ${SOURCE})
target_link_libraries(consumer_static PRIVATE zulini::zulini_static)
")
set(configure -S ${WORK}/project -B ${WORK}/project-build -DCMAKE_C_COMPILER=${CC}
    -Dzulini_DIR=${prefix}/${LIBDIR}/cmake/zulini "-DCMAKE_C_FLAGS=${flagsText}"
    "-DCMAKE_EXE_LINKER_FLAGS=${flagsText}")
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} ${configure})
run(${CMAKE_COMMAND} --build ${WORK}/project-build)
run(${emulator} ${WORK}/project-build/consumer_shared)
run(${emulator} ${WORK}/project-build/consumer_static)
message(STATUS "installed consumer: ok")
