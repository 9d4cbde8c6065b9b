/*
 * Builds the built-in demonstration bus and converts a SimDevice into the fixed-size
 * DeviceDescriptor that the device functions hand out, along with the byte-cutting helpers used
 * across the simulator. fillDescriptor zeroes the record and copies each text through copyText, so
 * every text field ends in a zero byte whatever the source length. descriptorName reads a name
 * back without running past its field.
 */
#include "canbus/bus_model.h"

#include <algorithm>
#include <cstring>

#include "hobl/quarks/text.h"

namespace zulcan::sim {

namespace {

// Shorthand for a device with a name, type, ID, five info lines and a self-test report. All other
// fields keep the SimDevice defaults: present, LED off, results 0 and a 2000 ms firmware update.
SimDevice device(const char* name, const char* type, uint32_t id, std::array<std::string, 5> info,
                 const char* report) {
  SimDevice d;
  d.name = name;
  d.type = type;
  d.id = id;
  d.info = std::move(info);
  d.selfTestReport = report;
  return d;
}

// The array reference fixes the target to a kTextFieldSize field, so passing a field of another
// size does not compile.
void copyField(const std::string& text, char (&field)[CANDeviceInterface1::kTextFieldSize]) {
  copyText(text, field, CANDeviceInterface1::kTextFieldSize);
}

}  // namespace

BusState builtInBus() {
  BusState bus;
  bus.devices.push_back(device("Hoist Drive Left", "QM-Drive 400", 1,
                               {"Serial 40-118-0231", "Firmware 2.4.1", "Hardware rev. C",
                                "Bootloader 1.3.0", "Rated 4.0 kW"},
                               "Supply voltage 24.2 V: ok\n"
                               "Motor winding 12.1 Ohm: ok\n"
                               "Brake release: ok\n"
                               "Encoder 2048 pulses: ok\n"
                               "Result: passed"));
  bus.devices.push_back(device("Hoist Drive Right", "QM-Drive 400", 2,
                               {"Serial 40-118-0232", "Firmware 2.4.1", "Hardware rev. C",
                                "Bootloader 1.3.0", "Rated 4.0 kW"},
                               "Supply voltage 24.1 V: ok\n"
                               "Motor winding 12.3 Ohm: ok\n"
                               "Brake release: ok\n"
                               "Encoder 2048 pulses: ok\n"
                               "Result: passed"));
  SimDevice io = device(
      "Cabin IO Module", "QM-IO 16", 10,
      {"Serial 16-502-1177", "Firmware 1.7.0", "Hardware rev. B", "16 inputs / 16 outputs", ""},
      "Inputs 16/16 respond: ok\n"
      "Outputs 16/16 switch: ok\n"
      "Result: passed");
  // Someone stands at the cabin module with a finger on its button, so an ID sent by
  // broadcast has a taker on the demo bus.
  io.buttonPressed = true;
  bus.devices.push_back(io);
  SimDevice sensor = device("Shaft Temperature Sensor", "QM-Sense T2", 20,
                            {"Serial 02-330-0815", "Firmware 1.1.4", "Hardware rev. A", "", ""},
                            "Probe 1 21.5 C: ok\n"
                            "Probe 2 open circuit: FAILED\n"
                            "Result: failed");
  // Self-test result 3 with a failing report, the LED on and a 4000 ms update give the demo bus
  // one device whose self-test fails and whose update takes twice the default time.
  sensor.selfTestResult = 3;
  sensor.led = true;
  sensor.firmwareMs = 4000;
  bus.devices.push_back(sensor);
  return bus;
}

void fillDescriptor(const SimDevice& device, CANDeviceInterface1::DeviceDescriptor* out) {
  // Zeroing first means no bytes from earlier use of the caller's buffer remain in padding or in
  // the tails of the text fields.
  std::memset(out, 0, sizeof(*out));
  // Only the bits in kDeviceIdMask reach the record.
  out->idWord = device.id & CANDeviceInterface1::kDeviceIdMask;
  copyField(device.name, out->name);
  copyField(device.type, out->deviceType);
  copyField(device.info[0], out->infoText0);
  copyField(device.info[1], out->infoText1);
  copyField(device.info[2], out->infoText2);
  copyField(device.info[3], out->infoText3);
  copyField(device.info[4], out->infoText4);
  out->ledOn = device.led;
}

std::string descriptorName(const CANDeviceInterface1::DeviceDescriptor& descriptor) {
  // strnlen stops at the field size, so a name that fills all 64 bytes without a zero byte is
  // still read without going past the field.
  return std::string(descriptor.name, strnlen(descriptor.name, sizeof(descriptor.name)));
}

void copyText(const std::string& text, char* buffer, int size) {
  // Nothing is written for a null buffer or a size of 0 or less.
  if (buffer == nullptr || size <= 0) {
    return;
  }
  // At most size-1 bytes are copied before the terminating zero; "hello" into 4 bytes gives "hel".
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string cutTo(const std::string& text, std::size_t bytes) {
  return text.size() <= bytes ? text : text.substr(0, bytes);
}

std::string cutToWholeCharacters(const std::string& text, std::size_t bytes) {
  return text.substr(
      0, nDAZIRIRIZ_1_0::nQMHOBL000::wholeCharacterPrefix(text.data(), text.size(), bytes));
}

}  // namespace zulcan::sim
