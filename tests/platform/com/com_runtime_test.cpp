// Apartment balance, task memory, GUIDs and in-process class registrations.
#include <gtest/gtest.h>

#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include "com/com_runtime.h"
#include "platform/com/test_filter.h"

namespace {

// {2C7B9F60-1111-4A2B-8C3D-000000000001}
LUMI_DEFINE_GUID(CLSID_Local, 0x2C7B9F60, 0x1111, 0x4A2B, 0x8C, 0x3D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
// {2C7B9F60-1111-4A2B-8C3D-0000000000FF}
LUMI_DEFINE_GUID(CLSID_Nowhere, 0x2C7B9F60, 0x1111, 0x4A2B, 0x8C, 0x3D, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF);

// Holds one number, by which a test can tell which registration created the object. It passes the
// outer object on to CUnknown, so it can also be aggregated.
class ValueObject final : public CUnknown, public ITestValue {
 public:
  ValueObject(IUnknown* outer, int value) : CUnknown("Value", outer), value_(value) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // A null out slot is left to the base class, like every interface other than ITestValue.
    if (out && iid == IID_ITestValue) return GetInterface(static_cast<ITestValue*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  int Value() override { return value_; }

 private:
  int value_;
};

lumi::ClassCreator CreatorOf(int value) {
  // The value is captured by copy, because the creator is stored and runs long after this function
  // has returned.
  return [value](IUnknown* outer, REFIID iid, void** out) { return lumi::NewComObject<ValueObject>(outer, iid, out, value); };
}

// Registration for the length of one test.
struct ScopedClass {
  // The destructor unregisters by class id, so the class is also removed when a failed ASSERT
  // leaves the test early, or when a later registration has replaced this one.
  ScopedClass(REFCLSID clsid, lumi::ClassCreator creator) : id(clsid) { lumi::RegisterClassObject(clsid, std::move(creator)); }
  ~ScopedClass() { lumi::UnregisterClassObject(id); }
  GUID id;
};

int CreatedValue(REFCLSID clsid, DWORD context = CLSCTX_INPROC_SERVER) {
  lumi::ComPtr<ITestValue> object;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, context, IID_ITestValue, object.OutVoid());
  // -1 marks a failed creation, so the registered values must not be negative.
  return SUCCEEDED(hr) && object ? object->Value() : -1;
}

TEST(CoInitializeTest, BalancesPerThreadAndRefusesAnotherModel) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE is a success too and counts as an opening. After this line two openings are owed a
  // CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  // Another model is refused and owes no CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

  // Another thread has its own apartment.
  HRESULT other_first = E_FAIL, other_second = E_FAIL;
  // The results are stored and checked only after join, when the thread has finished writing them.
  std::thread([&] {
    other_first = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    other_second = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_EQ(other_first, S_OK);
  EXPECT_EQ(other_second, S_FALSE);

  CoUninitialize();
  // Of the two openings one has been closed, so the thread still has its first model and refuses
  // the other.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);  // one still open
  CoUninitialize();
  CoUninitialize();  // one too many: harmless
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // closed: any model again
  CoUninitialize();
  // The reserved argument must be null.
  EXPECT_EQ(CoInitialize(reinterpret_cast<void*>(1)), E_INVALIDARG);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);  // the refused call opened nothing
  CoUninitialize();
}

TEST(CoTaskMemTest, AllocatesUsableBlocksAndFreesNull) {
  void* empty = CoTaskMemAlloc(0);
  // A block of size 0 still has an address, so null can only mean failure. It is freed like any
  // other block.
  EXPECT_NE(empty, nullptr);
  auto* block = static_cast<unsigned char*>(CoTaskMemAlloc(64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) block[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(block[63], 63);
  CoTaskMemFree(block);
  CoTaskMemFree(empty);
  CoTaskMemFree(nullptr);
}

TEST(CoCreateGuidTest, GivesDistinctVersionFourGuids) {
  std::set<GUID> seen;
  for (int i = 0; i < 64; ++i) {
    GUID g = GUID_NULL;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The top four bits of Data3 hold the version: 0x4A2B >> 12 is 4.
    EXPECT_EQ(g.Data3 >> 12, 4);
    // The top two bits of this byte must be 10, the standard variant: 0x8C & 0xC0 gives 0x80.
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(ClassRegistrationTest, CreatesRegisteredClassesAndRefusesOthers) {
  {
    ScopedClass local(CLSID_Local, CreatorOf(7));
    EXPECT_EQ(CreatedValue(CLSID_Local), 7);
    // A registration answers whatever server context is asked for.
    EXPECT_EQ(CreatedValue(CLSID_Local, CLSCTX_LOCAL_SERVER), 7);
    // A later registration replaces the earlier one.
    lumi::RegisterClassObject(CLSID_Local, CreatorOf(8));
    EXPECT_EQ(CreatedValue(CLSID_Local), 8);

    // Interfaces the object lacks, and bad out slots.
    void* out = reinterpret_cast<void*>(1);
    // The slot holds a non-null value before the call, so the check below proves that a failure
    // clears it.
    EXPECT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_ALL, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_ALL, IID_ITestValue, nullptr), E_POINTER);
    EXPECT_EQ(CoGetClassObject(CLSID_Local, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr), E_POINTER);
  }
  // Unregistered, and never registered (no HKCR entry either).
  for (const GUID& clsid : {CLSID_Local, CLSID_Nowhere}) {
    void* out = reinterpret_cast<void*>(1);
    // CLSID_Local was unregistered at the end of the block above and must now fail in the same way
    // as an id that never existed.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITestValue, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
  }
}

TEST(ClassRegistrationTest, FactoryChecksAggregationAndKeepsCreatorFailures) {
  // Compared at the end of the test, this count shows that neither the failed creations nor the
  // aggregation left an object behind.
  const LONG before = CUnknown::ObjectCount();
  // A creator's exception must come back as a result code. bad_alloc becomes E_OUTOFMEMORY and
  // another exception E_FAIL, while a code that the creator returns itself is passed on unchanged.
  lumi::RegisterClassObject(CLSID_Local, [](IUnknown*, REFIID, void**) -> HRESULT { throw std::bad_alloc(); });
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_ALL, IID_ITestValue, &out), E_OUTOFMEMORY);
  lumi::RegisterClassObject(CLSID_Local, [](IUnknown*, REFIID, void**) -> HRESULT { throw std::runtime_error("x"); });
  EXPECT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_ALL, IID_ITestValue, &out), E_FAIL);
  lumi::RegisterClassObject(CLSID_Local, [](IUnknown*, REFIID, void**) { return CLASS_E_CLASSNOTAVAILABLE; });
  EXPECT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_ALL, IID_ITestValue, &out), CLASS_E_CLASSNOTAVAILABLE);

  // An outer object must ask for IUnknown; the creator is not even called.
  bool called = false;
  // The creator refers to a local variable, so the class has to be unregistered before this test
  // returns.
  lumi::RegisterClassObject(CLSID_Local, [&called](IUnknown* outer, REFIID iid, void** o) {
    called = true;
    return lumi::NewComObject<ValueObject>(outer, iid, o, 1);
  });
  lumi::ComPtr<ITestValue> outer;
  ASSERT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_ALL, IID_ITestValue, outer.OutVoid()), S_OK);
  // Creating the outer object ran the creator and set the flag, so it is cleared before the
  // refusal is tested.
  called = false;
  EXPECT_EQ(CoCreateInstance(CLSID_Local, outer.Get(), CLSCTX_ALL, IID_ITestValue, &out), CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(called);
  lumi::ComPtr<IUnknown> inner;
  EXPECT_EQ(CoCreateInstance(CLSID_Local, outer.Get(), CLSCTX_ALL, IID_IUnknown, inner.OutVoid()), S_OK);
  EXPECT_TRUE(called);
  // The inner object goes first, because it refers to the outer one without being owned by it
  // here.
  inner.Reset();
  outer.Reset();
  lumi::UnregisterClassObject(CLSID_Local);
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

TEST(ClassRegistrationTest, LockServerKeepsTheFactoryAlive) {
  ScopedClass local(CLSID_Local, CreatorOf(3));
  // The count is taken before the factory exists. The factory counts as one object itself, which
  // gives before + 1 below.
  const LONG before = CUnknown::ObjectCount();
  // A plain pointer is used because the test checks what Release returns and goes on using the
  // factory after giving up its own reference.
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_Local, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(CUnknown::ObjectCount(), before + 1);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  lumi::ComPtr<ITestValue> made;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestValue, made.OutVoid()), S_OK);
  EXPECT_EQ(made->Value(), 3);
  made.Reset();
  EXPECT_EQ(factory->Release(), 1u);  // the lock's reference
  EXPECT_EQ(CUnknown::ObjectCount(), before + 1);
  // This drops the last reference and destroys the factory, so the pointer is not used again until
  // it is fetched anew.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(CUnknown::ObjectCount(), before);
  // An unlock without a lock must not release what it does not own.
  ASSERT_EQ(CoGetClassObject(CLSID_Local, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), E_UNEXPECTED);
  // 0 shows that the caller's reference was still there and was the only one. Had the refused
  // unlock released it, the factory would have been gone before this call.
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

}  // namespace
