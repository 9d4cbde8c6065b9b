/*
 * Implements the host's own reference-counted objects that the plug-in receives. ItemCollector
 * keeps the property bags the plug-in passes to CollectItem. Two firmware images give out bytes,
 * one from a read-only file mapping and one from a string it owns. Each object is created with new
 * and handed out in a Ref that adopts one reference. Each answers QueryInterface only for
 * IUnknown, through answerUnknown, and deletes itself when Release takes the count to zero.
 */
#include "host/host_objects.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace zulcan::host {

namespace {

HRESULT answerUnknown(IUnknown* self, const _GUID* iid, void** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  if (iid == nullptr) {
    return E_POINTER;
  }
  // Only IUnknown is answered; every other interface gives E_NOINTERFACE.
  if (!IsEqualGUID(*iid, IID_IUnknown)) {
    return E_NOINTERFACE;
  }
  self->AddRef();
  *out = self;
  return S_OK;
}

}  // namespace

Ref<ItemCollector> ItemCollector::create() {
  return Ref<ItemCollector>(new ItemCollector());
}

HRESULT ItemCollector::QueryInterface(const _GUID* iid, void** out) {
  return answerUnknown(this, iid, out);
}

uint32_t ItemCollector::AddRef() {
  // Relaxed ordering is enough for adding. Release uses acquire-release so that the thread
  // dropping the last reference sees all earlier writes before deleting.
  return count_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t ItemCollector::Release() {
  const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    delete this;
  }
  return left;
}

HRESULT ItemCollector::HostReservedA() {
  return E_NOTIMPL;
}

HRESULT ItemCollector::HostReservedB() {
  return E_NOTIMPL;
}

HRESULT ItemCollector::CollectItem(IvzSysPropertyBag* bag) {
  if (bag == nullptr) {
    return E_POINTER;
  }
  try {
    // Room is reserved before AddRef, so a failed allocation returns E_OUTOFMEMORY without leaving
    // the bag's count raised.
    bags_.reserve(bags_.size() + 1);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The collector takes a reference of its own; the caller keeps the one it passed in.
  bag->AddRef();
  bags_.emplace_back(bag);
  return S_OK;
}

Ref<MappedFirmwareImage> MappedFirmwareImage::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open image \"" + path + "\": " + std::strerror(errno);
    return {};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = "cannot read image \"" + path + "\": " + std::strerror(errno);
    ::close(fd);
    return {};
  }
  // These checks rely on `error` arriving empty, since any earlier text would be taken as a
  // refusal. Each check only sets the text, and one close path below covers all three; a 0-byte
  // file, for example, gives "is empty".
  if (!S_ISREG(info.st_mode)) {
    error = "image \"" + path + "\" is no regular file";
  } else if (info.st_size == 0) {
    error = "image \"" + path + "\" is empty";
  } else if (static_cast<uint64_t>(info.st_size) > 0xFFFFFFFFu) {
    error = "image \"" + path + "\" is 4 GiB or larger";
  }
  if (!error.empty()) {
    ::close(fd);
    return {};
  }
  const auto size = static_cast<uint32_t>(info.st_size);
  void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is saved before close, which may change it.
  const int mapError = errno;
  ::close(fd);
  if (bytes == MAP_FAILED) {
    error = "cannot map image \"" + path + "\": " + std::strerror(mapError);
    return {};
  }
  return Ref<MappedFirmwareImage>(
      new MappedFirmwareImage(static_cast<const uint8_t*>(bytes), size));
}

MappedFirmwareImage::~MappedFirmwareImage() {
  ::munmap(const_cast<uint8_t*>(bytes_), size_);
}

HRESULT MappedFirmwareImage::QueryInterface(const _GUID* iid, void** out) {
  return answerUnknown(this, iid, out);
}

uint32_t MappedFirmwareImage::AddRef() {
  return count_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t MappedFirmwareImage::Release() {
  const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    delete this;
  }
  return left;
}

HRESULT MappedFirmwareImage::GetSize(uint32_t* size) {
  if (size == nullptr) {
    return E_POINTER;
  }
  *size = size_;
  return S_OK;
}

HRESULT MappedFirmwareImage::GetData(const uint8_t** bytes) {
  if (bytes == nullptr) {
    return E_POINTER;
  }
  *bytes = bytes_;
  return S_OK;
}

Ref<MemoryFirmwareImage> MemoryFirmwareImage::create(std::string bytes) {
  return Ref<MemoryFirmwareImage>(new MemoryFirmwareImage(std::move(bytes)));
}

HRESULT MemoryFirmwareImage::QueryInterface(const _GUID* iid, void** out) {
  return answerUnknown(this, iid, out);
}

uint32_t MemoryFirmwareImage::AddRef() {
  return count_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t MemoryFirmwareImage::Release() {
  const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    delete this;
  }
  return left;
}

HRESULT MemoryFirmwareImage::GetSize(uint32_t* size) {
  if (size == nullptr) {
    return E_POINTER;
  }
  *size = static_cast<uint32_t>(bytes_.size());
  return S_OK;
}

HRESULT MemoryFirmwareImage::GetData(const uint8_t** bytes) {
  if (bytes == nullptr) {
    return E_POINTER;
  }
  *bytes = reinterpret_cast<const uint8_t*>(bytes_.data());
  return S_OK;
}

}  // namespace zulcan::host
