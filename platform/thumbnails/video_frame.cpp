// A frame of a video, on libavformat, libavcodec and libswscale.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "thumbnails/thumbnails.h"

namespace lumi::thumbnails {

namespace {

// These deleters let unique_ptr release the library's objects on each return path. Where the free
// function wants a pointer's address, it gets that of the deleter's own parameter.
struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleCloser {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Decodes until a frame at or after `target` (in the stream's time base),
// or the first frame when target is negative.
bool DecodeFrameAt(AVFormatContext* format, AVCodecContext* codec, int stream, int64_t target, AVFrame* frame) {
  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  if (!packet) return false;
  bool draining = false;
  bool have = false;
  for (;;) {
    // Frames are taken out before more input goes in, since one packet may yield several frames or
    // none. Input is read only after the decoder answers EAGAIN.
    const int received = avcodec_receive_frame(codec, frame);
    if (received == 0) {
      have = true;
      const int64_t pts = frame->best_effort_timestamp;
      // A frame without a timestamp cannot be compared with the target, so it is accepted.
      if (target < 0 || pts == AV_NOPTS_VALUE || pts >= target) return true;
      av_frame_unref(frame);
      continue;
    }
    if (received == AVERROR_EOF) return have;
    if (received != AVERROR(EAGAIN)) return false;
    // Once draining, no more input can follow, so another EAGAIN ends the loop instead of
    // repeating forever.
    if (draining) return false;
    const int read = av_read_frame(format, packet.get());
    // The end of the file and a read error are handled alike: the null packet makes the decoder
    // give out the frames it still holds back.
    if (read < 0) {
      draining = true;
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    if (packet->stream_index == stream) avcodec_send_packet(codec, packet.get());
    // Packets of other streams are dropped here too; each one read holds a reference that must be
    // released before the next read.
    av_packet_unref(packet.get());
  }
}

}  // namespace

// The height test works on the result of the width test, so both may apply. 1920 x 1080 becomes
// 181 x 101. 1080 x 1920 first becomes 181 x 321, then 76 x 136.
bool FitInto(int64_t maxWidth, int64_t maxHeight, int64_t* width, int64_t* height) {
  bool applied = false;
  // The height is computed first because it needs the old width.
  if (maxWidth < *width) {
    *height = static_cast<int64_t>(static_cast<long double>(maxWidth) * *height / *width);
    *width = maxWidth;
    applied = true;
  }
  if (maxHeight < *height) {
    *width = static_cast<int64_t>(static_cast<long double>(*width) * maxHeight / *height);
    *height = maxHeight;
    applied = true;
  }
  return applied;
}

std::unique_ptr<Gdiplus::Bitmap> ExtractVideoFrame(const std::string& nativePath) {
  AVFormatContext* opened = nullptr;
  // On failure the library frees the context itself, so ownership starts only after success.
  if (avformat_open_input(&opened, nativePath.c_str(), nullptr, nullptr) != 0) return nullptr;
  std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return nullptr;
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream < 0 || decoder == nullptr) return nullptr;
  AVStream* video = format->streams[stream];
  std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), video->codecpar) < 0 ||
      avcodec_open2(codec.get(), decoder, nullptr) < 0)
    return nullptr;

  // A tenth into the video; the first frame under a second or without a
  // duration.
  int64_t target = -1;
  // The duration counts microseconds. For 50 seconds starting at 0, `at` is 5000000, and a time
  // base of 1/90000 makes the target 450000.
  if (format->duration != AV_NOPTS_VALUE && format->duration >= AV_TIME_BASE) {
    const int64_t start = format->start_time == AV_NOPTS_VALUE ? 0 : format->start_time;
    const int64_t at = start + format->duration / 10;
    target = av_rescale_q(at, AVRational{1, AV_TIME_BASE}, video->time_base);
    // Seeking backward lands on a keyframe at or before the target, from which DecodeFrameAt
    // decodes forward. If that fails, it tries the start of the file.
    if (av_seek_frame(format.get(), stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
      av_seek_frame(format.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
    }
    // After a seek, the decoder must forget data from the old position.
    avcodec_flush_buffers(codec.get());
  }
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  if (!frame || !DecodeFrameAt(format.get(), codec.get(), stream, target, frame.get())) return nullptr;
  if (frame->width <= 0 || frame->height <= 0) return nullptr;

  // Display size: the sample aspect widens or narrows the width.
  const AVRational aspect = av_guess_sample_aspect_ratio(format.get(), video, frame.get());
  int64_t width = frame->width;
  int64_t height = frame->height;
  // 720 x 576 with a 64:45 sample aspect becomes 1024 wide. An unknown aspect has a zero numerator
  // and leaves the width alone.
  if (aspect.num > 0 && aspect.den > 0) width = av_rescale(width, aspect.num, aspect.den);
  FitInto(kThumbnailWidth, kThumbnailHeight, &width, &height);
  // Truncation can reach zero: 4000 x 10 would get a height of 0.
  if (width <= 0 || height <= 0) return nullptr;

  // One pass converts the pixel format and scales from the coded size to the fitted display size,
  // which also applies the aspect.
  std::unique_ptr<SwsContext, ScaleCloser> scale(
      sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), static_cast<int>(width),
                     static_cast<int>(height), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scale) return nullptr;
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(width), static_cast<INT>(height));
  uint8_t* planes[4] = {bitmap->MutablePixels(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(bitmap->Stride()), 0, 0, 0};
  if (planes[0] == nullptr) return nullptr;
  if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) return nullptr;
  return bitmap;
}

}  // namespace lumi::thumbnails
