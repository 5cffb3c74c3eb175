/*
 * Makes COM objects at run time for interfaces known only as rows of ids, method numbers and
 * signatures. For each interface id a slot table laid out like a C++ virtual table is built once
 * and shared by all fakes. A fake holds one face per interface, whose first word points into that
 * table, and the face's address is the interface pointer. A call through it lands in a static
 * function, which finds the fake through the face, records the call there and gives the answer.
 * Identity and reference count are the owner's, so a fake can also be part of another object.
 */
#include "private_fake.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "types/format.h"

namespace lumi::test {
namespace {

using Face = PrivateFake::Face;

constexpr int kMaxSlots = 128;

HRESULT FaceQueryInterface(void* face, REFIID iid, void** out) {
  return static_cast<Face*>(face)->self->GetOwner()->QueryInterface(iid, out);
}
ULONG FaceAddRef(void* face) { return static_cast<Face*>(face)->self->GetOwner()->AddRef(); }
ULONG FaceRelease(void* face) { return static_cast<Face*>(face)->self->GetOwner()->Release(); }

// A slot is not told which number it was called by, so each number gets a function of its own with
// the number built in.
template <int N>
HRESULT UnlistedSlot(void* face) {
  auto* f = static_cast<Face*>(face);
  return f->self->Unlisted(f->iid, N);
}

template <size_t... N>
constexpr std::array<void*, sizeof...(N)> UnlistedSlots(std::index_sequence<N...>) {
  return {reinterpret_cast<void*>(&UnlistedSlot<static_cast<int>(N)>)...};
}

template <typename M, typename Signature = typename M::Type>
struct Slot;
template <typename M, typename... A>
struct Slot<M, HRESULT(A...)> {
  // The face arrives where a method expects its object, and the other parameters must match the
  // declared signature exactly, or the arguments would be read wrongly.
  static HRESULT Call(void* face, A... args) { return static_cast<Face*>(face)->self->Dispatch<M, A...>(args...); }
};

struct MethodRow {
  GUID iid;
  int number;
  void* slot;
};

const std::vector<MethodRow>& MethodRows() {
#define LUMI_PRIVATE_ROW(iface, number, method, ...) \
  {priv::iface::kIid, number, reinterpret_cast<void*>(&Slot<priv::iface::method>::Call)},
  static const std::vector<MethodRow> rows = {LUMI_PRIVATE_METHODS(LUMI_PRIVATE_ROW)};
#undef LUMI_PRIVATE_ROW
  return rows;
}

struct InterfaceRow {
  GUID iid;
  const char* name;
};

const std::vector<InterfaceRow>& InterfaceRows() {
#define LUMI_PRIVATE_ROW(iface, ...) {priv::iface::kIid, priv::iface::kName},
  static const std::vector<InterfaceRow> rows = {LUMI_PRIVATE_INTERFACES(LUMI_PRIVATE_ROW)};
#undef LUMI_PRIVATE_ROW
  return rows;
}

// The slot table of one interface: IUnknown's three, the listed methods,
// and a recording E_NOTIMPL slot for every number in between.
const std::vector<void*>& SlotTable(const GUID& iid) {
  static std::mutex lock;
  static std::map<GUID, std::vector<void*>> tables;
  // The lock covers look-up and building. The reference returned stays good after it is released,
  // because a std::map does not move its elements.
  std::lock_guard<std::mutex> hold(lock);
  auto it = tables.find(iid);
  if (it != tables.end()) return it->second;
  static const auto unlisted = UnlistedSlots(std::make_index_sequence<kMaxSlots>());
  // IUnknown's three are there even when no method is listed. With 13 as the highest listed number
  // the count is 14, for numbers 0 to 13.
  int count = 3;
  for (const auto& row : MethodRows())
    if (row.iid == iid) count = std::max(count, row.number + 1);
  // A table row beyond the unlisted slots would copy past them.
  if (count > kMaxSlots) std::abort();
  // The two words before the slots are what the C++ ABI keeps there (offset
  // to top, type info), so checked builds see an IUnknown.
  std::vector<void*> slots = {nullptr, const_cast<std::type_info*>(&typeid(IUnknown))};
  slots.insert(slots.end(), unlisted.begin(), unlisted.begin() + count);
  // Method number n sits at index 2 + n, after the two ABI words, so QueryInterface, number 0, is
  // at 2.
  slots[2] = reinterpret_cast<void*>(&FaceQueryInterface);
  slots[3] = reinterpret_cast<void*>(&FaceAddRef);
  slots[4] = reinterpret_cast<void*>(&FaceRelease);
  for (const auto& row : MethodRows())
    if (row.iid == iid) slots[2 + row.number] = row.slot;
  return tables.emplace(iid, std::move(slots)).first->second;
}

}  // namespace

const char* PrivateInterfaceName(const GUID& iid) {
  for (const auto& row : InterfaceRows())
    if (row.iid == iid) return row.name;
  return "";
}

PrivateFake::PrivateFake(IUnknown* outer, std::vector<GUID> iids) : CUnknown("PrivateFake", outer) {
  if (iids.empty())
    for (const auto& row : InterfaceRows()) iids.push_back(row.iid);
  // The addresses of the faces are handed out as interface pointers, so the vector must not grow
  // or move once the constructor is done. Ids that are not in the table get no face.
  faces_.reserve(iids.size());
  for (const auto& iid : iids)
    if (*PrivateInterfaceName(iid)) faces_.push_back({SlotTable(iid).data() + 2, this, iid});
}

PrivateFake::~PrivateFake() = default;

HRESULT PrivateFake::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  for (auto& face : faces_) {
    if (face.iid == iid) return GetInterface(reinterpret_cast<IUnknown*>(&face), out);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

std::vector<PrivateCall> PrivateFake::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

HRESULT PrivateFake::Unlisted(const GUID& iid, int number) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back({MethodName(iid, number), {}});
  return E_NOTIMPL;
}

std::string PrivateFake::MethodName(const GUID& iid, int number) {
  return std::string(PrivateInterfaceName(iid)) + "." + std::to_string(number);
}

HRESULT MakePrivateFake(std::vector<GUID> iids, ComPtr<IUnknown>& out, PrivateFake** fake) {
  auto* object = new PrivateFake(nullptr, std::move(iids));
  // A new object counts no references; this one keeps it alive through the query and is given back
  // below.
  object->NonDelegatingAddRef();
  const HRESULT hr = object->NonDelegatingQueryInterface(IID_IUnknown, out.OutVoid());
  if (fake) *fake = object;
  object->NonDelegatingRelease();
  return hr;
}

}  // namespace lumi::test
