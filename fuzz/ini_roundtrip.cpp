// The INI loader on arbitrary bytes. After each load the document is written and the output
// loaded again: both documents must hold the same sections, keys and values, except where the
// writer does not promise it ("(null)" sections are written without a header, continuation
// pieces are trimmed when read back, and keys shaped like continuation keys are joined).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ini/ini.h"

namespace {

struct Entry {
  std::string key, value;
  bool operator==(const Entry&) const = default;
};
struct Section {
  std::string name;
  std::vector<Entry> entries;
  bool operator==(const Section&) const = default;
};

std::vector<Section> snapshot(IniDocument* doc) {
  std::vector<Section> out;
  const int sections = iniGetSectionCount(doc);
  for (int s = 1; s <= sections; ++s) {
    const char* name = nullptr;
    if (iniGetSectionName(doc, s, &name) != 1)
      abort();
    Section section{name, {}};
    // Lookups by name find the first match, so only first occurrences are compared by index.
    const int keys = iniGetKeyCount(doc, name);
    for (int k = 1; k <= keys; ++k) {
      const char* key = nullptr;
      const char* value = nullptr;
      if (iniGetKeyName(doc, name, k, &key) != 1 || iniGetValueAt(doc, name, k, &value) != 1)
        abort();
      section.entries.push_back(Entry{key, value});
    }
    out.push_back(std::move(section));
  }
  return out;
}

// The document as iniSaveStream writes it.
int saveText(IniDocument* doc, std::string* text) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  if (f == nullptr)
    abort();
  const int r = iniSaveStream(doc, f, 1);
  fclose(f);
  text->assign(buffer, size);
  free(buffer);
  return r;
}

int loadText(IniDocument* doc, const std::string& text) {
  if (text.empty())
    return 0;  // fmemopen refuses an empty buffer; an empty load leaves an empty document
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (f == nullptr)
    return -12;
  const int r = iniLoadStream(doc, f);
  fclose(f);
  return r;
}

IniDocument* makeDocument(uint8_t options) {
  IniDocument* doc = iniCreate(0);
  if (doc == nullptr)
    abort();
  iniSetReadFlags(doc, options & 0x1F);
  iniSetUniqueNames(doc, (options >> 5) & 1);
  iniSetCaseSensitive(doc, (options >> 6) & 1);
  return doc;
}

bool hasNullSection(const std::vector<Section>& doc) {
  for (const auto& s : doc)
    if (s.name == "(null)")
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const uint8_t options = data[0];
  const uint8_t width = data[1];
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);

  IniDocument* first = makeDocument(options);
  if (loadText(first, input) < 0) {
    iniDestroy(first);
    return 0;
  }
  // Width 255 means unlimited; below that, 20 + width, so continuation lines are exercised.
  const bool unlimited = width >= 0x80;
  iniSetWriteOptions(first, unlimited ? -1 : 20 + (width & 0x7F), (width & 0x40) ? ',' : 0,
                     0x08 & (options << 3));
  std::string written;
  const int wrote = saveText(first, &written);
  if (wrote == -2) {  // a key too long to split: a documented refusal
    iniDestroy(first);
    return 0;
  }
  if (wrote < 0)
    abort();

  IniDocument* second = makeDocument(options);
  if (loadText(second, written) < 0)
    abort();
  const auto a = snapshot(first);
  const auto b = snapshot(second);
  if (unlimited && !hasNullSection(a) && input.find(" Line") == std::string::npos && a != b) {
    fprintf(stderr, "round trip changed the document; written text:\n%s\n", written.c_str());
    abort();
  }
  // Whatever the exceptions, section names and their order survive (apart from "(null)").
  if (!hasNullSection(a)) {
    if (a.size() != b.size())
      abort();
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].name != b[i].name)
        abort();
  }
  iniDestroy(first);
  iniDestroy(second);
  return 0;
}
