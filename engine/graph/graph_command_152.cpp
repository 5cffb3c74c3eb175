// Command 152: the disc sources' chapter times and disc information. Each
// sub-command reads its record in 8-byte slots (the layout of
// graph_records.h's command-152 table).
#include <cstring>

#include "com/com_runtime.h"
#include "graph/command_helpers.h"
#include "graph/graph_builder.h"
#include "graph/private_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;
using namespace graph_commands;

namespace {

// Request 50's reply: the frame rate, the entry count and the durations.
constexpr uint32_t kChapterReplySize = 1580;
constexpr uint32_t kChapterReplyHeader = 8;
constexpr uint32_t kMaxChapterDurations = (kChapterReplySize - kChapterReplyHeader) / 4;  // 393

}  // namespace

// Asks the navigator for a title's chapter durations and turns them into cumulative start times.
// The new table is built aside and moved in at the end, so each failure return keeps the old one.
HRESULT TGraphUtility::RebuildChapterTable(uint32_t title, uint16_t value) {
  // Request layout: title in bytes 0 to 3, value in bytes 4 and 5, the last two zero.
  uint8_t input[8] = {};
  std::memcpy(input, &title, 4);
  std::memcpy(input + 4, &value, 2);
  std::vector<uint8_t> reply(kChapterReplySize, 0);
  ComPtr<IUnknown> nav;
  HRESULT hr = builder->QueryNavigatorRequest(false, nav);
  if (FAILED(hr) || !nav) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  hr = CallPrivate<priv::NavigatorRequest::Request>(nav.Get(), 50u, static_cast<void*>(input), 8u,
                                                    static_cast<void*>(reply.data()), kChapterReplySize,
                                                    static_cast<uint32_t*>(nullptr));
  if (FAILED(hr)) return hr;
  // The rate is a 32-bit word at offset 0, the count a 16-bit word at offset 4; durations start at
  // offset 8, four bytes each.
  const uint32_t rate = Read32(reply.data(), 0);
  uint16_t count = 0;
  std::memcpy(&count, reply.data() + 4, 2);
  // A count the reply cannot hold, or durations without a frame rate to
  // carry frames by, leave the table as it was.
  if (count > kMaxChapterDurations || (count > 0 && rate == 0)) return E_FAIL;
  std::vector<ChapterTime> table;
  // The first chapter starts at zero, so the table ends up with count + 1 entries, the last being
  // the end of the final chapter.
  table.push_back(ChapterTime{});
  uint32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* d = reply.data() + kChapterReplyHeader + i * 4;
    hours += d[0];
    minutes += d[1];
    seconds += d[2];
    frames += d[3];
    // Carries run from frames upwards, so that each one feeds the next. At rate 25, a total of
    // 0:00:50:20 plus 0:01:15:10 gives 30 frames and 65 seconds, which settles to 0:02:06:05.
    if (frames >= rate) {
      seconds += frames / rate;
      frames %= rate;
    }
    if (seconds >= 60) {
      minutes += seconds / 60;
      seconds %= 60;
    }
    if (minutes >= 60) {
      hours += minutes / 60;
      minutes %= 60;
    }
    table.push_back(ChapterTime{static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes), static_cast<uint8_t>(seconds),
                                static_cast<uint8_t>(frames)});
  }
  chapterTimeTable = std::move(table);
  return S_OK;
}

// Sub-command 1 depends on the current media type: 50 and 51 pass the record to the source's own
// interface, and 1 answers from the chapter table.
HRESULT TGraphUtility::RunGraphCommand(int32_t type, void* record) {
  if (type < 1 || type > 4) return E_NOTIMPL;
  if (!record) return E_POINTER;
  switch (type) {
    case 1: {
      const int32_t mediaType = MediaTypeOf(builder);
      if (mediaType == 50) {
        ComPtr<IUnknown> info;
        const HRESULT hr = GraphPrivate(builder, priv::PlayerInfo::kIid, info);
        if (FAILED(hr)) return hr;
        return CallPrivate<priv::PlayerInfo::Query>(info.Get(), 23u, SlotValue(record, 0), SlotValue(record, 1));
      }
      if (mediaType == 51) {
        ComPtr<IUnknown> nav;
        const HRESULT hr = GraphPrivate(builder, priv::HdDvdNavigator::kIid, nav);
        if (FAILED(hr)) return hr;
        // Slot 0 is the 8-byte request and the 4-byte reply lands at the start of slot 1.
        auto* slots = static_cast<uint8_t*>(record);
        return CallPrivate<priv::HdDvdNavigator::Request>(nav.Get(), 4107u, static_cast<void*>(slots), 8u,
                                                          static_cast<void*>(slots + 8), 4u, static_cast<uint32_t*>(nullptr));
      }
      if (mediaType != 1) return E_NOTIMPL;
      // With slot 0 zero, the lookup uses the table left by an earlier rebuild.
      if (SlotWord(record, 0) != 0) {
        const HRESULT hr = RebuildChapterTable(SlotWord(record, 1), static_cast<uint16_t>(SlotWord(record, 2)));
        if (FAILED(hr)) return hr;
      }
      const uint32_t index = SlotWord(record, 3);  // 1-based; entry 1 is the start
      if (index == 0 || index > chapterTimeTable.size()) return E_FAIL;
      // The chapter time goes to slot 4, byte 32 of the record.
      std::memcpy(static_cast<uint8_t*>(record) + 4 * 8, &chapterTimeTable[index - 1], sizeof(ChapterTime));
      return S_OK;
    }
    case 2: {
      auto* routines = builder->routines;
      if (!routines) return E_NOTIMPL;
      const auto* path = static_cast<const char16_t*>(mmapi_block::Pointer(record, 0));
      // The routine frees its path argument, so it gets a copy and the caller keeps the original.
      // SysStringLen reads the length prefix, so the slot must hold a real BSTR; null becomes an
      // empty string.
      BSTR copy = path ? SysAllocStringLen(path, SysStringLen(const_cast<BSTR>(path))) : SysAllocString(u"");
      if (!copy) return E_OUTOFMEMORY;
      // Slot 3 is the high half and slot 2 the low half: 1 and 5 make 0x100000005.
      const uint64_t kind = static_cast<uint64_t>(SlotWord(record, 3)) << 32 | SlotWord(record, 2);
      return routines->GetDiscInfoForKind(copy, static_cast<uint64_t*>(mmapi_block::Pointer(record, 1)), kind);
    }
    case 3:
      return PlayerRequest13B(mmapi_block::Pointer(record, 0), mmapi_block::Pointer(record, 1), 0);
    default: {  // 4
      // Here the kinds fill one whole slot, unlike the two halves in sub-command 2.
      int64_t kinds = 0;
      std::memcpy(&kinds, static_cast<uint8_t*>(record) + 8, 8);
      return builder->PlayerRequest60(SlotWord(record, 0), kinds, static_cast<uint64_t*>(mmapi_block::Pointer(record, 2)));
    }
  }
}
