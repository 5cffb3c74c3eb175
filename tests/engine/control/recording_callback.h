// The client's media-player callback for the host's tests: every call as
// one line ("PlayState 3", "Notify 3 80070002 0", "PlaybackEnd"), and the
// callback container that hands it out by its name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/mmapi.h"
#include "recording_player.h"

namespace wmptest {

// Turns client callbacks into text lines appended to `log`, so a test can compare a whole call
// sequence as one string. Notify reads its data according to the code, and Joined puts "|" between
// the lines. Container lends out a callback it does not own, so the callback must outlive the
// container.
class RecordingCallback final : public IQVWMPCallback {
 public:
  std::vector<std::string> log;
  HRESULT Reserved0() override { return S_OK; }
  HRESULT Notify(int32_t code, void* data, intptr_t) override {
    std::string line = "Notify " + std::to_string(code);
    if (code == 2) line += " " + std::to_string(*static_cast<int32_t*>(data));
    if (code == 3) {
      const auto* words = static_cast<int32_t*>(data);
      char text[40];
      // Code 3 needs data to point at two adjacent int32 values. The first is cast to unsigned for
      // the hex form: 0x80070002 and 0 give "Notify 3 80070002 0".
      std::snprintf(text, sizeof text, " %08X %d", static_cast<uint32_t>(words[0]), words[1]);
      line += text;
    }
    if (code >= 4 && data) line += " data";
    return log.push_back(line), S_OK;
  }
  HRESULT OnPlayStateChange(int32_t s) override { return log.push_back("PlayState " + std::to_string(s)), S_OK; }
  HRESULT OnOpenStateChange(int32_t s) override { return log.push_back("OpenState " + std::to_string(s)), S_OK; }
  HRESULT OnMediaError() override { return log.push_back("MediaError"), S_OK; }
  HRESULT OnPlaybackEnd() override { return log.push_back("PlaybackEnd"), S_OK; }
  std::string Joined() const {
    std::string text;
    for (const std::string& l : log) text += (text.empty() ? "" : "|") + l;
    return text;
  }
};

class Container final : public IMMAPICallbackContainer {
 public:
  explicit Container(IQVWMPCallback* callback) : callback_(callback) {}
  HRESULT GetCallback(BSTR name, void** out) override {
    // A refused name returns before *out is written, so the caller's old value stays there.
    if (Narrow(name) != "IQVWMPCallback") return E_NOINTERFACE;
    *out = callback_;
    return S_OK;
  }

 private:
  IQVWMPCallback* callback_;
};

}  // namespace wmptest
