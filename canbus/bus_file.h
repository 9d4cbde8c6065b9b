// The bus in INI form: reading a bus from INI text (a test's text or a bus file) and keeping a
// bus file in step with the changes calls make (rename, ID, LED).
//
// Everything here runs under the simulator's lock; nothing is thread-safe on its own.
#pragma once

#include <cstdint>
#include <string>

#include "canbus/bus_model.h"
#include "canbus/diagnostics.h"

struct IniDocument;

namespace zulcan::sim {

// What identifies one version of a file on disk. Modification time with nanoseconds and size
// catch two edits within one second; the inode catches a file replaced by rename.
struct FileStamp {
  bool exists = false;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  int64_t size = 0;
  uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path);

// Reads a bus from INI text. `origin` names the source in reports ("bus text", "bus file
// \"/x\""). Problems are reported and skipped; the result is 0, or the INI library's negative
// code when the text could not be parsed at all (the bus is then empty). When `keep` is not
// null it receives the document for later write-back (the caller frees it with iniDestroy).
int readBusText(const std::string& text, const std::string& origin, Diagnostics& diagnostics,
                BusState* bus, IniDocument** keep);

class BusFile {
 public:
  explicit BusFile(std::string path);
  ~BusFile();
  BusFile(const BusFile&) = delete;
  BusFile& operator=(const BusFile&) = delete;

  const std::string& path() const { return path_; }
  // True when the file on disk is not the one last read or written (also after a failed read,
  // so an unreadable file is tried again on the next call).
  bool changed() const;
  // (Re)reads the file. A missing or unreadable file gives an empty bus and a report.
  BusState load(Diagnostics& diagnostics);

  // Store one device value and save the file safely, keeping comments. Result 0, or
  // ZULCAN_SIM_E_IO when nothing could be written (reported).
  int writeName(const std::string& section, const std::string& name, Diagnostics& diagnostics);
  int writeId(const std::string& section, uint32_t id, Diagnostics& diagnostics);
  int writeLed(const std::string& section, bool on, Diagnostics& diagnostics);

 private:
  int save(int setResult, Diagnostics& diagnostics);

  std::string path_;
  IniDocument* doc_ = nullptr;
  bool loaded_ = false;
  FileStamp stamp_;
};

}  // namespace zulcan::sim
