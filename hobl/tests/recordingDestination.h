// A trace destination that keeps every piece handed to it, for tests.
#pragma once

#include <string>
#include <vector>

#include "hobl/quarks/trace.h"

namespace hobltest {

// Every write or writeN call appends one string to pieces, so tests can count hand-overs as well
// as read the text through all(). opensOk decides what open() returns, and the counters record
// open and close calls.
class RecordingDestination : public nDAZIRIRIZ_1_0::nQMHOBL000::iTraceDestination {
 public:
  explicit RecordingDestination(const char* name = "recorder", bool opensOk = true)
      : destinationName(name), opens(opensOk) {}

  void write(const char* text) override { pieces.emplace_back(text); }
  // Keeps exactly count characters of text, whatever they are.
  void writeN(const char* text, int count) override { pieces.emplace_back(text, count); }
  void flush() override {}
  // Writes nothing into buffer and reports that no space is needed.
  char* getOption(char* buffer, uint32_t, int32_t* needed) override {
    *needed = 0;
    return buffer;
  }
  bool open() override {
    ++openCalls;
    return opens;
  }
  void close() override { ++closeCalls; }
  const char* getName() override { return destinationName; }

  std::string all() const {
    std::string text;
    for (const auto& piece : pieces) {
      text += piece;
    }
    return text;
  }

  std::vector<std::string> pieces;
  int openCalls = 0;
  int closeCalls = 0;

 private:
  // The pointer is kept as given, so the name must outlive the destination.
  const char* destinationName;
  bool opens;
};

}  // namespace hobltest
