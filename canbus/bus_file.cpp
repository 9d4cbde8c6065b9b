/*
 * Turns INI text into a BusState and keeps a bus file and its parsed document in step with the
 * changes calls make. readBusText parses the text with the INI library and first reports lines the
 * library would drop without a word. It then walks the sections: [Bus] sets bus-wide values, and
 * each [DeviceN] becomes a SimDevice through SectionReader, which reads typed keys and reports bad
 * values while keeping the field's default. BusFile::load reads the file together with a stamp of
 * exactly what was read and keeps the parsed document. The write methods change one key in that
 * document and save it. changed() compares the kept stamp with the disk, so callers reload only
 * after an edit or after a failed load or save.
 */
#include "canbus/bus_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "canbus/zulcan_sim_control.h"
#include "ini/ini.h"

namespace zulcan::sim {

namespace {

// Keys a [DeviceN] section may hold; any other key is reported by reportUnknownKeys. Matching
// ignores case and blanks around the key, so a key newly read in readDevice must also be added
// here, or every file that uses it gets a warning.
constexpr const char* kDeviceKeys[] = {"Name",           "Type",           "ID",
                                       "Info0",          "Info1",          "Info2",
                                       "Info3",          "Info4",          "Led",
                                       "Present",        "ButtonPressed",  "SelfTestResult",
                                       "SelfTestReport", "FirmwareResult", "FirmwareText",
                                       "FirmwareMs",     "RenameResult",   "LedResult",
                                       "AssignResult"};
// Keys of the [Bus] section, checked the same way.
constexpr const char* kBusKeys[] = {"ListResult", "ButtonWaitMs"};
// A bus of a few dozen devices takes a few kilobytes; anything near this is not a bus file.
constexpr off_t kMaxBusFileBytes = 4 * 1024 * 1024;

// Strips isspace characters at both ends, so "  Led \t" gives "Led" and an all-blank string gives
// an empty one. The cast to unsigned char keeps bytes above 127 from reaching isspace as negative
// values.
std::string trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
    ++b;
  }
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
    --e;
  }
  return s.substr(b, e - b);
}

// A line quoted for a report: cut, with control characters shown as '?'.
std::string shown(const std::string& line) {
  // cutTo counts bytes only, so a quoted line holds at most 60 bytes and may end inside a
  // multi-byte character.
  std::string out = cutTo(line, 60);
  for (char& c : out) {
    if (std::iscntrl(static_cast<unsigned char>(c))) {
      c = '?';
    }
  }
  return out;
}

