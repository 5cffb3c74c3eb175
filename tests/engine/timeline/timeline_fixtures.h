// Shared pieces of the timeline tests: a recording sink and clip makers.
#pragma once

#include <string>
#include <vector>

#include "timeline/plm_engine.h"
#include "types/text.h"

namespace plm_test {

// Time code from its fields (ticks at 30 per second in the frames).
inline PLMTimecode TC(int h, int m, int s, int f) { return MakeTimecode(h, m, s, f); }

inline std::u16string U(const std::string& text) { return lumi::Utf8ToUtf16(text); }

// Records every call as text; answers `answer` to everything.
class RecordingSink : public IPLMEventSink {
 public:
  int32_t OnTimelineStart() override { return Log("start"); }
  int32_t OnTimelineStop() override { return Log("end"); }
  int32_t OnClipPrepare(int32_t track, int64_t id) override {
    return Log("prepare " + Clip(track, id));
  }
  int32_t OnClipStart(int32_t track, int64_t id, const PLMTimecode* offset, int32_t delay) override {
    std::string text = "play " + Clip(track, id);
    // A null offset leaves out the time part, so the text itself shows which form was passed:
    // "play 1:7" against "play 1:7 @00:00:05:00 +40ms".
    if (offset) {
      char buffer[48];
      std::snprintf(buffer, sizeof buffer, " @%02u:%02u:%02u:%02u +%dms", TimecodeHours(*offset),
                    TimecodeMinutes(*offset), TimecodeSeconds(*offset), TimecodeFrames(*offset), delay);
      text += buffer;
    }
    return Log(text);
  }
  int32_t OnClipStop(int32_t track, int64_t id, int32_t release) override {
    return Log(std::string(release ? "release " : "stop ") + Clip(track, id));
  }

  // Swapping with an empty vector clears the record, so each call returns just what was logged
  // since the one before it.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  std::vector<std::string> calls;
  // Read at the moment of each call, so a test can change it between two events.
  int32_t answer = 1;

 private:
  static std::string Clip(int32_t track, int64_t id) { return std::to_string(track) + ":" + std::to_string(id); }
  int32_t Log(const std::string& text) {
    calls.push_back(text);
    return answer;
  }
};

// The value initialisation zeroes the fields that are not set here; the name is cut to the field
// by its capacity constant.
inline PLMTrackInfo Track(int32_t type, const char* name) {
  PLMTrackInfo info = {};
  info.type = type;
  lumi::CopyToField(info.name, kPLMTrackNameChars, U(name));
  return info;
}

inline CPLMClipInfo Clip(int32_t type, PLMTimecode start, PLMTimecode stop, const char* name = "clip") {
  CPLMClipInfo clip;
  // Reset runs before the other assignments, so nothing it sets can overwrite the name, start or
  // stop given by the caller.
  clip.Reset(type);
  clip.SetName(U(name));
  clip.start = start;
  clip.stop = stop;
  return clip;
}

// Gives null when creation fails, so a test has to check the pointer before it uses the engine.
inline std::unique_ptr<CPLMEngine> NewEngine() {
  std::unique_ptr<CPLMEngine> engine;
  if (FAILED(CPLMEngine::Create(&engine))) return nullptr;
  return engine;
}

}  // namespace plm_test
