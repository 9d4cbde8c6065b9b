/* The host's view of the binary contract, written in plain C: virtual tables are structs of
 * function pointers in slot order, `this` is the first argument, strings come back as
 * counted wide buffers freed with free((char*)p - 4). A slot that moves, a GUID that changes
 * or a 64-bit value at the boundary fails here. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* Field order and widths give a 16-byte layout, which main checks by size and driveBag compares
   byte for byte with memcmp after a GetPropertyGuid round trip. */
typedef struct {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} Guid;

/* Six 32-bit fields make 24 bytes. When GetPropertyDateTime has no date to give, it sets every
   field to -1, and driveBag reads year, day and second to see that. */
typedef struct {
  int32_t year, month, day, hour, minute, second;
} DateTime;

/* fraction comes before seconds. Swapping them would still pass the size check in main but would
   fail the round trip in driveBag, whose test value has different bits in each half. */
typedef struct {
  uint64_t fraction;
  int64_t seconds;
} Timestamp;

/* Signed 32-bit, so the error constants below, with their top bit set, are negative. S_FALSE (1)
   is a success that the enumerators and ClearChangedTags use to mean nothing more or nothing to
   do. */
typedef int32_t Result;

/* Fills slots 0 to 2 of every table below. That is why the slot numbers in the trailing comments
   start at 3 and why the probes answer 1001 and 1002 for AddRef and Release. */
#define UNKNOWN_SLOTS(Self)                             \
  Result (*QueryInterface)(Self*, const Guid*, void**); \
  uint32_t (*AddRef)(Self*);                            \
  uint32_t (*Release)(Self*)

typedef struct TagEnum TagEnum;
typedef struct {
  UNKNOWN_SLOTS(TagEnum);
  /* Next(count, buffer, fetched). driveTagEnum shows that fetched may be NULL only when count is
     1. */
  Result (*Next)(TagEnum*, uint32_t, uint32_t*, uint32_t*);
  Result (*Skip)(TagEnum*, uint32_t);
  Result (*Reset)(TagEnum*);
  Result (*Clone)(TagEnum*, TagEnum**);
} TagEnumVtbl;
/* An object starts with a pointer to its table. Every call goes through obj->vtbl and passes the
   object itself as the first argument. */
struct TagEnum {
  const TagEnumVtbl* vtbl;
};

typedef struct NameEnum NameEnum;
typedef struct {
  UNKNOWN_SLOTS(NameEnum);
  /* Next fills the array with counted strings, which the caller frees one by one with freeCounted. */
  Result (*Next)(NameEnum*, uint32_t, wchar_t**, uint32_t*);
  Result (*Skip)(NameEnum*, uint32_t);
  Result (*Reset)(NameEnum*);
  Result (*Clone)(NameEnum*, NameEnum**);
} NameEnumVtbl;
struct NameEnum {
  const NameEnumVtbl* vtbl;
};

typedef struct Bag Bag;
/* Declaration order is the contract. GetPropertyTimestamp comes before SetPropertyTimestamp at 25
   and 26, the reverse of every other get/set pair, so putting that pair in the usual order would
   move both slots. */
