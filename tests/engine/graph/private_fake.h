// Recording fake of the maker's private interfaces, built from the rows of
// graph/private_interfaces.h: every listed method records its number and
// arguments and answers S_OK unless a test gives it an answer; a slot the
// table does not list records its number and answers E_NOTIMPL.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "graph/private_interfaces.h"

namespace lumi::test {

struct PrivateCall {
  std::string method;           // "NavigatorRequest.13"
  std::vector<uint64_t> args;   // integers as passed, pointers as addresses, points as x | y << 32
};

// The interface's name in the table ("" for an id not in it).
const char* PrivateInterfaceName(const GUID& iid);

class PrivateFake final : public CUnknown {
 public:
  // Answers the table's interfaces in `iids`, or all of them when empty.
  PrivateFake(IUnknown* outer, std::vector<GUID> iids);
  ~PrivateFake() override;
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  std::vector<PrivateCall> Calls() const;

  // The answer of method M (called with the method's own arguments).
  template <typename M>
  void On(std::function<typename M::Type> answer) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_[{M::kIid, M::kNumber}] = std::make_shared<std::function<typename M::Type>>(std::move(answer));
  }

  // Used by the generated slots.
  template <typename M, typename... A>
  HRESULT Dispatch(A... args) {
    std::shared_ptr<void> answer;
    {
      std::lock_guard<std::mutex> hold(lock_);
      calls_.push_back({MethodName(M::kIid, M::kNumber), {Encode(args)...}});
      auto it = answers_.find({M::kIid, M::kNumber});
      if (it != answers_.end()) answer = it->second;
    }
    if (!answer) return S_OK;
    return (*std::static_pointer_cast<std::function<typename M::Type>>(answer))(args...);
  }
  HRESULT Unlisted(const GUID& iid, int number);

  // One face per interface: its slot table first, as a COM pointer needs.
  struct Face {
    void* const* slots;
    PrivateFake* self;
    GUID iid;
  };

 private:
  static std::string MethodName(const GUID& iid, int number);
  template <typename T>
  static uint64_t Encode(T value) {
    if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<uintptr_t>(value);
    } else if constexpr (std::is_class_v<T>) {  // a POINT: x low, y high
      return static_cast<uint32_t>(value.x) | static_cast<uint64_t>(static_cast<uint32_t>(value.y)) << 32;
    } else if constexpr (std::is_floating_point_v<T>) {  // whole numbers, sign kept
      return static_cast<uint64_t>(static_cast<int64_t>(value));
    } else {
      return static_cast<uint64_t>(value);
    }
  }

  std::vector<Face> faces_;
  mutable std::mutex lock_;
  std::vector<PrivateCall> calls_;
  std::map<std::pair<GUID, int>, std::shared_ptr<void>> answers_;
};

// Makes a fake answering `iids` (all of the table when empty); `fake` sees
// the object for recordings and answers. One reference in `out`.
HRESULT MakePrivateFake(std::vector<GUID> iids, ComPtr<IUnknown>& out, PrivateFake** fake);

}  // namespace lumi::test
