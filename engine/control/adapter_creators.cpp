/*
 * Fills the adapter-pair entries of the engine's creator table with function pointers, one
 * MakeAdapterPair instantiation per media type. No adapter is built here: that happens when a
 * stored creator is called with an engine.
 */
#include "control/adapter_creators.h"

#include "control/dvd_adapters.h"
#include "control/hd_adapters.h"
#include "control/navigator_adapters.h"
#include "control/player_adapters.h"
#include "control/seeking_adapters.h"

namespace {

template <class Control, class Info>
void Set(EngineCreators& table, AdapterPairKind kind) {
  // The kind's numeric value is the index, so it must lie within adapterPairs.
  table.adapterPairs[static_cast<int>(kind)].create = &MakeAdapterPair<Control, Info>;
}

}  // namespace

void FillAdapterPairCreators(EngineCreators& table) {
  // The compiler does not check that the kind fits the two classes, and a kind without a line here
  // keeps whatever creator its entry already held.
  Set<CMediaControlType1, CMediaInfoType1>(table, AdapterPairKind::kType1);
  Set<CMediaControlType2, CMediaInfoType2>(table, AdapterPairKind::kType2);
  Set<CMediaControlType3, CMediaInfoType3>(table, AdapterPairKind::kType3);
  Set<CMediaControlType3Alt, CMediaInfoType3Alt>(table, AdapterPairKind::kType3Alt);
  Set<CMediaControlType17, CMediaInfoType17>(table, AdapterPairKind::kType17);
  Set<CMediaControlType18, CMediaInfoType18>(table, AdapterPairKind::kType18);
  Set<CMediaControlType33, CMediaInfoType33>(table, AdapterPairKind::kType33);
  Set<CMediaControlType34, CMediaInfoType34>(table, AdapterPairKind::kType34);
  Set<CMediaControlType34Alt, CMediaInfoType34Alt>(table, AdapterPairKind::kType34Alt);
  Set<CMediaControlType49, CMediaInfoType49>(table, AdapterPairKind::kType49);
  Set<CMediaControlType50, CMediaInfoType50>(table, AdapterPairKind::kType50);
  Set<CMediaControlType51, CMediaInfoType51>(table, AdapterPairKind::kType51);
}
