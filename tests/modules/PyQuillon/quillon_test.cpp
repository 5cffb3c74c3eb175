/*
 * Pins the vtable slots of the interface's methods: COM callers reach a method by its slot, so
 * adding or removing a reserved entry would shift those after it.
 */
#include <gtest/gtest.h>

#include "PyQuillon/program_guide_data.h"
#include "vtable_slot.h"

TEST(ProgramGuideData, CalledSlotsKeepTheirNumbers) {
  EXPECT_EQ(VtableSlot(&IProgramGuideData::Reserved3), 3u);
  EXPECT_EQ(VtableSlot(&IProgramGuideData::Close), 8u);
  EXPECT_EQ(VtableSlot(&IProgramGuideData::GetProgramCount), 12u);
  EXPECT_EQ(VtableSlot(&IProgramGuideData::Reserved55), 55u);
  EXPECT_EQ(VtableSlot(&IProgramGuideData::Open), 56u);
  EXPECT_EQ(VtableSlot(&IProgramGuideData::Reserved70), 70u);
  EXPECT_EQ(VtableSlot(&IProgramGuideData::GetProgramInfo), 71u);
}
