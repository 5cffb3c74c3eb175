// ComPtr reference counting, and CUnknown's counting, identity and
// aggregation rules.
#include <gtest/gtest.h>

#include "com/unknown.h"

namespace {

// {9E3C1A10-0000-4000-8000-000000000001}
LUMI_DEFINE_GUID(IID_IAlpha, 0x9E3C1A10, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
// {9E3C1A10-0000-4000-8000-000000000002}
LUMI_DEFINE_GUID(IID_IBeta, 0x9E3C1A10, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
// {9E3C1A10-0000-4000-8000-000000000003}
LUMI_DEFINE_GUID(IID_IOuterOnly, 0x9E3C1A10, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);

struct IAlpha : IUnknown {
  static constexpr const GUID& kIid = IID_IAlpha;
  virtual int Alpha() = 0;
};
struct IBeta : IUnknown {
  static constexpr const GUID& kIid = IID_IBeta;
  virtual int Beta() = 0;
};
// Adds no methods. Outer answers this interface and Inner does not, so a query for it shows which
// object replied.
struct IOuterOnly : IUnknown {
  static constexpr const GUID& kIid = IID_IOuterOnly;
};

// A plain IUnknown that counts and records its own end, for ComPtr.
class Counted final : public IAlpha {
 public:
  // The flag is written when the object dies, so it must outlive the object.
  explicit Counted(bool* destroyed) : destroyed_(destroyed) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IAlpha) {
      *out = static_cast<IAlpha*>(this);
      // The pointer handed out carries a reference of its own, which the caller has to release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    // The count is copied first because the member no longer exists after "delete this", yet it
    // still has to be returned.
    const ULONG left = --refs;
    if (left == 0) {
      *destroyed_ = true;
      delete this;
    }
    return left;
  }
  int Alpha() override { return 1; }
  ULONG refs = 1;  // the creator's reference

 private:
  bool* destroyed_;
};

// A CUnknown with two interfaces; can be aggregated.
class Inner final : public CUnknown, public IAlpha, public IBeta {
 public:
  // A null outer makes a stand-alone object that owns itself. Otherwise the IUnknown calls made
  // through IAlpha and IBeta go to the outer object.
  Inner(IUnknown* outer, bool* destroyed) : CUnknown("Inner", outer), destroyed_(destroyed) {}
  ~Inner() override { *destroyed_ = true; }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // The cast matters: IAlpha and IBeta are separate bases with separate vtables, and the caller
    // gets the address as a bare void pointer, so it must already point at the right base.
    if (out && iid == IID_IAlpha) return GetInterface(static_cast<IAlpha*>(this), out);
    if (out && iid == IID_IBeta) return GetInterface(static_cast<IBeta*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  int Alpha() override { return 10; }
  int Beta() override { return 20; }
  // Reads the object's own count by raising and lowering it, for example 5 to 6 and back to 5. At
  // least one reference must be held, or the release would delete the object. The non-delegating
  // pair is needed because the plain one would count on an outer object.
  ULONG Count() {
    NonDelegatingAddRef();
    return NonDelegatingRelease();
  }

 private:
  bool* destroyed_;
};

// Aggregates an Inner and hands out its IAlpha as its own.
class Outer final : public CUnknown, public IOuterOnly {
 public:
  // Passes on GetOwner() and not this, so that if Outer is itself aggregated, Inner delegates
  // straight to the outermost object. IID_IUnknown is the only interface an aggregated object may
  // be created with. The result goes out through a pointer because a constructor cannot return it.
  Outer(IUnknown* outer, bool* inner_destroyed, HRESULT* inner_result) : CUnknown("Outer", outer) {
    *inner_result = lumi::NewComObject<Inner>(GetOwner(), IID_IUnknown, inner_.OutVoid(), inner_destroyed);
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_IOuterOnly) return GetInterface(static_cast<IOuterOnly*>(this), out);
    // Forwards IAlpha alone. A query for IBeta falls through to CUnknown and fails although Inner
    // has that interface. The reference handed out counts on the outer object, since Inner's
    // IAlpha delegates.
    if (out && iid == IID_IAlpha) return inner_->QueryInterface(iid, out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  ULONG Count() {
    NonDelegatingAddRef();
    return NonDelegatingRelease();
  }
  // Borrowed: no reference is added, so the pointer is good only while this Outer lives.
  IUnknown* InnerFace() const { return inner_.Get(); }

 private:
  // This reference counts on Inner alone. Holding a delegating pointer such as IAlpha here would
  // count on Outer itself and keep it alive for good.
  lumi::ComPtr<IUnknown> inner_;  // the inner object's non-delegating IUnknown
};

TEST(ComPtrTest, CountsEveryOwnerAndReleasesOnEveryPath) {
  bool destroyed = false;
  // Born with one reference, the creator's, which no ComPtr owns in the first block. That keeps
  // the object readable after the block ends.
  auto* object = new Counted(&destroyed);
  {
    lumi::ComPtr<IAlpha> a(object);
    EXPECT_EQ(object->refs, 2u);
    lumi::ComPtr<IAlpha> copy(a);
    EXPECT_EQ(object->refs, 3u);
    // The move hands over the reference of copy, so the count stays at 3 and copy is left empty.
    lumi::ComPtr<IAlpha> moved(std::move(copy));
    EXPECT_EQ(object->refs, 3u);
    EXPECT_FALSE(copy);
    lumi::ComPtr<IAlpha> assigned;
    assigned = a;
    EXPECT_EQ(object->refs, 4u);
    assigned = assigned;  // self-assignment keeps the count
    EXPECT_EQ(object->refs, 4u);
    // Back to 3: the creator, a and moved.
    assigned = nullptr;
    EXPECT_EQ(object->refs, 3u);
    IAlpha* out = nullptr;
    ASSERT_EQ(a.CopyTo(&out), S_OK);
    EXPECT_EQ(object->refs, 4u);
    // CopyTo gave out a reference of its own, so it is released by hand and the count falls back
    // to 3.
    out->Release();
    EXPECT_EQ(a.CopyTo(nullptr), E_POINTER);

    lumi::ComPtr<IUnknown> unknown;
    ASSERT_EQ(a.As(unknown), S_OK);
    EXPECT_EQ(object->refs, 4u);
    lumi::ComPtr<IBeta> missing;
    // A failed query leaves the target empty and the count at 4.
    EXPECT_EQ(a.As(missing), E_NOINTERFACE);
    EXPECT_FALSE(missing);
    EXPECT_EQ(object->refs, 4u);
  }
  // The block's end released a, moved and unknown: 4 - 3 leaves the creator's reference.
  EXPECT_EQ(object->refs, 1u);
  EXPECT_FALSE(destroyed);

  // Attach takes the creator's reference over; the pointer's end drops it.
  {
    lumi::ComPtr<IAlpha> owner;
    owner.Attach(object);
    EXPECT_EQ(object->refs, 1u);
    // Detach gives the pointer up without releasing it. It is attached again below, or nothing
    // would drop the last reference.
    IAlpha* raw = owner.Detach();
    EXPECT_EQ(raw, object);
    EXPECT_FALSE(owner);
    owner.Attach(raw);
  }
  EXPECT_TRUE(destroyed);
}

TEST(ComPtrTest, OutSlotReleasesTheHeldPointerFirst) {
  bool first_gone = false, second_gone = false;
  lumi::ComPtr<IAlpha> p;
  p.Attach(new Counted(&first_gone));
  // The old object has to go before its slot is handed out, because whoever writes to the slot
  // overwrites the pointer without releasing it.
  IAlpha** slot = p.ReleaseAndGetAddressOf();
  EXPECT_TRUE(first_gone);
  EXPECT_EQ(*slot, nullptr);
  *slot = new Counted(&second_gone);
  // The pointer written through the slot was adopted with its initial count of 1, so a single
  // release destroys it.
  p.Reset();
  EXPECT_TRUE(second_gone);
}

TEST(CUnknownTest, CountsReferencesAndDeletesItselfAtZero) {
  // The counter covers every live CUnknown object, so the test compares with a starting value and
  // does not expect zero.
  const LONG before = CUnknown::ObjectCount();
  bool destroyed = false;
  IAlpha* alpha = nullptr;
  ASSERT_EQ(lumi::NewComObject<Inner>(nullptr, IID_IAlpha, reinterpret_cast<void**>(&alpha), &destroyed), S_OK);
  EXPECT_EQ(CUnknown::ObjectCount(), before + 1);
  // A result of 2 shows that NewComObject handed the object over with exactly one reference.
  EXPECT_EQ(alpha->AddRef(), 2u);
  EXPECT_EQ(alpha->Release(), 1u);
  EXPECT_EQ(alpha->Release(), 0u);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(CUnknown::ObjectCount(), before);

  // An interface the object lacks: nothing handed out, nothing left alive.
  destroyed = false;
  void* out = reinterpret_cast<void*>(1);
  // The destroyed flag turning true shows that an Inner was built before the query failed and was
  // then deleted, so the caller has nothing to free.
  EXPECT_EQ(lumi::NewComObject<Inner>(nullptr, IID_IOuterOnly, &out, &destroyed), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(CUnknown::ObjectCount(), before);
  EXPECT_EQ((lumi::NewComObject<Inner>(nullptr, IID_IAlpha, nullptr, &destroyed)), E_POINTER);
}

TEST(CUnknownTest, EveryInterfaceAnswersWithOneIdentity) {
  bool destroyed = false;
  lumi::ComPtr<IAlpha> alpha;
  ASSERT_EQ(lumi::NewComObject<Inner>(nullptr, IID_IAlpha, alpha.OutVoid(), &destroyed), S_OK);
  lumi::ComPtr<IBeta> beta;
  ASSERT_EQ(alpha.As(beta), S_OK);
  lumi::ComPtr<IUnknown> from_alpha, from_beta;
  ASSERT_EQ(alpha.As(from_alpha), S_OK);
  ASSERT_EQ(beta.As(from_beta), S_OK);
  // COM compares objects by their IUnknown pointers, so queries through different interfaces must
  // end at the same address.
  EXPECT_EQ(from_alpha.Get(), from_beta.Get());
  // The identity is the non-delegating face, and it leads back to the object.
  auto* inner = static_cast<Inner*>(alpha.Get());
  EXPECT_EQ(from_alpha.Get(), inner->NonDelegatingUnknown());
  EXPECT_EQ(inner->GetOwner(), inner->NonDelegatingUnknown());
  lumi::ComPtr<IAlpha> back;
  ASSERT_EQ(from_alpha.As(back), S_OK);
  EXPECT_EQ(back.Get(), alpha.Get());
  EXPECT_EQ(back->Alpha(), 10);
  // Five references: alpha, beta, from_alpha, from_beta, back.
  EXPECT_EQ(inner->Count(), 5u);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(alpha->QueryInterface(IID_IOuterOnly, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(alpha->QueryInterface(IID_IAlpha, nullptr), E_POINTER);
}

TEST(CUnknownTest, AggregatedObjectDelegatesToItsOuterObject) {
  const LONG before = CUnknown::ObjectCount();
  bool inner_destroyed = false;
  // Starts as a failure, so a later S_OK can only have come from Outer's constructor.
  HRESULT inner_result = E_FAIL;
  lumi::ComPtr<IOuterOnly> outer;
  ASSERT_EQ(lumi::NewComObject<Outer>(nullptr, IID_IOuterOnly, outer.OutVoid(), &inner_destroyed, &inner_result),
            S_OK);
  ASSERT_EQ(inner_result, S_OK);
  auto* outer_object = static_cast<Outer*>(outer.Get());
  // Two more objects: the Outer and the Inner it created.
  EXPECT_EQ(CUnknown::ObjectCount(), before + 2);

  // The inner interface, reached through the outer object.
  lumi::ComPtr<IAlpha> alpha;
  ASSERT_EQ(outer.As(alpha), S_OK);
  EXPECT_EQ(alpha->Alpha(), 10);
  // Its references count on the outer object...
  EXPECT_EQ(outer_object->Count(), 2u);
  // ...its IUnknown is the outer object's identity...
  lumi::ComPtr<IUnknown> identity, outer_identity;
  ASSERT_EQ(alpha.As(identity), S_OK);
  ASSERT_EQ(outer.As(outer_identity), S_OK);
  EXPECT_EQ(identity.Get(), outer_identity.Get());
  EXPECT_EQ(identity.Get(), outer_object->NonDelegatingUnknown());
  // ...and the outer object's interfaces are reachable from it.
  lumi::ComPtr<IOuterOnly> round_trip;
  ASSERT_EQ(alpha.As(round_trip), S_OK);
  EXPECT_EQ(round_trip.Get(), outer.Get());
  // IBeta is not exposed by the outer object, though the inner one has it.
  lumi::ComPtr<IBeta> beta;
  EXPECT_EQ(alpha.As(beta), E_NOINTERFACE);

  // The non-delegating face answers for the inner object alone.
  IUnknown* face = outer_object->InnerFace();
  void* self = nullptr;
  ASSERT_EQ(face->QueryInterface(IID_IUnknown, &self), S_OK);
  EXPECT_EQ(self, face);
  EXPECT_NE(self, outer_identity.Get());
  // Undoes the query above on Inner's own count, which goes from 1 to 2 and back to 1. Outer's
  // count is not touched.
  face->Release();
  void* beta_direct = nullptr;
  // The non-delegating face does answer IBeta, unlike a query through alpha, which goes to Outer
  // and is refused.
  ASSERT_EQ(face->QueryInterface(IID_IBeta, &beta_direct), S_OK);
  static_cast<IBeta*>(beta_direct)->Release();  // counted on the outer object

  alpha.Reset();
  identity.Reset();
  outer_identity.Reset();
  round_trip.Reset();
  // Four references on Outer are gone, but the one in outer still keeps it alive, and with it
  // Inner.
  EXPECT_FALSE(inner_destroyed);
  // Drops the last reference: Outer dies, its inner_ member releases Inner, and both leave the
  // object count.
  outer.Reset();
  EXPECT_TRUE(inner_destroyed);
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

TEST(CUnknownTest, AnOuterObjectMayOnlyAskForIUnknown) {
  bool destroyed = false;
  lumi::ComPtr<IOuterOnly> holder;
  HRESULT ignored = S_OK;
  ASSERT_EQ(lumi::NewComObject<Outer>(nullptr, IID_IOuterOnly, holder.OutVoid(), &destroyed, &ignored), S_OK);
  // Taken once holder's Outer and Inner exist, so the check at the end sees only what the refused
  // call might leave behind.
  const LONG before = CUnknown::ObjectCount();
  bool inner_destroyed = false;
  void* out = reinterpret_cast<void*>(1);
  // The outer object needs the non-delegating IUnknown to control the inner one's lifetime. An
  // IAlpha pointer would count on the outer object instead, so the request is refused.
  EXPECT_EQ(lumi::NewComObject<Inner>(holder.Get(), IID_IAlpha, &out, &inner_destroyed), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

}  // namespace