// Accepts "Device" in any case followed by one or more decimal digits and nothing else: "Device7"
// and "device12" pass, while "Device", "Device 7" and "DeviceA" do not. Callers pass the trimmed
// name.
bool isDeviceSection(const std::string& name) {
  if (name.size() <= 6 || strncasecmp(name.c_str(), "Device", 6) != 0) {
    return false;
  }
  for (std::size_t i = 6; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

// True when the trimmed key equals one of the known names, ignoring case; the array size comes
// from the argument, so both key tables share this one check.
template <std::size_t N>
bool isKnown(const char* key, const char* const (&known)[N]) {
  std::string k = trim(key);
  for (const char* name : known) {
    if (strcasecmp(k.c_str(), name) == 0) {
      return true;
    }
  }
  return false;
}

// The INI library drops key lines before the first header and keeps lines it cannot read as
// comments without saying which; a user editing a bus file wants to hear about each.
void reportGarbledLines(const std::string& text, const std::string& origin,
                        Diagnostics& diagnostics) {
  // Set by the first header the check can read; key lines before it are the ones the library
  // drops.
  bool inSection = false;
  int number = 0;
  std::size_t pos = 0;
  // Walks the raw text line by line, numbering from 1 so reports match what an editor shows. A
  // last line without '\n' is still taken, and pos moves past each newline.
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    // Files with CRLF line ends would otherwise keep a '\r' in the quoted line.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::string s = trim(line);
    // Blank lines and ';' comments need no report.
    if (s.empty() || s[0] == ';') {
      continue;
    }
    bool understood = false;
    // A header counts only with a closing ']' and a non-blank name between the brackets, so "[ ]"
    // and "[Bus" are reported. Text after ']' is not checked.
    if (s[0] == '[') {
      std::size_t close = s.find(']');
      understood = close != std::string::npos && !trim(s.substr(1, close - 1)).empty();
      inSection = inSection || understood;
    } else {
      // A key line needs an '=' with a non-blank key before it, so "=5" or a bare "Led" is
      // reported. Values are not checked here; SectionReader does that.
      std::size_t eq = s.find('=');
      understood = eq != std::string::npos && !trim(s.substr(0, eq)).empty();
      // A stray key line is reported once, as standing before any section, and not again as not
      // understood.
      if (understood && !inSection) {
        diagnostics.report(format("%s: line %d stands before any section and is ignored: %s",
                                  origin.c_str(), number, shown(line).c_str()));
        continue;
      }
    }
    if (!understood) {
      diagnostics.report(format("%s: line %d is not understood and is ignored: %s", origin.c_str(),
                                number, shown(line).c_str()));
    }
  }
}

// Reads the typed keys of one section of a parsed document and reports each problem with origin
// and section in front. An absent key leaves the target unchanged, so the SimDevice and BusState
// defaults stand. A value of the wrong kind is reported and also leaves the target unchanged. The
// reader holds references to origin and diagnostics and must not outlive them.
class SectionReader {
 public:
  SectionReader(IniDocument* doc, std::string section, const std::string& origin,
                Diagnostics& diagnostics)
      : doc_(doc), section_(std::move(section)), origin_(origin), diagnostics_(diagnostics) {}

  // Reads through the library's escaped-string getter. It returns false when the getter does not
  // return 1 or gives null, and then leaves *value as it was.
  bool text(const char* key, std::string* value) {
    const char* v = nullptr;
    if (iniGetEscapedString(doc_, section_.c_str(), key, &v) == 1 && v != nullptr) {
      *value = v;
      return true;
    }
    return false;
  }

  // A return of 1 stores the number. A negative return means the key holds something that is not a
  // whole number; this is reported, naming the current value as the one in use. Any other return
  // is silent, and *value keeps its value.
  void integer(const char* key, int32_t* value) {
    int32_t v = 0;
    int rc = iniGetInt32(doc_, section_.c_str(), key, &v);
    if (rc == 1) {
      *value = v;
    } else if (rc < 0) {
      bad(key, "a whole number", format("%d", static_cast<int>(*value)));
    }
  }

  // Booleans follow the same pattern: a nonzero library value becomes true, and a negative return
  // is reported while *value is kept.
  void boolean(const char* key, bool* value) {
    int32_t v = 0;
    int rc = iniGetBool(doc_, section_.c_str(), key, &v);
    if (rc == 1) {
      *value = v != 0;
    } else if (rc < 0) {
      bad(key, "True or False", *value ? "True" : "False");
    }
  }

  // Every section report reads like: bus file "/x": [Device1] <text>.
  void report(const std::string& what) {
    diagnostics_.report(format("%s: [%s] %s", origin_.c_str(), section_.c_str(), what.c_str()));
  }

  // Walks the section's keys by 1-based index and reports each one that is not in the given table.
  template <std::size_t N>
  void reportUnknownKeys(const char* const (&known)[N]) {
    int count = iniGetKeyCount(doc_, section_.c_str());
    for (int i = 1; i <= count; ++i) {
      const char* key = nullptr;
      if (iniGetKeyName(doc_, section_.c_str(), i, &key) == 1 && key != nullptr &&
          !isKnown(key, known)) {
        report(format("unknown key %s is ignored", key));
      }
    }
  }

 private:
  // Fetches the raw text of the rejected value to quote it; a null raw value is quoted as empty.
  void bad(const char* key, const char* kind, const std::string& fallback) {
    const char* raw = nullptr;
    iniGetString(doc_, section_.c_str(), key, &raw);
    report(format("%s = %s is not %s; using %s", key, raw ? shown(raw).c_str() : "", kind,
                  fallback.c_str()));
  }

  IniDocument* doc_;
  std::string section_;
  // A reference to the caller's string; readBus creates readers inside the loop, where origin
  // outlives them.
  const std::string& origin_;
  Diagnostics& diagnostics_;
};

// Descriptor text fields hold 63 bytes and a terminating zero.
void cutField(SectionReader& r, const char* key, std::string* text) {
  // A text over kMaxNameBytes is reported and cut by bytes; a 70-byte Type becomes its first 63
  // bytes.
  if (text->size() > kMaxNameBytes) {
    r.report(format("%s is longer than %zu bytes and is cut", key, kMaxNameBytes));
    *text = cutTo(*text, kMaxNameBytes);
  }
}

// Builds one device from a [DeviceN] section. Fields start at the SimDevice defaults, and only
// keys that are present override them.
SimDevice readDevice(SectionReader& r, const std::string& section) {
  SimDevice d;
  d.section = section;
  // A missing or empty Name falls back to the section name, so every device has a name that
  // lookups by name can find.
  if (!r.text("Name", &d.name) || d.name.empty()) {
    r.report(format("has no Name; the device is called %s", section.c_str()));
    d.name = section;
  }
  cutField(r, "Name", &d.name);
  r.text("Type", &d.type);
  cutField(r, "Type", &d.type);
  int32_t id = 0;
  r.integer("ID", &id);
  // IDs must fit 0 to kMaxDeviceId; for example ID = 64 or ID = -1 is reported and becomes 0.
  if (id < 0 || static_cast<uint32_t>(id) > kMaxDeviceId) {
    r.report(format("ID %d is outside 0-63; using 0", static_cast<int>(id)));
    id = 0;
  }
  d.id = static_cast<uint32_t>(id);
  // Reads the keys Info0 to Info4, one for each entry of d.info.
  for (std::size_t i = 0; i < d.info.size(); ++i) {
    std::string key = format("Info%zu", i);
    r.text(key.c_str(), &d.info[i]);
    cutField(r, key.c_str(), &d.info[i]);
  }
  r.boolean("Led", &d.led);
  r.boolean("Present", &d.present);
  r.boolean("ButtonPressed", &d.buttonPressed);
  r.integer("SelfTestResult", &d.selfTestResult);
  r.text("SelfTestReport", &d.selfTestReport);
  r.integer("FirmwareResult", &d.firmwareResult);
  r.text("FirmwareText", &d.firmwareText);
  r.integer("FirmwareMs", &d.firmwareMs);
  // A negative duration becomes 0, which progressOf reports as 100 at once.
  if (d.firmwareMs < 0) {
    r.report(format("FirmwareMs %d is negative; using 0", static_cast<int>(d.firmwareMs)));
    d.firmwareMs = 0;
  }
  r.integer("RenameResult", &d.renameResult);
  r.integer("LedResult", &d.ledResult);
  r.integer("AssignResult", &d.assignResult);
  // Runs after all reads. Diagnostics drops repeated texts, so a file reloaded on every poll does
  // not repeat the warning.
  r.reportUnknownKeys(kDeviceKeys);
  return d;
}

// Visits sections in file order by 1-based index, so file order becomes bus order. Names are
// compared trimmed, but the untrimmed name is kept for lookups in the document and for write-back.
void readBus(IniDocument* doc, const std::string& origin, Diagnostics& diagnostics, BusState* bus) {
  int sections = iniGetSectionCount(doc);
  for (int i = 1; i <= sections; ++i) {
    const char* raw = nullptr;
    if (iniGetSectionName(doc, i, &raw) != 1 || raw == nullptr) {
      continue;
    }
    std::string name = raw;
    SectionReader r(doc, name, origin, diagnostics);
    if (strcasecmp(trim(name).c_str(), "Bus") == 0) {
      r.integer("ListResult", &bus->listResult);
      r.integer("ButtonWaitMs", &bus->buttonWaitMs);
      // For example, ButtonWaitMs = -5 becomes 0, so a broadcast assignment checks for a pressed
      // button once and then times out.
      if (bus->buttonWaitMs < 0) {
        r.report("ButtonWaitMs is negative; using 0");
        bus->buttonWaitMs = 0;
      }
      r.reportUnknownKeys(kBusKeys);
    } else if (isDeviceSection(trim(name))) {
      bus->devices.push_back(readDevice(r, name));
    } else {
      diagnostics.report(
          format("%s: unknown section [%s] is ignored", origin.c_str(), shown(name).c_str()));
    }
  }
  // Pairwise check for duplicate names. Devices are found by name, and findPresent returns the
  // first present match, so a later device with the same name is shadowed. Each later device is
  // reported once, against its first earlier match.
  for (std::size_t i = 0; i < bus->devices.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (bus->devices[i].name == bus->devices[j].name) {
        diagnostics.report(format("%s: [%s] and [%s] have the same Name %s", origin.c_str(),
                                  bus->devices[j].section.c_str(), bus->devices[i].section.c_str(),
                                  shown(bus->devices[i].name).c_str()));
        break;
      }
    }
  }
}

