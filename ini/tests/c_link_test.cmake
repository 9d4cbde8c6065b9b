# The archive as a C program sees it: `cc prog.c libzulini.a` links with nothing else and runs,
# no C++ runtime symbol is left undefined in the archive, and the shared library exports the
# interface functions only. Run by CTest (cmake -P) with:
#   CC, NM        the build's C compiler and nm (the cross tools in the ARM build)
#   ARCHIVE, SHARED, SOURCE, INCLUDE, WORK
#   FLAGS         extra compiler flags ('|'-separated; the sanitizer flags of a sanitizer build)
#   EMULATOR      how to run a target program ('|'-separated; empty natively)
string(REPLACE "|" ";" flags "${FLAGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(MAKE_DIRECTORY ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${NM} -u ${ARCHIVE})
string(REGEX MATCHALL "[^\n]*U (_Z|__cxa_|__gxx_|_Unwind_|__dynamic_cast)[^\n]*" cxx "${out}")
if(cxx)
  message(FATAL_ERROR "C++ runtime symbols undefined in ${ARCHIVE}:\n${cxx}")
endif()

run(${CC} -std=c11 -I${INCLUDE} ${flags} ${SOURCE} ${ARCHIVE} -o ${WORK}/prog)
run(${emulator} ${WORK}/prog)

run(${NM} -D --defined-only ${SHARED})
string(REGEX MATCHALL "[^\n]* [TDBRVWiu] [^\n]*" exported "${out}")
foreach(line IN LISTS exported)
  if(NOT line MATCHES " [A-Za-z] ini[A-Z][A-Za-z0-9]*(@@ZULINI_1)?$")
    message(FATAL_ERROR "${SHARED} exports more than the interface: ${line}")
  endif()
endforeach()
# Every function the header declares (each declaration ends in "INI_NOEXCEPT;").
file(READ ${INCLUDE}/ini/ini.h header)
string(REGEX MATCHALL "INI_NOEXCEPT;" declared "${header}")
list(LENGTH declared expected)
list(LENGTH exported count)
if(NOT count EQUAL expected)
  message(FATAL_ERROR "${SHARED} exports ${count} functions, the header declares ${expected}:\n${out}")
endif()
message(STATUS "C link: ok; ${count} functions exported")
