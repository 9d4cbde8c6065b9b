// The name indexes must answer exactly as a front-to-back search of the lists would. A plain
// model of the lists, searched linearly with the one-entry section cache, runs the same random
// edits and lookups as the library, and every answer is compared.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ini/tests/test_util.h"

using namespace initest;

namespace {

// Strips spaces and tabs from both ends, so " a " becomes "a"; all-blank input yields "". Once b
// is found, find_last_not_of cannot return npos.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Trims both sides, then compares letter by letter through toupper, so "B " equals "b". The
// unsigned char casts keep bytes above 127 from reaching toupper as negative values.
bool caseBlindEqual(const std::string& a, const std::string& b) {
  std::string x = trimmed(a), y = trimmed(b);
  if (x.size() != y.size())
    return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (toupper(static_cast<unsigned char>(x[i])) != toupper(static_cast<unsigned char>(y[i])))
      return false;
  }
  return true;
}

// Reference model: sections and their entries in vectors, searched front to back.
struct Model {
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  // unique_ptr keeps each Section at a fixed address while the vector grows or erases, so last
  // stays valid.
  std::vector<std::unique_ptr<Section>> sections;
  // Mirrors the library's one-entry section cache. find tries it first, so when two sections
  // match, the cached one wins over an earlier one.
  Section* last = nullptr;
  bool caseSensitive = false;
  // When unique is true, set overwrites the first matching key; otherwise it always appends.
  bool unique = true;

  bool match(const std::string& stored, const std::string& wanted) const {
    return caseSensitive ? stored == wanted : caseBlindEqual(stored, wanted);
  }
  // Example: "a" and "A" are both created while names are case-sensitive. After a switch to
  // case-blind matching, a lookup of "a" with last on "A" returns "A", not the earlier "a".
  Section* find(const std::string& name) {
    if (last && match(last->name, name))
      return last;
    for (auto& s : sections) {
      if (match(s->name, name))
        return last = s.get();
    }
    return nullptr;
  }
  // Returns the first matching key in stored order, or null.
  Entry* findKey(Section& s, const std::string& key) {
    for (auto& e : s.entries) {
      if (match(e.key, key))
        return &e;
    }
    return nullptr;
  }
  // New sections and keys store trimmed names, while values are kept as given. A newly made
  // section also becomes last.
  void set(const std::string& section, const std::string& key, const std::string& value) {
    Section* s = find(section);
    if (!s) {
      sections.push_back(std::make_unique<Section>(Section{trimmed(section), {}}));
      s = last = sections.back().get();
    }
    Entry* e = findKey(*s, key);
    if (e && unique) {
      e->value = value;
    } else {
      s->entries.push_back(Entry{trimmed(key), value});
    }
  }
  // Returns null when either the section or the key is missing; the pointer is into model storage
  // and lasts only until the next edit.
  const char* get(const std::string& section, const std::string& key) {
    Section* s = find(section);
    Entry* e = s ? findKey(*s, key) : nullptr;
    return e ? e->value.c_str() : nullptr;
  }
  // Removes only the first matching key and returns 1 or 0, as iniDeleteKey must.
  int deleteKey(const std::string& section, const std::string& key) {
    Section* s = find(section);
    if (!s)
      return 0;
    for (size_t i = 0; i < s->entries.size(); ++i) {
      if (match(s->entries[i].key, key)) {
        s->entries.erase(s->entries.begin() + static_cast<long>(i));
        return 1;
      }
    }
    return 0;
  }
  int deleteSection(const std::string& section) {
    Section* s = find(section);
    if (!s)
      return 0;
    // Clears the cache before the erase so that last never dangles.
    if (last == s)
      last = nullptr;
    for (size_t i = 0; i < sections.size(); ++i) {
      if (sections[i].get() == s)
        sections.erase(sections.begin() + static_cast<long>(i));
    }
    return 1;
  }
  // The new name is trimmed and is not checked against names already present.
  int rename(const std::string& section, const std::string& newName) {
    Section* s = find(section);
    if (!s)
      return 0;
    s->name = trimmed(newName);
    return 1;
  }
};