// Reads a whole file and the stamp of exactly what was read. Returns 0 or an errno value.
int readFile(const std::string& path, std::string* text, FileStamp* stamp) {
  // O_NONBLOCK: opening a FIFO named as the bus must not hang the caller; it is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // The errno from open is returned as it is; load turns it into text with strerror.
  if (fd < 0) {
    return errno;
  }
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (st.st_size > kMaxBusFileBytes) {
    err = EFBIG;
  } else {
    // The stamp comes from the same open descriptor as the text, so a file replaced by rename
    // between stat and read cannot pair new text with an old stamp.
    stamp->exists = true;
    stamp->seconds = st.st_mtim.tv_sec;
    stamp->nanoseconds = st.st_mtim.tv_nsec;
    stamp->size = st.st_size;
    stamp->inode = st.st_ino;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n > 0) {
        text->append(buffer, static_cast<std::size_t>(n));
        // The limit is checked again while reading, because a file still being written can outgrow
        // the size fstat gave.
        if (text->size() > static_cast<std::size_t>(kMaxBusFileBytes)) {
          err = EFBIG;  // grew while being read
          break;
        }
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        err = errno;
        break;
      }
    }
  }
  ::close(fd);
  return err;
}

}  // namespace

// Stamps whatever the path names now. A failed stat, for example for a missing file, gives the
// default stamp with exists false, which differs from any stamp readFile fills.
FileStamp stampOf(const std::string& path) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    stamp.exists = true;
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    stamp.size = st.st_size;
    stamp.inode = st.st_ino;
  }
  return stamp;
}

