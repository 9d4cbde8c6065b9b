/*
 * Tests two host objects. An ItemCollector keeps a reference of its own to each bag it is given,
 * rejects null and answers only IUnknown. A MappedFirmwareImage keeps its bytes readable until the
 * last Release, and open() refuses empty files, missing files and directories with a message.
 */
#include "host/host_objects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "com/property_bag.h"

namespace zulcan::host {
namespace {

// A bag of the object model, with the one reference its creator owns.
Ref<IvzSysPropertyBag> newBag() {
  // CreateAndAddRef gives a count of one, which the Ref takes over.
  return Ref<IvzSysPropertyBag>(CQMComObject<CvzDynamicPropertyBag>::CreateAndAddRef());
}

TEST(ItemCollector, KeepsEveryBagWithAReferenceOfItsOwn) {
  Ref<ItemCollector> collector = ItemCollector::create();
  Ref<IvzSysPropertyBag> first = newBag();
  Ref<IvzSysPropertyBag> second = newBag();
  ASSERT_EQ(first->SetPropertyLong(1, 11), S_OK);
  // The bags are passed without handing over a reference; the collector's own reference keeps them
  // alive after the resets below.
  EXPECT_EQ(collector->CollectItem(first.get()), S_OK);
  EXPECT_EQ(collector->CollectItem(second.get()), S_OK);
  // Null gives E_POINTER and is not stored, so exactly two bags remain.
  EXPECT_EQ(collector->CollectItem(nullptr), E_POINTER);
  first.reset();  // the collector's reference keeps the bag alive
  second.reset();
  ASSERT_EQ(collector->bags().size(), 2u);
  int32_t value = 0;
  EXPECT_EQ(collector->bags()[0]->GetPropertyLong(1, &value), S_OK);
  EXPECT_EQ(value, 11);
}

TEST(ItemCollector, AnswersOnlyIUnknown) {
  Ref<ItemCollector> collector = ItemCollector::create();
  // Preset to non-null so the check below shows that a refused query clears the out pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(collector->QueryInterface(&IID_IvzSysPropertyBag, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(collector->QueryInterface(&IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(collector.get()));
  // The query added one reference on top of the Ref's, so Release brings the count back to 1.
  EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
  EXPECT_EQ(collector->QueryInterface(&IID_IUnknown, nullptr), E_POINTER);
}

class ImageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp replaces the X's in place, so pattern then holds the created file's path; the
    // descriptor is closed because write() reopens the file by name.
    char pattern[] = "/tmp/zulcan-host-image-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = pattern;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  void write(const std::string& bytes) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string path_;
};

TEST_F(ImageFile, BytesStayReadableUntilTheLastRelease) {
  write("firmware");
  std::string error;
  Ref<MappedFirmwareImage> image = MappedFirmwareImage::open(path_, error);
  ASSERT_TRUE(image) << error;
  // This extra reference is the only one left after image.reset(), so the reads below show that
  // the bytes outlive the Ref.
  image->AddRef();  // as the plug-in does when an update starts
  FirmwareImage* held = image.get();
  image.reset();
  uint32_t size = 0;
  const uint8_t* bytes = nullptr;
  EXPECT_EQ(held->GetSize(&size), S_OK);
  EXPECT_EQ(held->GetData(&bytes), S_OK);
  // Eight bytes, the length of "firmware".
  ASSERT_EQ(size, 8u);
  EXPECT_EQ(std::memcmp(bytes, "firmware", 8), 0);
  EXPECT_EQ(held->GetSize(nullptr), E_POINTER);
  EXPECT_EQ(held->GetData(nullptr), E_POINTER);
  EXPECT_EQ(held->Release(), 0u);
}

TEST_F(ImageFile, RefusesWhatCannotBeAnImage) {
  struct Case {
    const char* name;
    std::string path;
    const char* error;
  };
  // Leaves the file empty for the first case; the missing-file case appends a suffix to the same
  // path.
  write("");
  const Case cases[] = {
      {"empty file", path_, "is empty"},
      {"missing file", path_ + ".none", "cannot open image"},
      {"directory", "/tmp", "no regular file"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(MappedFirmwareImage::open(c.path, error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace zulcan::host
