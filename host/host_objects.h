// The host's own objects that the plug-in calls back into.
//
// Both are reference-counted (atomic count, so the plug-in's threads may release them), start
// with one reference owned by their creator, answer QueryInterface only for IUnknown and
// delete themselves on the last Release.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "com/interfaces.h"
#include "host/com_ref.h"

namespace zulcan::host {

// Keeps every item bag that EnumerateItemProperties hands over, with a reference of its own.
class ItemCollector final : public ItemPropertyCollector {
 public:
  static Ref<ItemCollector> create();

  HRESULT QueryInterface(const _GUID* iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT HostReservedA() override;
  HRESULT HostReservedB() override;
  // Adds a reference and keeps the bag; E_POINTER for null, E_OUTOFMEMORY if it cannot.
  HRESULT CollectItem(IvzSysPropertyBag* bag) override;

  // The bags collected so far, in the order they came. Not to be called while a collection
  // runs.
  const std::vector<Ref<IvzSysPropertyBag>>& bags() const { return bags_; }

 private:
  ItemCollector() = default;
  ~ItemCollector() = default;

  std::atomic<uint32_t> count_{1};
  std::vector<Ref<IvzSysPropertyBag>> bags_;
};

// A firmware image file mapped read-only into memory; unmapped on the last Release, so the
// bytes stay readable as long as the plug-in's firmware worker holds its reference.
class MappedFirmwareImage final : public FirmwareImage {
 public:
  // Maps the file; on failure returns empty and sets `error` to a sentence for the user. Empty
  // files, files that are no regular files and files of 4 GiB or more are refused.
  static Ref<MappedFirmwareImage> open(const std::string& path, std::string& error);

  HRESULT QueryInterface(const _GUID* iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetSize(uint32_t* size) override;
  HRESULT GetData(const uint8_t** bytes) override;

 private:
  MappedFirmwareImage(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}
  ~MappedFirmwareImage();

  std::atomic<uint32_t> count_{1};
  const uint8_t* bytes_;
  uint32_t size_;
};

// A firmware image held in memory, as the web console receives one; freed on the last
// Release, so the bytes stay readable as long as the plug-in's firmware worker holds its
// reference.
class MemoryFirmwareImage final : public FirmwareImage {
 public:
  // Takes the bytes over; at most 4 GiB - 1 of them (the caller's upload limit sees to it).
  static Ref<MemoryFirmwareImage> create(std::string bytes);

  HRESULT QueryInterface(const _GUID* iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetSize(uint32_t* size) override;
  HRESULT GetData(const uint8_t** bytes) override;

 private:
  explicit MemoryFirmwareImage(std::string bytes) : bytes_(std::move(bytes)) {}
  ~MemoryFirmwareImage() = default;

  std::atomic<uint32_t> count_{1};
  const std::string bytes_;
};

}  // namespace zulcan::host