typedef struct {
  UNKNOWN_SLOTS(Bag);
  Result (*EnumPropertyTags)(Bag*, TagEnum**);                      /* 3 */
  Result (*HasProperty)(Bag*, uint32_t);                            /* 4 */
  Result (*GetPropertyType)(Bag*, uint32_t, int32_t*);              /* 5 */
  Result (*RemoveProperty)(Bag*, uint32_t);                         /* 6 */
  Result (*RemoveAllProperties)(Bag*);                              /* 7 */
  Result (*SetPropertyBool)(Bag*, uint32_t, int32_t);               /* 8 */
  Result (*SetPropertyLong)(Bag*, uint32_t, int32_t);               /* 9 */
  Result (*SetPropertyULong)(Bag*, uint32_t, uint32_t);             /* 10 */
  Result (*SetPropertyDouble)(Bag*, uint32_t, double);              /* 11 */
  /* The 16-byte Guid is passed by value. The calling convention for a struct argument is therefore
     part of what driveBag checks. */
  Result (*SetPropertyGuid)(Bag*, uint32_t, Guid);                  /* 12 */
  Result (*SetPropertyString)(Bag*, uint32_t, const wchar_t*);      /* 13 */
  Result (*SetPropertyDateTime)(Bag*, uint32_t, const DateTime*);   /* 14 */
  Result (*GetPropertyBool)(Bag*, uint32_t, int32_t*);              /* 15 */
  Result (*GetPropertyLong)(Bag*, uint32_t, int32_t*);              /* 16 */
  Result (*GetPropertyULong)(Bag*, uint32_t, uint32_t*);            /* 17 */
  Result (*GetPropertyDouble)(Bag*, uint32_t, double*);             /* 18 */
  Result (*GetPropertyGuid)(Bag*, uint32_t, Guid*);                 /* 19 */
  /* On S_OK the out string is a counted buffer the host owns and must free with freeCounted. */
  Result (*GetPropertyString)(Bag*, uint32_t, wchar_t**);           /* 20 */
  Result (*GetPropertyDateTime)(Bag*, uint32_t, DateTime*);         /* 21 */
  Result (*CloneBag)(Bag*, Bag**);                                  /* 22 */
  Result (*ClearChangedTags)(Bag*);                                 /* 23 */
  Result (*EnumChangedTags)(Bag*, TagEnum**);                       /* 24 */
  Result (*GetPropertyTimestamp)(Bag*, uint32_t, Timestamp*);       /* 25 */
  Result (*SetPropertyTimestamp)(Bag*, uint32_t, const Timestamp*); /* 26 */
  Result (*LockBag)(Bag*);                                          /* 27 */
  Result (*UnlockBag)(Bag*);                                        /* 28 */
} BagVtbl;
struct Bag {
  const BagVtbl* vtbl;
};

typedef struct Collector Collector;
typedef struct {
  UNKNOWN_SLOTS(Collector);
  /* Two reserved host slots keep CollectItem at slot 5. Removing them would shift it down. */
  Result (*HostReservedA)(Collector*);     /* 3 */
  Result (*HostReservedB)(Collector*);     /* 4 */
  Result (*CollectItem)(Collector*, Bag*); /* 5 */
} CollectorVtbl;
struct Collector {
  const CollectorVtbl* vtbl;
};

typedef struct Image Image;
typedef struct {
  UNKNOWN_SLOTS(Image);
  Result (*GetSize)(Image*, uint32_t*);       /* 3 */
  Result (*GetData)(Image*, const uint8_t**); /* 4 */
} ImageVtbl;
struct Image {
  const ImageVtbl* vtbl;
};

typedef struct Expert Expert;
typedef struct {
  UNKNOWN_SLOTS(Expert);
  Result (*GetExpertId)(Expert*, Guid*);                                              /* 3 */
  Result (*GetExpertDisplayName)(Expert*, wchar_t**);                                 /* 4 */
  Result (*GetExpertVersion)(Expert*, wchar_t**);                                     /* 5 */
  Result (*GetExpertName)(Expert*, wchar_t**);                                        /* 6 */
  Result (*GetInitStatus)(Expert*, void*);                                            /* 7 */
  Result (*Shutdown)(Expert*);                                                        /* 8 */
  Result (*EnumerateItemProperties)(Expert*, Collector*);                             /* 9 */
  Result (*EnumItemNames)(Expert*, NameEnum**);                                       /* 10 */
  Result (*GetItemProperties)(Expert*, const wchar_t*, Bag**);                        /* 11 */
  /* Reserved slots keep their places so that RenameItem stays at 14 and the two change calls at 15
     and 16. */
  Result (*ReservedExpertA)(Expert*, void*);                                          /* 12 */
  Result (*ReservedExpertB)(Expert*, void*);                                          /* 13 */
  Result (*RenameItem)(Expert*, const wchar_t*, const wchar_t*, int32_t);             /* 14 */
  Result (*ValidateItemChanges)(Expert*, const wchar_t*, Bag*, TagEnum**, wchar_t**); /* 15 */
  Result (*ApplyItemChanges)(Expert*, const wchar_t*, Bag*, int32_t*);                /* 16 */
} ExpertVtbl;
struct Expert {
  const ExpertVtbl* vtbl;
};