// Clears bus and keep first, so any failure leaves an empty bus and no document.
int readBusText(const std::string& text, const std::string& origin, Diagnostics& diagnostics,
                BusState* bus, IniDocument** keep) {
  *bus = BusState{};
  if (keep != nullptr) {
    *keep = nullptr;
  }
  IniDocument* doc = iniCreate(0);
  if (doc == nullptr) {
    diagnostics.report(format("%s: out of memory; the bus is empty", origin.c_str()));
    // The -12 matches the out-of-memory code the device functions return.
    return -12;
  }
  // Empty values are kept, surrounding double quotes are stripped, and comments are kept in the
  // document, so a later save can write them back.
  iniSetReadFlags(doc,
                  INI_READ_EMPTY_VALUES | INI_READ_STRIP_DOUBLE_QUOTES | INI_READ_KEEP_COMMENTS);
  int rc = 0;
  // Empty text skips the library, leaving an empty document and rc 0, so an empty bus loads
  // without error.
  if (!text.empty()) {
    // fmemopen reads the string in place; the cast only satisfies its signature, and the read-only
    // mode leaves the buffer unchanged.
    FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    if (stream == nullptr) {
      rc = -12;
    } else {
      rc = iniLoadStream(doc, stream);
      std::fclose(stream);
    }
  }
  // Only a negative rc is a failure. The line check and the section walk run only on text the
  // library parsed.
  if (rc < 0) {
    diagnostics.report(
        format("%s cannot be read (INI error %d); the bus is empty", origin.c_str(), rc));
    iniDestroy(doc);
    return rc;
  }
  // The line check runs on the raw text, because the parsed document no longer shows which lines
  // were dropped.
  reportGarbledLines(text, origin, diagnostics);
  readBus(doc, origin, diagnostics, bus);
  // Ownership of doc passes to the caller here; otherwise it is freed.
  if (keep != nullptr) {
    *keep = doc;
  } else {
    iniDestroy(doc);
  }
  return 0;
}

