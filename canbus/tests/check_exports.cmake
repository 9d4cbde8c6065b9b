cmake_minimum_required(VERSION 3.20)
# Fails unless `nm -D --defined-only` on LIBRARY lists exactly the nine CAN device functions
# and every zulcanSim function declared in CONTROL_HEADER.
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

set(expected
  "CANDeviceInterface1::getNumberOfDevices()"
  "CANDeviceInterface1::getListOfDevices(CANDeviceInterface1::DeviceDescriptor*, int)"
  "CANDeviceInterface1::saveDeviceName(CANDeviceInterface1::DeviceDescriptor const*, char const*)"
  "CANDeviceInterface1::saveLightLed(CANDeviceInterface1::DeviceDescriptor const*, bool)"
  "CANDeviceInterface1::selfTest(CANDeviceInterface1::DeviceDescriptor const*, char*, int)"
  "CANDeviceInterface1::assignDeviceID(CANDeviceInterface1::DeviceDescriptor const*, unsigned int)"
  "CANDeviceInterface1::assignBroadcastDeviceID(unsigned int)"
  "CANDeviceInterface1::updateFirmware(CANDeviceInterface1::DeviceDescriptor const*, unsigned char const*, unsigned int, char*, int)"
  "CANDeviceInterface1::checkUpdateProgress(CANDeviceInterface1::DeviceDescriptor const*, int*)")
file(READ ${CONTROL_HEADER} header)
string(REGEX MATCHALL "ZULCAN_SIM_API[^(;]*[ *](zulcanSim[A-Za-z]+)\\(" declarations "${header}")
foreach(d IN LISTS declarations)
  string(REGEX MATCH "zulcanSim[A-Za-z]+" name "${d}")
  list(APPEND expected "${name}")
endforeach()

set(found)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; the name may hold blanks (demangled parameter lists).
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(extra ${found})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
list(LENGTH expected n)
if(extra OR missing OR NOT "zulcanSimReset" IN_LIST expected)
  message(FATAL_ERROR "exported symbols differ\n  not expected: ${extra}\n  missing: ${missing}")
endif()
message(STATUS "${n} exported symbols, as expected")
