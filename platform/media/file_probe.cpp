/*
 * Turns libavformat's view of a media file into the container subtype, duration and per-stream
 * media types that the media layer uses. ProbeMediaFile opens the input and matches the demuxer's
 * name against a fixed list. It then passes each video or audio stream through a codec-to-subtype
 * table and a builder for its format block. A "mpeg" input is first split into MPEG-1 or MPEG-2 by
 * its pack header, because the demuxer name is the same for both and the choice decides the
 * container and the audio subtype. No state is kept between calls except libav's global log level.
 */
#include "media/file_probe.h"

#include <algorithm>
#include <cstring>

#include "types/text.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace lumi {
namespace {

// Builds the GUID that stands for a four-character code: the code goes into Data1 and the rest is
// the fixed media subtype base. The code is little-endian, so 'WMV2' is 0x32564D57: 0x57 'W' is
// the lowest byte and 0x32 '2' the highest.
constexpr GUID FourCC(uint32_t code) {
  return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// An MPEG program stream's pack header tells MPEG-1 ('0010' marker) from
// MPEG-2 ('01' marker). The file's first 4 KB are read through the input
// the demuxer has open (the file is not opened again), which is then put
// back where it was; a URL is not read and counts as MPEG-2.
bool IsMpeg2Pack(const std::string& path, AVIOContext* input) {
  if (path.find("://") != std::string::npos || !input) return true;
  unsigned char buf[4096];
  int n = 0;
  // The demuxer has already consumed part of the input, so its position is saved and restored.
  // Without that, avformat_find_stream_info would go on reading from the wrong place.
  const int64_t at = avio_tell(input);
  if (at >= 0 && avio_seek(input, 0, SEEK_SET) == 0) {
    // avio_read returns a negative error code on failure. Clamping it to 0 makes the scan find
    // nothing, and the file then counts as MPEG-2.
    n = std::max(avio_read(input, buf, sizeof buf), 0);
    avio_seek(input, at, SEEK_SET);
  }
  // The bound leaves room for the byte after the four-byte start code 00 00 01 BA, which holds the
  // marker.
  for (int i = 0; i + 4 < n; ++i) {
    if (buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1 && buf[i + 3] == 0xBA) {
      // Only the top two bits are compared. A byte of 0x44 gives 0x40 and means MPEG-2, while 0x21
      // gives 0x00 and means MPEG-1.
      return (buf[i + 4] & 0xC0) == 0x40;
    }
  }
  return true;
}

// Writes `sub` only when it returns true. A codec outside the table makes the caller drop the
// stream, so a new codec needs an entry here before it gets a pin.
bool VideoSubtype(AVCodecID id, bool mpeg1_system, GUID& sub) {
  switch (id) {
    case AV_CODEC_ID_MPEG1VIDEO: sub = mpeg1_system ? MEDIASUBTYPE_MPEG1Payload : MEDIASUBTYPE_MPEG1Payload; return true;
    case AV_CODEC_ID_MPEG2VIDEO: sub = MEDIASUBTYPE_MPEG2_VIDEO; return true;
    case AV_CODEC_ID_H264: sub = MEDIASUBTYPE_H264; return true;
    case AV_CODEC_ID_MJPEG: sub = MEDIASUBTYPE_MJPG; return true;
    case AV_CODEC_ID_MPEG4: sub = MEDIASUBTYPE_MP4V; return true;
    case AV_CODEC_ID_WMV3: sub = MEDIASUBTYPE_WMV3; return true;
    case AV_CODEC_ID_WMV2: sub = FourCC(0x32564D57); return true;  // 'WMV2'
    case AV_CODEC_ID_WMV1: sub = FourCC(0x31564D57); return true;  // 'WMV1'
    case AV_CODEC_ID_MSMPEG4V3: sub = FourCC(0x33564944); return true;  // 'DIV3'
    case AV_CODEC_ID_DVVIDEO: sub = MEDIASUBTYPE_dvsd; return true;
    case AV_CODEC_ID_RAWVIDEO: sub = MEDIASUBTYPE_RGB24; return true;
    default: return false;
  }
}

// Fills `sub` and the wave format tag together, and leaves both untouched when it returns false.
// `mpeg2_program` is false for every container but an MPEG-2 program stream, so MP2 audio inside
// an AVI gets the MPEG-1 payload subtype.
bool AudioSubtype(AVCodecID id, bool mpeg2_program, GUID& sub, WORD& tag) {
  switch (id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
      sub = mpeg2_program ? MEDIASUBTYPE_MPEG2_AUDIO : MEDIASUBTYPE_MPEG1AudioPayload;
      tag = WAVE_FORMAT_MPEG;
      return true;
    case AV_CODEC_ID_MP3: sub = MEDIASUBTYPE_MP3; tag = WAVE_FORMAT_MPEGLAYER3; return true;
    case AV_CODEC_ID_AC3: sub = MEDIASUBTYPE_DOLBY_AC3; tag = 0x2000; return true;
    case AV_CODEC_ID_PCM_S16LE:
    // Both sample widths share one subtype and tag. AudioType tells them apart through
    // wBitsPerSample.
    case AV_CODEC_ID_PCM_U8: sub = MEDIASUBTYPE_PCM; tag = WAVE_FORMAT_PCM; return true;
    case AV_CODEC_ID_PCM_DVD: sub = MEDIASUBTYPE_DVD_LPCM_AUDIO; tag = WAVE_FORMAT_PCM; return true;
    case AV_CODEC_ID_WMAV2: sub = MEDIASUBTYPE_WMAudioV2; tag = WAVE_FORMAT_WMAUDIO2; return true;
    case AV_CODEC_ID_AAC: sub = MEDIASUBTYPE_AAC; tag = 0x00FF; return true;
    default: return false;
  }
}

MediaType VideoType(const GUID& sub, const AVCodecParameters* p, const AVStream* s) {
  // Frame duration in 100-ns units, the inverse of the frame rate. 25/1 gives 400000 and
  // 30000/1001 gives 333666 after truncation. An unknown rate, with a numerator of 0, gives 0
  // instead of a division by zero.
  const REFERENCE_TIME frame =
      s->avg_frame_rate.num > 0 ? static_cast<REFERENCE_TIME>(10000000.0 * s->avg_frame_rate.den / s->avg_frame_rate.num)
                                : 0;
  // MPEG-2 video needs the larger MPEG2VIDEOINFO block. The other subtypes are described by a
  // plain VIDEOINFOHEADER.
  if (sub == MEDIASUBTYPE_MPEG2_VIDEO) {
    MediaType t(MEDIATYPE_Video, sub, FORMAT_MPEG2Video);
    MPEG2VIDEOINFO info{};
    info.hdr.AvgTimePerFrame = frame;
    info.hdr.dwPictAspectRatioX = static_cast<DWORD>(p->width);
    info.hdr.dwPictAspectRatioY = static_cast<DWORD>(p->height);
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = p->width;
    info.hdr.bmiHeader.biHeight = p->height;
    info.hdr.rcSource = {0, 0, p->width, p->height};
    info.hdr.rcTarget = info.hdr.rcSource;
    // No sequence header bytes are attached: the size is asked for with a length of 0, and the
    // zero-initialised `info` says the same in its own length field.
    t.SetFormat(FORMAT_MPEG2Video, &info, SIZE_MPEG2VIDEOINFO(0));
    return t;
  }
  MediaType t(MEDIATYPE_Video, sub, FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = frame;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = p->width;
  info.bmiHeader.biHeight = p->height;
  info.bmiHeader.biCompression = sub.Data1;
  info.rcSource = {0, 0, p->width, p->height};
  info.rcTarget = info.rcSource;
  t.SetFormat(FORMAT_VideoInfo, &info, sizeof(info));
  return t;
}

// Describes the stream with a bare WAVEFORMATEX. cbSize stays 0, so no codec extradata follows it.
// Fields the demuxer does not know are 0 in the codec parameters and stay 0 here.
MediaType AudioType(const GUID& sub, WORD tag, const AVCodecParameters* p) {
  MediaType t(MEDIATYPE_Audio, sub, FORMAT_WaveFormatEx);
  WAVEFORMATEX w{};
  w.wFormatTag = tag;
  w.nChannels = static_cast<WORD>(p->ch_layout.nb_channels);
  w.nSamplesPerSec = static_cast<DWORD>(p->sample_rate);
  w.wBitsPerSample = static_cast<WORD>(p->bits_per_coded_sample);
  w.nBlockAlign = static_cast<WORD>(p->block_align);
  // libav counts bits per second and the wave format bytes, so 192000 becomes 24000.
  w.nAvgBytesPerSec = static_cast<DWORD>(p->bit_rate / 8);
  t.SetFormat(FORMAT_WaveFormatEx, &w, sizeof(w));
  return t;
}

}  // namespace

// Callers must test `recognised` before they use anything else: `container` is set as soon as the
// format name matches, and stays set if reading the stream information then fails.
ProbedFile ProbeMediaFile(const std::string& path) {
  ProbedFile result;
  // This level is global to the process, so it silences libav for its other users too.
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* ctx = nullptr;
  // avformat_open_input frees the context itself on failure, so there is nothing to close here.
  // Each later exit has to close it.
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return result;
  const std::string format = ctx->iformat && ctx->iformat->name ? ctx->iformat->name : "";
  bool mpeg1_system = false, mpeg2_program = false;
  if (format == "mpeg") {
    mpeg2_program = IsMpeg2Pack(path, ctx->pb);
    mpeg1_system = !mpeg2_program;
    result.container = mpeg2_program ? MEDIASUBTYPE_MPEG2_PROGRAM : MEDIASUBTYPE_MPEG1System;
  } else if (format == "mpegvideo") {
    result.container = MEDIASUBTYPE_MPEG1Video;
  } else if (format == "mp3") {
    result.container = MEDIASUBTYPE_MPEG1Audio;
  } else if (format == "avi") {
    result.container = MEDIASUBTYPE_Avi;
  } else if (format == "asf") {
    result.container = MEDIASUBTYPE_Asf;
  } else if (format == "mpegts") {
    result.container = MEDIASUBTYPE_MPEG2_TRANSPORT;
  } else if (format == "wav") {
    result.container = MEDIASUBTYPE_WAVE;
  } else {
    avformat_close_input(&ctx);
    return result;  // not a container this layer plays
  }
  if (avformat_find_stream_info(ctx, nullptr) < 0) {
    avformat_close_input(&ctx);
    return result;
  }
  result.recognised = true;
  // libav gives the duration in microseconds, so a factor of 10 yields 100-ns units: one second is
  // 1000000 there and 10000000 here. An unknown duration is a negative constant, which the test
  // keeps out.
  if (ctx->duration > 0) result.duration = static_cast<REFERENCE_TIME>(ctx->duration) * 10;
  int video = 0, audio = 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* s = ctx->streams[i];
    const AVCodecParameters* p = s->codecpar;
    // `sub` is left unset until a table lookup succeeds. The && order below guarantees that it is
    // read only after that.
    GUID sub;
    WORD tag = 0;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && VideoSubtype(p->codec_id, mpeg1_system, sub)) {
      // Pin names depend on the container. ASF and AVI use the stream's index in the file, so
      // index 1 in an AVI is "Stream 01". Elsewhere a count of accepted streams of the same kind
      // is used: the first is "Video", the second "Video 1".
      const std::string name = format == "asf" ? "Raw Video " + std::to_string(i)
                               : format == "avi" ? "Stream " + std::string(i < 10 ? "0" : "") + std::to_string(i)
                               : video == 0 ? "Video" : "Video " + std::to_string(video);
      result.streams.push_back({VideoType(sub, p, s), Utf8ToUtf16(name)});
      ++video;
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && AudioSubtype(p->codec_id, mpeg2_program, sub, tag)) {
      const std::string name = format == "asf" ? "Raw Audio " + std::to_string(i)
                               : format == "avi" ? "Stream " + std::string(i < 10 ? "0" : "") + std::to_string(i)
                               : audio == 0 ? "Audio" : "Audio " + std::to_string(audio);
      result.streams.push_back({AudioType(sub, tag, p), Utf8ToUtf16(name)});
      ++audio;
    }
  }
  avformat_close_input(&ctx);
  return result;
}

}  // namespace lumi
