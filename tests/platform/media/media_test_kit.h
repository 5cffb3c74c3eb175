// Test kit for the media graph layer: fake filters made from a description
// that record every call and fail on request, a recording graph site, and a
// graph snapshot for assertions.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/described_filter.h"
#include "media/filter_registry.h"
#include "media/media.h"

namespace lumi::test {

// Every call of every fake and of the site, in order, as "Name:Method".
class CallLog {
 public:
  void Add(const std::string& entry);
  std::vector<std::string> Entries() const;
  // Only the entries whose method part is `method`, as "Name".
  std::vector<std::string> Of(const std::string& method) const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<std::string> entries_;
};

struct FakeFilterSpec {
  CLSID clsid = GUID_NULL;
  std::string name;  // log name and registered friendly name
  std::vector<PinDescription> pins;
  std::map<std::string, HRESULT> failures;  // method ("IMediaFilter::Run") -> result
  DWORD merit = MERIT_NORMAL;               // when registered
};

class FakeFilter final : public DescribedFilter {
 public:
  FakeFilter(IUnknown* outer, FakeFilterSpec spec, std::shared_ptr<CallLog> log);
  DECLARE_IUNKNOWN
  void Fail(const std::string& method, HRESULT hr);

 protected:
  HRESULT BeforeCall(const char* method) override;

 private:
  std::string name_;
  std::shared_ptr<CallLog> log_;
  std::mutex lock_;
  std::map<std::string, HRESULT> failures_;
};

// Makes a fake (one reference for the caller).
ComPtr<IBaseFilter> MakeFake(const FakeFilterSpec& spec, std::shared_ptr<CallLog> log);
// Registers a fake's class in process and in the filter registry (HKCR), so
// intelligent connect finds it by its input types.
void RegisterFake(const FakeFilterSpec& spec, std::shared_ptr<CallLog> log);
void UnregisterFake(const FakeFilterSpec& spec);

// Pin descriptions in one line.
MediaType Type(const GUID& major, const GUID& sub);
PinDescription InPin(const std::string& name, std::vector<MediaType> accepted);
PinDescription OutPin(const std::string& name, std::vector<MediaType> offered);

// A graph site that answers IAMGraphBuilderCallback and
// IAMFilterGraphCallback (and refuses IUnknown, as the engine's does),
// logging "Site:SelectedFilter <name>", "Site:CreatedFilter <name>",
// "Site:UnableToRender <pin>".
class RecordingSite final : public IAMGraphBuilderCallback, public IAMFilterGraphCallback {
 public:
  explicit RecordingSite(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT SelectedFilter(IMoniker* moniker) override;
  HRESULT CreatedFilter(IBaseFilter* filter) override;
  HRESULT UnableToRender(IPin* pin) override;

  std::vector<std::string> refused;  // friendly names SelectedFilter refuses
  HRESULT unable_to_render_result = S_FALSE;
  int iunknown_queries = 0;
  ULONG refs() const { return refs_; }

 private:
  std::shared_ptr<CallLog> log_;
  ULONG refs_ = 1;
};

// Filters in enumeration order, and every connection "Out.pin -> In.pin
// (subtype)" with filters by graph name.
struct GraphSnapshot {
  std::vector<std::string> filters;
  std::vector<std::string> connections;
  std::string ToString() const;
};
GraphSnapshot Snapshot(IUnknown* graph);

// The name of a subtype for snapshots ("MPEG2_VIDEO", ..., or its braced id).
std::string SubtypeName(const GUID& subtype);

ComPtr<IGraphBuilder> NewGraph();

}  // namespace lumi::test
