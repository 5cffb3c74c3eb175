/*
 * Pins the vtable positions of the mixer interface, because a virtual call finds its method by
 * slot number and not by name. VtableSlot gives the slot under this ABI, MixerSlot converts it to
 * the mixer's numbering, and a table lists the numbers expected.
 */
#include <gtest/gtest.h>

#include "PyMixolv/qvau_mixer_api.h"
#include "vtable_slot.h"

// The mixer's slot numbers count the destructor once; this ABI gives it two
// entries (complete and deleting), so every later slot sits one further on.
size_t MixerSlot(size_t abi_slot) { return abi_slot - 1; }

TEST(QVAuMixerAPI, UsedSlotsKeepTheirNumbers) {
  const struct {
    size_t abi_slot;
    size_t mixer_slot;
  } cases[] = {
      {VtableSlot(&CQVAuMixerAPI::Reserved1), 1},
      {VtableSlot(&CQVAuMixerAPI::SetPlayVolumeCallback), 3},
      {VtableSlot(&CQVAuMixerAPI::ClearPlayVolumeCallback), 4},
      {VtableSlot(&CQVAuMixerAPI::SetPlayMuteCallback), 5},
      {VtableSlot(&CQVAuMixerAPI::ClearPlayMuteCallback), 6},
      {VtableSlot(&CQVAuMixerAPI::SetRecVolumeCallback), 7},
      {VtableSlot(&CQVAuMixerAPI::ClearRecVolumeCallback), 8},
      {VtableSlot(&CQVAuMixerAPI::SetRecLineCallback), 9},
      {VtableSlot(&CQVAuMixerAPI::ClearRecLineCallback), 10},
      {VtableSlot(&CQVAuMixerAPI::StartNotification), 13},
      {VtableSlot(&CQVAuMixerAPI::SetVolume), 15},
      {VtableSlot(&CQVAuMixerAPI::GetVolume), 16},
      {VtableSlot(&CQVAuMixerAPI::SetVolumeEx), 17},
      {VtableSlot(&CQVAuMixerAPI::SetMute), 19},
      {VtableSlot(&CQVAuMixerAPI::GetMute), 20},
      {VtableSlot(&CQVAuMixerAPI::SetMuteEx), 21},
      {VtableSlot(&CQVAuMixerAPI::Reserved36), 36},
  };
  // Reserved1 is at ABI slot 2 and becomes 1; Reserved36 is at 37 and becomes 36. A method added
  // or removed between them would shift the later rows.
  for (const auto& c : cases) EXPECT_EQ(MixerSlot(c.abi_slot), c.mixer_slot);
}
