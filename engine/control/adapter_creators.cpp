#include "control/adapter_creators.h"

#include "control/dvd_adapters.h"

namespace {

template <class Control, class Info>
void Set(EngineCreators& table, AdapterPairKind kind) {
  table.adapterPairs[static_cast<int>(kind)].create = &MakeAdapterPair<Control, Info>;
}

}  // namespace

void FillAdapterPairCreators(EngineCreators& table) {
  Set<CMediaControlType1, CMediaInfoType1>(table, AdapterPairKind::kType1);
}
