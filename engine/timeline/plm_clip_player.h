// CPLMClipPlayer: plays one audio or video clip of the timeline. A primary
// clip (TYPE 1) is the disc title the engine plays, steered through the
// navigator's request interface; a substitute audio clip (TYPE 3) is a file
// the mixer in the engine's graph plays over the disc's audio; a
// substitute audio-video clip (TYPE 2) and a background audio clip (TYPE 4)
// play in a media graph of their own, made at construction by a plain
// render of the source (none when it does not render).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/unknown.h"
#include "media/control_interfaces.h"
#include "media/filter_interfaces.h"
#include "timeline/plm_player_records.h"
#include "timeline/plm_timecode.h"
#include "types/hresult.h"

class CMMAPI;

struct PLMEnvelopePoint {
  float position;  // fraction of the clip's duration
  float gain;
};

struct PLMClipPlayerParams {
  int32_t type = 0;
  int32_t track = 0;
  int64_t clip_id = 0;
  std::u16string source_path;
  PLMTimecode start = 0;
  PLMTimecode stop = 0;
  int32_t main_flag = 0;
  int32_t loop_flag = 0;
  double volume = 1.0;
  int32_t fade_in = 0;
  int32_t fade_out = 0;
  int32_t delay = 0;
  int32_t stop_delay = 0;
};

class CPLMClipPlayer {
 public:
  static constexpr double kFadeRatio = 0.2;

  CPLMClipPlayer(CMMAPI* engine, const PLMClipPlayerParams& params);
  virtual ~CPLMClipPlayer();
  CPLMClipPlayer(const CPLMClipPlayer&) = delete;
  CPLMClipPlayer& operator=(const CPLMClipPlayer&) = delete;

  void BuildFadeEnvelope(double ratio);
  void ApplyEnvelope(int64_t position);
  bool Run(const PLMTimecode* start, const double* gain);
  bool Pause();
  bool Stop();
  // 0 stopped, 1 paused, 2 running.
  int32_t GetState();
  // The source's time code; false when the source cannot tell.
  bool GetPosition(PLMTimecode* out);
  bool SetStart(int32_t title, PLMTimecode start, const std::vector<PLMSegment>* list);

  int32_t type() const { return type_; }
  int32_t track() const { return track_; }
  int64_t clip_id() const { return clip_id_; }
  PLMTimecode start_time() const { return start_time_; }
  PLMTimecode stop_time() const { return stop_time_; }
  void SetTimes(PLMTimecode start, PLMTimecode stop) {
    start_time_ = start;
    stop_time_ = stop;
  }
  void SetDelay(int32_t delay) { delay_ = delay; }
  int32_t fade_in() const { return fade_in_; }
  int32_t fade_out() const { return fade_out_; }
  double volume() const { return volume_; }
  bool fading() const { return fading_ != 0; }
  // Replaces the levels' inputs and rebuilds the envelope.
  void SetAudioLevels(int32_t fade_in, int32_t fade_out, double volume);
  const std::vector<PLMEnvelopePoint>& envelope() const { return envelope_; }
  bool HasGraph() const { return static_cast<bool>(graph_); }
  IGraphBuilder* graph() const { return graph_.Get(); }

 private:
  bool HasOwnGraph() const { return type_ == 2 || type_ == 4; }
  void MakeOwnGraph();

  CMMAPI* engine_;
  int32_t track_;
  int64_t clip_id_;
  int32_t type_;
  int32_t title_ = 0;
  PLMTimecode start_time_;
  PLMTimecode stop_time_;
  int32_t main_flag_;
  int32_t loop_flag_;
  double volume_;
  int32_t fade_in_;
  int32_t fade_out_;
  int32_t delay_;
  int32_t stop_delay_;
  PLMTimecode start_ = 0;
  int32_t fading_ = 0;
  std::vector<PLMEnvelopePoint> envelope_;
  std::u16string source_path_;
  lumi::ComPtr<IGraphBuilder> graph_;
};
