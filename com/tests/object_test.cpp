// QueryInterface walk, reference counting, creation, contract checks and the GUID forms.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "com/guid.h"
#include "com/object.h"
#include "com/result.h"
#include "txl/Exception.h"

namespace {

// kIidAlpha and kIidAlpha2 differ only in the last byte of Data4, so a match must compare every
// byte. kIidBeta shares Data4 with kIidAlpha and differs in the first three fields.
constexpr _GUID kIidAlpha = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr _GUID kIidAlpha2 = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr _GUID kIidBeta = {0x44444444, 0x5555, 0x6666, {1, 2, 3, 4, 5, 6, 7, 8}};
// These two differ only in their last byte, and both map rows send them to Handle.
constexpr _GUID kIidHandled = {0x77777777, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr _GUID kIidRefused = {0x77777777, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr _GUID kIidMissing = {0x99999999, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The destructor is protected and non-virtual here, so no one can delete through an interface
// pointer; lifetime goes through Release.
class IAlpha : public IUnknown {
 public:
  virtual int32_t Alpha() = 0;

 protected:
  ~IAlpha() = default;
};
class IAlpha2 : public IAlpha {
 public:
  virtual int32_t Alpha2() = 0;

 protected:
  ~IAlpha2() = default;
};
class IBeta : public IUnknown {
 public:
  virtual int32_t Beta() = 0;

 protected:
  ~IBeta() = default;
};

// Counts runs of Sample's destructor. The reference-count test resets it before checking.
int gDestroyed = 0;

// Shaped like the expert: a primary chain, a secondary sub-object, a virtual root.
class Sample : public IAlpha2,
               public IBeta,
               public virtual CQMComObjectRootEx<CQMComMultiThreadModelNoCS> {
 public:
  // Handle serves the map rows that have no interface offset. For kIidRefused it returns E_FAIL
  // without writing *out; the test still sees null there, so that comes from the caller. For any
  // other IID it hands out the IBeta sub-object and raises m_dwRef itself, because the caller does
  // not add that reference.
  static HRESULT Handle(void* object, const _GUID* iid, void** out) {
    if (IsEqualGUID(*iid, kIidRefused)) {
      return E_FAIL;
    }
    *out = static_cast<IBeta*>(static_cast<Sample*>(object));
    static_cast<Sample*>(object)->m_dwRef++;
    return S_OK;
  }
  // Rows are searched in order up to QMComMapEnd. IUnknown queries return the primary-chain
  // pointer, which has the same address as the IAlpha and IAlpha2 pointers.
  static const QMComIntMapEntry* _GetEntries() {
    static constexpr QMComIntMapEntry kMap[] = {
        QMComEntry<Sample, IAlpha>(&kIidAlpha), QMComEntry<Sample, IAlpha2>(&kIidAlpha2),
        QMComEntry<Sample, IBeta>(&kIidBeta),   {&kIidHandled, nullptr, &Handle},
        {&kIidRefused, nullptr, &Handle},       QMComMapEnd()};
    return kMap;
  }
  int32_t Alpha() override { return 1; }
  int32_t Alpha2() override { return 2; }
  int32_t Beta() override { return 3; }

 protected:
  // Only Release reaching zero may destroy the object; each destruction adds one to gDestroyed.
  virtual ~Sample() { ++gDestroyed; }
};

using SampleObject = CQMComObject<Sample>;

struct QueryCase {
  const char* name;
  _GUID iid;
  HRESULT result;
  bool secondary;  // answered by the IBeta sub-object rather than the primary one
};

class QueryInterfaceTest : public ::testing::Test {
 protected:
  // CreateAndAddRef returns the object with a count of 1. TearDown's Release must reach 0, which
  // proves each test gave back every reference it took.
  void SetUp() override { object = SampleObject::CreateAndAddRef(); }
  void TearDown() override { EXPECT_EQ(object->Release(), 0u); }
  SampleObject* object = nullptr;
};

TEST_F(QueryInterfaceTest, AnswersFromTheMapInOrder) {
  _GUID unknownAlt = IID_IUnknown;  // word 2 = 0x0000C000 instead of 0x000000C0
  std::memset(unknownAlt.Data4, 0, 8);
  unknownAlt.Data4[1] = 0xC0;
  unknownAlt.Data4[7] = 0x46;
  // Both forms of the IUnknown IID are accepted. The two handler rows show that Handle's result,
  // success or failure, is passed straight back.
  const QueryCase cases[] = {
      {"IUnknown", IID_IUnknown, S_OK, false},
      {"IUnknown, other word-2 form", unknownAlt, S_OK, false},
      {"primary", kIidAlpha, S_OK, false},
      {"primary chain", kIidAlpha2, S_OK, false},
      {"secondary", kIidBeta, S_OK, true},
      {"handler row", kIidHandled, S_OK, true},
      {"handler row failing", kIidRefused, E_FAIL, false},
      {"not in map", kIidMissing, E_NOINTERFACE, false},
  };
  IUnknown* identity = static_cast<IAlpha2*>(object);
  IUnknown* secondary = static_cast<IBeta*>(object);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // out starts as 1, so a failure that left it untouched would show. A failed query must leave
    // null there and keep the count at 1.
    void* out = reinterpret_cast<void*>(1);
    const HRESULT hr = object->QueryInterface(&c.iid, &out);
    EXPECT_EQ(hr, c.result);
    if (hr != S_OK) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(object->m_dwRef, 1);
      continue;
    }
    EXPECT_EQ(out, c.secondary ? secondary : identity);
    // A successful query adds exactly one reference, from 1 to 2, and Release returns it to 1.
    EXPECT_EQ(object->m_dwRef, 2);
    EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
  }
}

TEST_F(QueryInterfaceTest, ThroughSecondaryInterfaceReachesTheSameObject) {
  // Through the secondary base, the same map answers and AddRef and Release move the shared count:
  // 1, plus 1 from the query, makes 2, so AddRef gives 3.
  IBeta* beta = object;
  void* out = nullptr;
  ASSERT_EQ(beta->QueryInterface(&kIidAlpha2, &out), S_OK);
  EXPECT_EQ(static_cast<IAlpha2*>(out)->Alpha2(), 2);
  EXPECT_EQ(out, static_cast<IAlpha2*>(object));
  EXPECT_EQ(beta->AddRef(), 3u);
  EXPECT_EQ(beta->Release(), 2u);
  EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
}

TEST_F(QueryInterfaceTest, NullIidIsRefused) {
  void* out = reinterpret_cast<void*>(1);
  // Even when the IID is rejected, out is cleared.
  EXPECT_EQ(object->QueryInterface(nullptr, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
}

TEST(ReferenceCount, CountsUpAndDestroysOnceAtZero) {
  gDestroyed = 0;
  SampleObject* object = nullptr;
  // Unlike CreateAndAddRef, CreateInstance leaves the count at 0. The destructor runs once, when
  // Release reaches 0.
  ASSERT_EQ(SampleObject::CreateInstance(&object), S_OK);
  EXPECT_EQ(object->m_dwRef, 0);
  EXPECT_EQ(object->AddRef(), 1u);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(gDestroyed, 1);
}

// Throws from its constructor, to show that creation turns that into a code.
class Exploding : public IAlpha, public virtual CQMComObjectRootEx<CQMComMultiThreadModelNoCS> {
 public:
  Exploding() { throw std::runtime_error("no"); }
  static const QMComIntMapEntry* _GetEntries() {
    static constexpr QMComIntMapEntry kMap[] = {QMComEntry<Exploding, IAlpha>(&kIidAlpha),
                                                QMComMapEnd()};
    return kMap;
  }
  int32_t Alpha() override { return 0; }
};

// CreateInstance catches the constructor's exception, returns E_FAIL and nulls the out-pointer,
// which was preset to 1 to show the change. CreateAndAddRef instead throws the HRESULT as a value.
TEST(Creation, ConstructorFailureGivesCodeAndNull) {
  CQMComObject<Exploding>* object = reinterpret_cast<CQMComObject<Exploding>*>(1);
  EXPECT_EQ(CQMComObject<Exploding>::CreateInstance(&object), E_FAIL);
  EXPECT_EQ(object, nullptr);
  try {
    CQMComObject<Exploding>::CreateAndAddRef();
    FAIL() << "no exception";
  } catch (HRESULT hr) {
    EXPECT_EQ(hr, E_FAIL);
  }
}

// GuardedCall passes on a code thrown through ThrowResult unchanged and turns std::bad_alloc into
// E_OUTOFMEMORY. Library exceptions, standard exceptions and a thrown double become E_FAIL. A
// normal return, S_FALSE included, passes through.
TEST(GuardedCall, EveryExceptionBecomesACode) {
  EXPECT_EQ(GuardedCall([]() -> HRESULT { ThrowResult(E_PROPERTY_NOT_FOUND); }),
            E_PROPERTY_NOT_FOUND);
  EXPECT_EQ(GuardedCall([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(GuardedCall([]() -> HRESULT { QM_TXL_THROW(InvalidLocale); }), E_FAIL);
  EXPECT_EQ(GuardedCall([]() -> HRESULT { QM_TXL_THROW(OutOfRange); }), E_FAIL);
  EXPECT_EQ(GuardedCall([]() -> HRESULT { throw std::out_of_range("x"); }), E_FAIL);
  EXPECT_EQ(GuardedCall([]() -> HRESULT { throw 3.5; }), E_FAIL);
  EXPECT_EQ(GuardedCall([] { return S_FALSE; }), S_FALSE);
}

using ContractDeathTest = QueryInterfaceTest;

// Each statement runs in a child process that must die with "contract broken". The cases are: a
// null out-pointer, a null object, a map whose first row has no interface offset, a null
// CreateInstance target, Release at a count of zero, and AddRef on a negative count. The parent's
// object is not touched, so TearDown still releases it to zero.
TEST_F(ContractDeathTest, BrokenContractsStopTheProcess) {
  EXPECT_DEATH(object->QueryInterface(&kIidAlpha, nullptr), "contract broken");
  EXPECT_DEATH(InternalQueryInterface(nullptr, Sample::_GetEntries(), &kIidAlpha, nullptr),
               "contract broken");
  static constexpr QMComIntMapEntry kBlindFirst[] = {{&kIidAlpha, nullptr, &Sample::Handle},
                                                     QMComMapEnd()};
  void* out = nullptr;
  EXPECT_DEATH(InternalQueryInterface(static_cast<Sample*>(object), kBlindFirst, &kIidAlpha, &out),
               "contract broken");
  EXPECT_DEATH(SampleObject::CreateInstance(nullptr), "contract broken");
  EXPECT_DEATH(
      {
        object->m_dwRef = 0;
        object->Release();
      },
      "contract broken");
  EXPECT_DEATH(
      {
        object->m_dwRef = -1;
        object->AddRef();
      },
      "contract broken");
}

// The expected debug texts are fixed strings that the format must reproduce character for
// character, spaces included.
TEST(Guid, EqualityAndDebugText) {
  EXPECT_TRUE(IsEqualGUID(IID_IvzSysPropertyBag, IID_IvzSysPropertyBag));
  EXPECT_FALSE(IsEqualGUID(IID_IvzSysPropertyBag, IID_IvzSysPropertyBag2));
  EXPECT_FALSE(IsIUnknownIID(kIidAlpha));
  EXPECT_EQ(GuidDebugText(IID_IvzSysExpertFirmware), "56493845- 9cc-471c-ba 1da8152fb957c");
  EXPECT_EQ(GuidDebugText(IID_IUnknown), "       0-   0-   0-c0 0 0 0 0 0 046");
}

TEST(Guid, BytesAreInRegistryOrder) {
  // {3e2f201d-cabe-466f-93ae-502244c18dde} as it lies in memory on a little-endian target.
  const uint8_t expected[16] = {0x1d, 0x20, 0x2f, 0x3e, 0xbe, 0xca, 0x6f, 0x46,
                                0x93, 0xae, 0x50, 0x22, 0x44, 0xc1, 0x8d, 0xde};
  // memcmp compares the constant's raw storage, so both the order of the fields and the order of
  // their bytes are checked.
  EXPECT_EQ(std::memcmp(&IID_IvzSysPropertyBag, expected, 16), 0);
}

// Codes are compared as unsigned 32-bit values, so the high bit is part of the check. S_FALSE
// counts as success for SUCCEEDED.
TEST(ResultCodes, HaveTheirFixedValues) {
  EXPECT_EQ(static_cast<uint32_t>(E_NOTIMPL), 0x80004001u);
  EXPECT_EQ(static_cast<uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
  EXPECT_EQ(static_cast<uint32_t>(E_PROPERTY_TYPE_MISMATCH), 0x80040370u);
  EXPECT_EQ(static_cast<uint32_t>(E_UPDATE_BUSY), 0x80040385u);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

}  // namespace