// The model takes over what a load made, and the section cache is set to the first section on
// both sides.
void copyInto(IniDocument* doc, Model& model) {
  // Walks sections and keys by 1-based index through the public getters, so the model gets the
  // library's stored order.
  const int sections = iniGetSectionCount(doc);
  for (int i = 1; i <= sections; ++i) {
    const char* name = nullptr;
    iniGetSectionName(doc, i, &name);
    auto section = std::make_unique<Model::Section>(Model::Section{name, {}});
    const int keys = iniGetKeyCount(doc, name);
    for (int k = 1; k <= keys; ++k) {
      const char* key = nullptr;
      const char* value = nullptr;
      iniGetKeyName(doc, name, k, &key);
      iniGetValueAt(doc, name, k, &value);
      section->entries.push_back(Model::Entry{key, value});
    }
    model.sections.push_back(std::move(section));
  }
  const char* first = nullptr;
  // Asking for section 1 last leaves the library's cache on the first section, and model.last is
  // set to match.
  if (iniGetSectionName(doc, 1, &first) == 1)
    model.last = model.sections[0].get();
}

TEST(IniIndex, AgreesWithALinearSearchOfTheLists) {
  // Case variants, padded names and a shared prefix exercise trimming, case folding and
  // duplicates.
  const std::vector<std::string> names = {"a",   "A", " a", "b", "B ", "ab", "aB", "Key",
                                          "kEY", "c", "d",  "e", "f",  "g",  "h",  "i"};
  // Edits of a document made in memory, and of a loaded one (whose items live apart from those
  // the setters make, and move when a value outgrows its place).
  for (unsigned seed = 1; seed <= 8; ++seed) {
    // Even seeds start from a loaded document, odd seeds from an empty one.
    const bool loadedFirst = seed % 2 == 0;
    SCOPED_TRACE(testing::Message() << "seed " << seed << (loadedFirst ? ", loaded" : ""));
    std::mt19937 random(seed);
    auto pick = [&] { return names[random() % names.size()]; };
    Model model;
    Doc doc = makeDoc();
    if (loadedFirst) {
      std::string text;
      for (int line = 0; line < 300; ++line) {
        // About one line in eight is a section header. Key lines get 0–5 'x' characters plus
        // "v<line>", so value lengths vary.
        if (random() % 8 == 0) {
          text += "[" + pick() + "]\n";
        } else {
          text += pick() + "=" + std::string(random() % 6, 'x') + "v" + std::to_string(line) + "\n";
        }
      }
      ASSERT_EQ(loadBytes(doc.get(), text), 0);
      copyInto(doc.get(), model);
    }
    for (int step = 0; step < 3000; ++step) {
      // op picks the action by range: 0–44 set, 45–74 get, 75–82 delete key, 83–86 delete section,
      // 87–91 rename, 92–95 section by index, 96–97 toggle case, 98–99 toggle uniqueness.
      int op = static_cast<int>(random() % 100);
      std::string s = pick(), k = pick(), v = std::to_string(step);
      if (op < 45) {
        model.set(s, k, v);
        ASSERT_EQ(iniSetValue(doc.get(), s.c_str(), k.c_str(), v.c_str(), 0), 1);
      } else if (op < 75) {
        const char* want = model.get(s, k);
        const char* got = nullptr;
        // 1 is expected when the model holds a value, 0 when it does not.
        ASSERT_EQ(iniGetString(doc.get(), s.c_str(), k.c_str(), &got), want ? 1 : 0)
            << "step " << step << " [" << s << "] " << k;
        if (want) {
          ASSERT_STREQ(got, want) << "step " << step;
        }
      } else if (op < 83) {
        ASSERT_EQ(iniDeleteKey(doc.get(), s.c_str(), k.c_str()), model.deleteKey(s, k));
      } else if (op < 87) {
        ASSERT_EQ(iniDeleteSection(doc.get(), s.c_str()), model.deleteSection(s));
      } else if (op < 92) {
        ASSERT_EQ(iniRenameSection(doc.get(), s.c_str(), k.c_str()), model.rename(s, k));
      } else if (op < 96) {
        int count = static_cast<int>(model.sections.size());
        // With no sections, index 1 is asked for and must fail with 0.
        int index = count ? static_cast<int>(random() % count) + 1 : 1;
        const char* name = nullptr;
        ASSERT_EQ(iniGetSectionName(doc.get(), index, &name), count ? 1 : 0);
        if (count) {
          // Reading a section by index moves the library's cache, so the model's last follows it.
          model.last = model.sections[static_cast<size_t>(index) - 1].get();
          ASSERT_EQ(name, model.last->name);
        }
      } else if (op < 98) {
        // Flipping the setting mid-run checks that the indexes still agree with names stored under
        // the other setting.
        model.caseSensitive = !model.caseSensitive;
        iniSetCaseSensitive(doc.get(), model.caseSensitive);
      } else {
        model.unique = !model.unique;
        iniSetUniqueNames(doc.get(), model.unique);
      }
    }
    // The stored order matches too.
    ASSERT_EQ(iniGetSectionCount(doc.get()), static_cast<int>(model.sections.size()));
    // After the run, the sections and their keys must appear in the same order on both sides.
    for (size_t i = 0; i < model.sections.size(); ++i) {
      const char* name = nullptr;
      iniGetSectionName(doc.get(), static_cast<int>(i + 1), &name);
      ASSERT_EQ(name, model.sections[i]->name);
      const auto& entries = model.sections[i]->entries;
      ASSERT_EQ(iniGetKeyCount(doc.get(), name), static_cast<int>(entries.size()));
      for (size_t j = 0; j < entries.size(); ++j) {
        const char* key = nullptr;
        iniGetKeyName(doc.get(), name, static_cast<int>(j + 1), &key);
        ASSERT_EQ(key, entries[j].key);
      }
    }
  }
}