typedef struct Firmware Firmware;
typedef struct {
  UNKNOWN_SLOTS(Firmware);
  Result (*PrepareFirmwareUpdate)(Firmware*, const wchar_t*, int32_t, int32_t, wchar_t**); /* 3 */
  Result (*StartFirmwareUpdate)(Firmware*, int32_t, int32_t, int32_t, int32_t, Image*);    /* 4 */
  Result (*ResetFirmwareUpdate)(Firmware*);                                                /* 5 */
  Result (*StartFirmwareUpdateWithoutImage)(Firmware*);                                    /* 6 */
  Result (*GetFirmwareUpdateStatus)(Firmware*, int32_t, int32_t*, int32_t*, wchar_t**);    /* 7 */
} FirmwareVtbl;
struct Firmware {
  const FirmwareVtbl* vtbl;
};

typedef struct Diagnostic Diagnostic;
typedef struct {
  UNKNOWN_SLOTS(Diagnostic);
  Result (*ReservedDiagnosticA)(Diagnostic*, void*);                      /* 3 */
  Result (*RunSelfTest)(Diagnostic*, const wchar_t*, int32_t, wchar_t**); /* 4 */
  Result (*ReservedDiagnosticB)(Diagnostic*, void*);                      /* 5 */
} DiagnosticVtbl;
struct Diagnostic {
  const DiagnosticVtbl* vtbl;
};

/* The factories return untyped pointers that the caller casts to the matching struct. The bag and
   enumerator tests release each object down to 0 without an extra AddRef, so each one starts with
   one reference. */
void* abi_new_bag(void);
void* abi_new_tag_enum(const uint32_t* tags, uint32_t n);
void* abi_new_name_enum(const wchar_t* const* names, uint32_t n);
void* abi_expert_probe(void);
void* abi_firmware_probe(void);
void* abi_diagnostic_probe(void);
void* abi_collector_probe(void);
void* abi_image_probe(void);

#define S_OK 0
#define S_FALSE 1
/* Each code is cast to Result so that it has the same signed type the slots return. */
#define E_NOTIMPL ((Result)0x80004001u)
#define E_NOINTERFACE ((Result)0x80004002u)
#define E_POINTER ((Result)0x80004003u)
#define E_FAIL ((Result)0x80004005u)
#define E_MISMATCH ((Result)0x80040370u)
#define E_NOT_FOUND ((Result)0x80040371u)

/* These identify interfaces to QueryInterface. driveBag expects the bag to answer the first four
   with itself and to refuse kTagEnum. */
static const Guid kIUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const Guid kBag = {
    0x3e2f201d, 0xcabe, 0x466f, {0x93, 0xae, 0x50, 0x22, 0x44, 0xc1, 0x8d, 0xde}};
static const Guid kBag2 = {
    0xe275e061, 0x297b, 0x4463, {0xa5, 0xf1, 0x5d, 0x2d, 0x9d, 0x8f, 0x38, 0x98}};
static const Guid kBag3 = {
    0xb122aab9, 0x2f03, 0x4e75, {0xa0, 0xd1, 0xa0, 0xf7, 0xc7, 0xdf, 0x28, 0x38}};
static const Guid kTagEnum = {
    0xb21429cd, 0x0ddd, 0x48fa, {0x9d, 0xdd, 0x33, 0xa1, 0xcf, 0xa7, 0x9c, 0xde}};
static const Guid kNameEnum = {
    0xfb09815d, 0x7f02, 0x459f, {0x87, 0xb8, 0x78, 0x22, 0x7b, 0xe8, 0x41, 0x26}};

