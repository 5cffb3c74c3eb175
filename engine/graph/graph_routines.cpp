/*
 * Brackets the building of a graph so that a failed attempt leaves nothing behind, and makes
 * builders that carry their own routines. The guard clears the builder on construction, Start
 * creates the graph and resets the state word, and Finish stores the source kind there and calls
 * Keep. If the guard is still armed when it goes out of scope, the builder is cleared again, so
 * Finish belongs last, after every step that can fail.
 */
#include "graph/graph_routines.h"

#include <stdexcept>

#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/build_scope.h"
#include "graph/builder_helpers.h"
#include "graph/graph_external_steps.h"
#include "paths/paths.h"

GraphBuildGuard::GraphBuildGuard(TQVGraphBuilder* builder) : builder_(builder) {
  if (!builder) throw std::invalid_argument("GraphBuildGuard needs a builder");
  builder_->ReleaseExtras();
}

GraphBuildGuard::~GraphBuildGuard() {
  if (armed_) builder_->ReleaseExtras();
}

HRESULT GraphBuildGuard::Start(bool withSite) {
  const HRESULT hr = CreateFilterGraph(builder_);
  if (FAILED(hr)) {
    builder_->ReleaseExtras();
    return PassHResult(hr);
  }
  builder_->stateWord = 0;
  if (withSite) {
    lumi::ComPtr<IObjectWithSite> site;
    if (SUCCEEDED(builder_->graphBuilder->QueryInterface(IID_IObjectWithSite, site.OutVoid())) && site)
      site->SetSite(static_cast<IAMGraphBuilderCallback*>(&builder_->callback));
  }
  return S_OK;
}

HRESULT GraphBuildGuard::Finish() {
  builder_->stateWord = builder_->GetSourceFilterKind();
  Keep();
  return 0;
}

namespace {

// A builder that carries its routines.
class RoutinedBuilder final : public TQVGraphBuilder {
 public:
  explicit RoutinedBuilder(GraphEngine* engine) : TQVGraphBuilder(engine), own_(this) { routines = &own_; }
  // The pointer is cleared before own_ is destroyed, so the base destructor, which runs later,
  // cannot reach a dead object through it.
  ~RoutinedBuilder() override { routines = nullptr; }

 private:
  GraphRoutines own_;
};

}  // namespace

TQVGraphBuilder* MakeBuilderWithRoutines(GraphEngine* engine) { return new RoutinedBuilder(engine); }

GraphRoutines::GraphRoutines(TQVGraphBuilder* builder) : b(*builder) {
  ExternalGraphSteps().shouldForceEvr = &ShouldForceEvr;
}

uint32_t WindowsMajorVersion() { return lumi::CurrentOsIdentity().major; }

int32_t GraphRoutines::StreamsForAcceleration() { return GetUIUseHVA() ? 2 : 1; }

void GraphRoutines::AddAudioDecodersInSettingOrder() {
  const bool systemFirst = GetDXSetting("DX_DefaultMSAudec", 0) != 0;
  const CLSID& first = systemFirst ? CLSID_SystemAudioDecoder : CLSID_QVAUD;
  const CLSID& second = systemFirst ? CLSID_QVAUD : CLSID_SystemAudioDecoder;
  // The second decoder is tried only when the first cannot be added, so one at most joins the
  // graph here.
  if (FAILED(AddUnnamed(first))) AddUnnamed(second);
}