BusFile::BusFile(std::string path) : path_(std::move(path)) {}

// Frees the document kept by the last successful load.
BusFile::~BusFile() {
  iniDestroy(doc_);
}

// A reload is due when nothing is loaded (never, or after a failed load or save) or when any stamp
// field differs. For example, an edit that keeps the size but moves the modification time by one
// nanosecond counts.
bool BusFile::changed() const {
  return !loaded_ || stampOf(path_) != stamp_;
}

BusState BusFile::load(Diagnostics& diagnostics) {
  // The old document is freed first. After a failed read doc_ is null, and the write methods then
  // refuse to save.
  iniDestroy(doc_);
  doc_ = nullptr;
  loaded_ = false;
  std::string origin = format("bus file \"%s\"", path_.c_str());
  std::string text;
  FileStamp stamp;
  int err = readFile(path_, &text, &stamp);
  if (err != 0) {
    // EINVAL and EFBIG come from readFile's own checks and get plain wording; other values are
    // system errors.
    diagnostics.report(format("%s cannot be read: %s; the bus is empty", origin.c_str(),
                              err == EINVAL  ? "not a regular file"
                              : err == EFBIG ? "larger than 4 MiB"
                                             : std::strerror(err)));
    return BusState{};
  }
  BusState bus;
  // Only a parsed file moves the stamp and marks the bus loaded. An unparsable file keeps loaded_
  // false and is read again at the next changed() check.
  if (readBusText(text, origin, diagnostics, &bus, &doc_) == 0) {
    stamp_ = stamp;
    loaded_ = true;
    // No width limit: a long name stays on one line instead of continuation keys. No fsync:
    // the rename already replaces the file whole, and a bus edited on every rename, ID or
    // LED change should not wait for the disk each time.
    iniSetWriteOptions(
        doc_, -1, 0,
        INI_WRITE_SAFE | INI_WRITE_UNIQUE_TEMP | INI_WRITE_SPACED_SEPARATOR | INI_WRITE_COMMENTS);
  }
  return bus;
}

// With no document (the last load failed), nothing is written: -1 goes to save, which reports it
// and returns ZULCAN_SIM_E_IO.
int BusFile::writeName(const std::string& section, const std::string& name,
                       Diagnostics& diagnostics) {
  if (doc_ == nullptr) {
    return save(-1, diagnostics);
  }
  return save(iniSetEscapedString(doc_, section.c_str(), "Name", name.c_str()), diagnostics);
}

int BusFile::writeId(const std::string& section, uint32_t id, Diagnostics& diagnostics) {
  if (doc_ == nullptr) {
    return save(-1, diagnostics);
  }
  return save(iniSetInt32(doc_, section.c_str(), "ID", static_cast<int32_t>(id)), diagnostics);
}

int BusFile::writeLed(const std::string& section, bool on, Diagnostics& diagnostics) {
  if (doc_ == nullptr) {
    return save(-1, diagnostics);
  }
  return save(iniSetBool(doc_, section.c_str(), "Led", on ? 1 : 0), diagnostics);
}

// setResult is the setter's return. A return of 1 means the value was stored and the file is
// saved; anything else is passed on as the failure. A positive failure code is reported as -1, so
// the report always shows a negative code.
int BusFile::save(int setResult, Diagnostics& diagnostics) {
  int rc = setResult == 1 ? iniSaveFile(doc_, path_.c_str()) : setResult;
  if (rc != 0) {
    diagnostics.report(format("bus file \"%s\" cannot be written (INI error %d)", path_.c_str(),
                              rc < 0 ? rc : -1));
    loaded_ = false;  // read the file again so the bus shows what the file holds
    return ZULCAN_SIM_E_IO;
  }
  // After a successful save the stamp is taken from disk, so the file just written does not count
  // as changed and is not reloaded on the next call.
  stamp_ = stampOf(path_);
  return 0;
}

}  // namespace zulcan::sim
