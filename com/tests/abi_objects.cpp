// Makes the objects the plain-C ABI test drives. Everything else it does goes through the
// virtual tables as the host sees them.
#include <cstdint>
#include <list>
#include <vector>

#include "com/enumerators.h"
#include "com/property_bag.h"

extern "C" {

void* abi_new_bag(void) {
  IvzSysPropertyBag3* bag = CQMComObject<CvzDynamicPropertyBag>::CreateAndAddRef();
  return bag;
}

void* abi_new_tag_enum(const uint32_t* tags, uint32_t n) {
  IvzSysEnumPropertyTag* e = nullptr;
  CvzTagVectorEnum::Create(std::vector<uint32_t>(tags, tags + n), &e);
  return e;
}

void* abi_new_name_enum(const wchar_t* const* names, uint32_t n) {
  std::list<qm::txl::WideString> list;
  for (uint32_t i = 0; i < n; ++i) {
    list.emplace_back(names[i]);
  }
  IvzSysEnumStringList* e = nullptr;
  CvzItemNameEnum::Create(std::move(list), &e);
  return e;
}
}