static int failures = 0;
/* Counts the failure and carries on, so one run reports every broken check. main turns a nonzero
   count into exit status 1. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

static uint32_t countWord(const wchar_t* s) {
  uint32_t n;
  memcpy(&n, (const char*)s - 4, 4);
  return n;
}

/* NULL is passed over. Otherwise the block is freed from its real start, the count word, 4 bytes
   before the text. */
static void freeCounted(wchar_t* s) {
  if (s != NULL) {
    free((char*)s - 4);
  }
}

/* One bag goes through reference counting, every property kind, type and presence errors,
   changed-tag tracking, cloning and locking, and it must end at a reference count of 0. */
static void driveBag(void) {
  Bag* bag = (Bag*)abi_new_bag();
  const BagVtbl* v = bag->vtbl;
  /* Each accepted interface must hand back the same pointer and add one reference. So Release
     drops the count back to 1 each time, which shows the bag began with one reference. */
  const Guid* iids[] = {&kIUnknown, &kBag, &kBag2, &kBag3};
  for (size_t i = 0; i < sizeof iids / sizeof iids[0]; ++i) {
    void* out = NULL;
    CHECK(v->QueryInterface(bag, iids[i], &out) == S_OK);
    CHECK(out == bag);
    CHECK(v->Release(bag) == 1);
  }
  /* Seeded with a non-NULL value so the check can see that a refused QueryInterface writes NULL to
     the out pointer. */
  void* none = bag;
  CHECK(v->QueryInterface(bag, &kTagEnum, &none) == E_NOINTERFACE && none == NULL);
  CHECK(v->AddRef(bag) == 2);
  CHECK(v->Release(bag) == 1);

  const Guid g = {0xdeadbeef, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  const Timestamp zero = {0, 0};
  /* The top bit of fraction and a seconds value above INT32_MAX make both halves travel as full
     64-bit values. A truncated or sign-mangled field would fail the comparison below. */
  const Timestamp t = {0x8000000000000000ull, 3000000001LL};
  /* Any nonzero bool is stored and read back as 1: 5 comes back as 1. */
  CHECK(v->SetPropertyBool(bag, 0x30, 5) == S_OK);
  CHECK(v->SetPropertyLong(bag, 0x10, -2) == S_OK);
  CHECK(v->SetPropertyULong(bag, 0x20, 0xFFFFFFFFu) == S_OK);
  CHECK(v->SetPropertyDouble(bag, 0x40, -0.125) == S_OK);
  CHECK(v->SetPropertyGuid(bag, 0x50, g) == S_OK);
  /* Five wide characters, one of them outside ASCII, so the count-word check below sees 5. */
  CHECK(v->SetPropertyString(bag, 0x60, L"h\u00e9llo") == S_OK);
  CHECK(v->SetPropertyTimestamp(bag, 0x70, &t) == S_OK);
  CHECK(v->SetPropertyTimestamp(bag, 0x71, &zero) == S_OK);
  /* Dates cannot be set, only read from timestamps. The refused call stores nothing, so
     HasProperty reports 0x80 absent with S_FALSE. */
  CHECK(v->SetPropertyDateTime(bag, 0x80, NULL) == E_NOTIMPL);
  CHECK(v->HasProperty(bag, 0x80) == S_FALSE);
  CHECK(v->HasProperty(bag, 0x60) == S_OK);

  int32_t i32 = 0;
  uint32_t u32 = 0;
  double d = 0;
  Guid gOut;
  wchar_t* text = NULL;
  Timestamp tOut = {0, 0};
  DateTime dt = {7, 7, 7, 7, 7, 7};
  CHECK(v->GetPropertyBool(bag, 0x30, &i32) == S_OK && i32 == 1);
  CHECK(v->GetPropertyLong(bag, 0x10, &i32) == S_OK && i32 == -2);
  CHECK(v->GetPropertyULong(bag, 0x20, &u32) == S_OK && u32 == 0xFFFFFFFFu);
  CHECK(v->GetPropertyDouble(bag, 0x40, &d) == S_OK && d == -0.125);
  CHECK(v->GetPropertyGuid(bag, 0x50, &gOut) == S_OK && memcmp(&gOut, &g, 16) == 0);
  CHECK(v->GetPropertyString(bag, 0x60, &text) == S_OK);
  CHECK(text != NULL && wcscmp(text, L"h\u00e9llo") == 0 && countWord(text) == 5);
  freeCounted(text);
  CHECK(v->GetPropertyTimestamp(bag, 0x70, &tOut) == S_OK);
  CHECK(tOut.fraction == t.fraction && tOut.seconds == t.seconds);
  /* An all-zero timestamp reads back as a DateTime with every field at -1, while still returning
     S_OK. */
  CHECK(v->GetPropertyDateTime(bag, 0x71, &dt) == S_OK && dt.year == -1 && dt.second == -1);
  CHECK(v->GetPropertyDateTime(bag, 0x70, &dt) == S_OK && dt.year == 1999 && dt.month >= 1);
  /* A type mismatch also overwrites the output with -1 fields. Compare GetPropertyLong below,
     which leaves its output alone on a mismatch. */
  CHECK(v->GetPropertyDateTime(bag, 0x10, &dt) == E_MISMATCH && dt.year == -1 && dt.day == -1);
  /* Type codes seen through the boundary: 4 for a double, 7 for a timestamp. */
  CHECK(v->GetPropertyType(bag, 0x40, &i32) == S_OK && i32 == 4);
  CHECK(v->GetPropertyType(bag, 0x70, &i32) == S_OK && i32 == 7);

  /* Sentinel value, so the check can see that a mismatch leaves the output as it was. */
  i32 = 77;
  CHECK(v->GetPropertyLong(bag, 0x20, &i32) == E_MISMATCH && i32 == 77);
  /* A missing tag does write the output, zeroing it. It also reports E_NOT_FOUND rather than
     E_MISMATCH. */
  CHECK(v->GetPropertyBool(bag, 0x99, &i32) == E_NOT_FOUND && i32 == 0);
  /* A tag keeps the type it was first set with. Writing a long to the ULong tag 0x20 is refused. */
  CHECK(v->SetPropertyLong(bag, 0x20, 1) == E_MISMATCH);
  CHECK(v->EnumPropertyTags(bag, NULL) == E_POINTER);

  TagEnum* e = NULL;
  uint32_t tags[16];
  uint32_t fetched = 0;
  CHECK(v->EnumChangedTags(bag, &e) == S_OK && e != NULL);
  /* Eight tags were set (0x80 was refused). Asking for 16 returns the 8 with S_FALSE, in ascending
     order from 0x10 to 0x71. */
  CHECK(e->vtbl->Next(e, 16, tags, &fetched) == S_FALSE && fetched == 8);
  CHECK(tags[0] == 0x10 && tags[1] == 0x20 && tags[7] == 0x71);
  e->vtbl->Release(e);

  Bag* copy = NULL;
  CHECK(v->CloneBag(bag, &copy) == S_OK && copy != NULL && copy != bag);
  /* The copy has no changed tags to clear, so it answers S_FALSE. Compare S_OK on the source bag
     below, where changes exist. */
  CHECK(copy->vtbl->ClearChangedTags(copy) == S_FALSE);
  CHECK(copy->vtbl->GetPropertyDouble(copy, 0x40, &d) == S_OK && d == -0.125);
  CHECK(copy->vtbl->RemoveAllProperties(copy) == S_OK);
  /* An empty bag gives S_FALSE and a NULL enumerator, not an empty one. */
  CHECK(copy->vtbl->EnumPropertyTags(copy, &e) == S_FALSE && e == NULL);
  CHECK(copy->vtbl->Release(copy) == 0);

  CHECK(v->RemoveProperty(bag, 0x10) == S_OK);
  CHECK(v->ClearChangedTags(bag) == S_OK);
  CHECK(v->EnumChangedTags(bag, &e) == S_FALSE && e == NULL);
  CHECK(v->LockBag(bag) == S_OK);
  CHECK(v->UnlockBag(bag) == S_OK);
  /* A second unlock, without a lock to match it, fails. */
  CHECK(v->UnlockBag(bag) == E_FAIL);
  CHECK(v->Release(bag) == 0);
}

/* One enumerator is cloned mid-sequence and released before its clone, so the clone must carry its
   own copy of position and tags. */
static void driveTagEnum(void) {
  const uint32_t source[] = {5, 6, 7};
  TagEnum* e = (TagEnum*)abi_new_tag_enum(source, 3);
  const TagEnumVtbl* v = e->vtbl;
  uint32_t tags[4] = {0};
  uint32_t fetched = 9;
  void* same = NULL;
  CHECK(v->QueryInterface(e, &kTagEnum, &same) == S_OK && same == e);
  v->Release(e);
  CHECK(v->Next(e, 1, tags, NULL) == S_OK && tags[0] == 5);
  /* With fetched NULL, a count above 1 is refused. */
  CHECK(v->Next(e, 2, tags, NULL) == E_POINTER);
  TagEnum* clone = NULL;
  /* Cloned after 5 was read, so the clone resumes at 6. */
  CHECK(v->Clone(e, &clone) == S_OK && clone != NULL);
  /* Skipping past the end reports S_FALSE, and the next Next then finds nothing. */
  CHECK(v->Skip(e, 5) == S_FALSE);
  /* fetched was seeded with 9, so the check sees it reset to 0 when nothing is left. */
  CHECK(v->Next(e, 1, tags, &fetched) == S_FALSE && fetched == 0);
  CHECK(v->Reset(e) == S_OK);
  CHECK(v->Release(e) == 0);
  /* Asked for 4, the clone returns 6 and 7 with S_FALSE. The source enumerator's Skip, Reset and
     release did not touch it. */
  CHECK(clone->vtbl->Next(clone, 4, tags, &fetched) == S_FALSE && fetched == 2);
  CHECK(tags[0] == 6 && tags[1] == 7);
  CHECK(clone->vtbl->Release(clone) == 0);
}

static void driveNameEnum(void) {
  /* The empty name must still come back as a real buffer, with a count of 0. */
  const wchar_t* source[] = {L"can0", L"", L"valve-3"};
  NameEnum* e = (NameEnum*)abi_new_name_enum(source, 3);
  const NameEnumVtbl* v = e->vtbl;
  void* same = NULL;
  CHECK(v->QueryInterface(e, &kNameEnum, &same) == S_OK && same == e);
  v->Release(e);
  /* same still holds e from the first query, so this check sees a refused query overwrite it with
     NULL. */
  CHECK(v->QueryInterface(e, &kTagEnum, &same) == E_NOINTERFACE && same == NULL);
  wchar_t* names[3] = {NULL, NULL, NULL};
  uint32_t fetched = 0;
  /* Skip then Reset, so the Next below must start again from the first name. */
  CHECK(v->Skip(e, 1) == S_OK);
  CHECK(v->Reset(e) == S_OK);
  CHECK(v->Next(e, 3, names, &fetched) == S_OK && fetched == 3);
  CHECK(names[0] != NULL && wcscmp(names[0], L"can0") == 0 && countWord(names[0]) == 4);
  CHECK(names[1] != NULL && names[1][0] == 0 && countWord(names[1]) == 0);
  CHECK(names[2] != NULL && wcscmp(names[2], L"valve-3") == 0);
  for (int i = 0; i < 3; ++i) {
    freeCounted(names[i]);
  }
  NameEnum* clone = NULL;
  /* Cloned after all three names were read, so the clone starts at the end until it is Reset. */
  CHECK(v->Clone(e, &clone) == S_OK);
  CHECK(v->Release(e) == 0);
  CHECK(clone->vtbl->Next(clone, 1, names, NULL) == S_FALSE);
  CHECK(clone->vtbl->Reset(clone) == S_OK);
  CHECK(clone->vtbl->Next(clone, 1, names, NULL) == S_OK && wcscmp(names[0], L"can0") == 0);
  freeCounted(names[0]);
  CHECK(clone->vtbl->Release(clone) == 0);
}

/* Probes answer 1000 + the slot their declaration gives the operation. */
static void driveExpertSlots(void) {
  /* The probes are never released. The Release call below is checked only for its slot number. */
  Expert* x = (Expert*)abi_expert_probe();
  Firmware* f = (Firmware*)abi_firmware_probe();
  Diagnostic* d = (Diagnostic*)abi_diagnostic_probe();
  Collector* c = (Collector*)abi_collector_probe();
  Image* im = (Image*)abi_image_probe();
  /* The unknown slots count too: AddRef is slot 1 and Release is slot 2. */
  CHECK(x->vtbl->AddRef(x) == 1001 && x->vtbl->Release(x) == 1002);
  CHECK(x->vtbl->GetExpertId(x, NULL) == 1003);
  CHECK(x->vtbl->GetExpertDisplayName(x, NULL) == 1004);
  CHECK(x->vtbl->GetExpertVersion(x, NULL) == 1005);
  CHECK(x->vtbl->GetExpertName(x, NULL) == 1006);
  CHECK(x->vtbl->GetInitStatus(x, NULL) == 1007);
  CHECK(x->vtbl->Shutdown(x) == 1008);
  CHECK(x->vtbl->EnumerateItemProperties(x, c) == 1009);
  CHECK(x->vtbl->EnumItemNames(x, NULL) == 1010);
  CHECK(x->vtbl->GetItemProperties(x, L"can0", NULL) == 1011);
  CHECK(x->vtbl->ReservedExpertA(x, NULL) == 1012);
  CHECK(x->vtbl->ReservedExpertB(x, NULL) == 1013);
  CHECK(x->vtbl->RenameItem(x, L"a", L"b", -14) == 1014);
  CHECK(x->vtbl->ValidateItemChanges(x, L"a", NULL, NULL, NULL) == 1015);
  CHECK(x->vtbl->ApplyItemChanges(x, L"a", NULL, NULL) == 1016);
  /* Each interface numbers its own slots from 3, so these answers repeat the Expert values. */
  CHECK(f->vtbl->PrepareFirmwareUpdate(f, L"a", 0, 0, NULL) == 1003);
  CHECK(f->vtbl->StartFirmwareUpdate(f, 1, 2, 3, 4, im) == 1004);
  CHECK(f->vtbl->ResetFirmwareUpdate(f) == 1005);
  CHECK(f->vtbl->StartFirmwareUpdateWithoutImage(f) == 1006);
  CHECK(f->vtbl->GetFirmwareUpdateStatus(f, 0, NULL, NULL, NULL) == 1007);
  CHECK(d->vtbl->ReservedDiagnosticA(d, NULL) == 1003);
  CHECK(d->vtbl->RunSelfTest(d, L"a", 0, NULL) == 1004);
  CHECK(d->vtbl->ReservedDiagnosticB(d, NULL) == 1005);
  CHECK(c->vtbl->HostReservedA(c) == 1003);
  CHECK(c->vtbl->HostReservedB(c) == 1004);
  CHECK(c->vtbl->CollectItem(c, NULL) == 1005);
  CHECK(im->vtbl->GetSize(im, NULL) == 1003);
  CHECK(im->vtbl->GetData(im, NULL) == 1004);
}

int main(void) {
  /* Layout sizes the other side must match: 16, 6 times 4, and 8 plus 8 bytes. */
  CHECK(sizeof(Guid) == 16 && sizeof(DateTime) == 24 && sizeof(Timestamp) == 16);
  /* The counted strings hold 4-byte characters. On a platform with a 2-byte wchar_t, every string
     check here would misread the text. */
  CHECK(sizeof(wchar_t) == 4);
  driveBag();
  driveTagEnum();
  driveNameEnum();
  driveExpertSlots();
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  puts("binary contract holds");
  return 0;
}