// 5000 keys: odd i are "Same" (2500 of them), even i are "k<i>".
TEST(IniIndex, LargeSectionsWithRepeatedNames) {
  // Many equal names in one section, made by setters or read from a file: lookups find the
  // first, deletes peel them off in order, however often the table grew on the way.
  for (const bool load : {false, true}) {
    SCOPED_TRACE(load ? "loaded" : "set");
    Doc d = makeDoc();
    // With uniqueness off, each iniSetInt32 of "Same" appends instead of overwriting.
    iniSetUniqueNames(d.get(), 0);
    std::string text = "[S]\n";
    for (int i = 0; i < 5000; ++i) {
      const std::string key = i % 2 ? "Same" : "k" + std::to_string(i);
      if (load) {
        text += key + "=" + std::to_string(i) + "\n";
      } else {
        iniSetInt32(d.get(), "S", key.c_str(), i);
      }
    }
    if (load) {
      ASSERT_EQ(loadBytes(d.get(), text), 0);
    }
    // Each round finds the first remaining "Same", whose value is i (1, 3, 5, …), and then deletes
    // it; the other spellings of the name show that matching is case-blind.
    for (int i = 1; i < 5000; i += 2) {
      int32_t v = -1;
      ASSERT_EQ(iniGetInt32(d.get(), "S", "SAME", &v), 1);
      ASSERT_EQ(v, i);
      ASSERT_EQ(iniDeleteKey(d.get(), "S", "same"), 1);
    }
    EXPECT_EQ(iniKeyExists(d.get(), "S", "Same"), 0);
    int32_t v = -1;
    // The last k key, k4998, is still found after all the deletes.
    EXPECT_EQ(iniGetInt32(d.get(), "S", "k4998", &v), 1);
    EXPECT_EQ(v, 4998);
  }
}

}  // namespace
