# Checks the plug-in's dynamic section and exported symbols with readelf (works for any target).
execute_process(COMMAND readelf -d -W ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d failed on ${LIBRARY}")
endif()
foreach(expected "Library soname: \\[libzulcansae.so.1\\]"
                 "Library runpath: \\[\\$ORIGIN\\]"
                 "Shared library: \\[libzulcanfirmwareupdate.so\\]")
  if(NOT dynamic MATCHES "${expected}")
    message(FATAL_ERROR "missing in the dynamic section: ${expected}\n${dynamic}")
  endif()
endforeach()

execute_process(COMMAND readelf --dyn-syms -W ${LIBRARY} OUTPUT_VARIABLE symbols)
string(REPLACE "\n" ";" lines "${symbols}")
set(defined "")
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name -- defined global symbols have a section index.
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ +[A-Z_]+ +(GLOBAL|WEAK) +[A-Z]+ +[0-9]+ +([^ ]+)")
    list(APPEND defined "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT defined STREQUAL "createSysApiExpert")
  message(FATAL_ERROR "exported symbols should be exactly createSysApiExpert, are: ${defined}")
endif()
message(STATUS "library surface ok: ${defined}")
