/*
 * Supplies DirectShow filters that describe pins, media types and settings, so that clients can
 * build and query graphs; the classes here keep state and decode or play nothing themselves.
 * StandIns is the central table: BuiltInFilters flattens it into a filter list, and
 * RegisterMediaClasses registers a creator for each entry that leads to CreateStandIn and its
 * switch on kind. File sources add their pins in Load, and Splitter rebuilds its outputs when its
 * input is connected. A source must therefore be loaded first, as before that it has no output pin
 * to connect.
 */
#include "media/standin_filters.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "com/com_runtime.h"
#include "media/decoder_interfaces.h"
#include "media/file_probe.h"
#include "media/storage.h"
#include "media/filter_graph.h"
#include "media/renderer_interfaces.h"
#include "media/system_clock.h"
#include "media/video_renderer.h"
#include "paths/paths.h"
#include "types/text.h"

namespace lumi {

HRESULT CreateSystemDeviceEnum(IUnknown* outer, REFIID iid, void** out);

namespace {

MediaType T(const GUID& major, const GUID& sub) { return MediaType(major, sub, GUID_NULL); }

// An input pin lists what it accepts and leaves offered empty; Out below does the reverse.
// BuiltInFilters picks the list by direction, so a type put in the wrong one would be passed over
// there.
PinDescription In(std::u16string name, std::vector<MediaType> accepted) {
  PinDescription p;
  p.name = std::move(name);
  p.direction = PINDIR_INPUT;
  p.accepted = std::move(accepted);
  return p;
}

PinDescription Out(std::u16string name, std::vector<MediaType> offered) {
  PinDescription p;
  p.name = std::move(name);
  p.direction = PINDIR_OUTPUT;
  p.offered = std::move(offered);
  return p;
}

// Seeking state of a filter that knows its duration.
class Seeking : public IMediaSeeking {
 public:
  // Stop goes to the new end and the current position to zero, so positions kept from an earlier
  // file cannot lie beyond the new duration. Splitter also calls this with 0 to clear the state
  // whenever its input changes.
  void SetDuration(REFERENCE_TIME d) {
    std::lock_guard<std::mutex> hold(lock_);
    duration_ = d;
    stop_ = d;
    current_ = 0;
  }
  HRESULT GetCapabilities(DWORD* caps) override {
    if (!caps) return E_POINTER;
    *caps = kCaps;
    return S_OK;
  }
  HRESULT CheckCapabilities(DWORD* caps) override {
    if (!caps) return E_POINTER;
    // The request is kept because *caps is overwritten with the supported part. Full support gives
    // S_OK, partial S_FALSE and none E_FAIL: AM_SEEKING_CanSeekAbsolute asked for with
    // AM_SEEKING_CanPlayBackwards leaves the first flag and returns S_FALSE. A request of zero
    // matches its own mask and gives S_OK.
    const DWORD asked = *caps;
    *caps &= kCaps;
    return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
  }
  HRESULT IsFormatSupported(const GUID* f) override {
    if (!f) return E_POINTER;
    // S_FALSE is a success code, so callers have to compare with S_OK; SUCCEEDED alone would let
    // an unsupported format through.
    return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
  }
  HRESULT QueryPreferredFormat(GUID* f) override {
    if (!f) return E_POINTER;
    *f = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT GetTimeFormat(GUID* f) override { return QueryPreferredFormat(f); }
  HRESULT IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
  HRESULT SetTimeFormat(const GUID* f) override {
    if (!f) return E_POINTER;
    return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
  }
  HRESULT GetDuration(LONGLONG* d) override {
    if (!d) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *d = duration_;
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG* s) override {
    if (!s) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *s = stop_;
    return S_OK;
  }
  HRESULT GetCurrentPosition(LONGLONG* c) override {
    if (!c) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *c = current_;
    return S_OK;
  }
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* tf, LONGLONG source, const GUID* sf) override {
    if (!target) return E_POINTER;
    // A null format stands for the current one, and that can only be media time, so the sole
    // permitted conversion is a plain copy.
    const bool t_ok = !tf || *tf == TIME_FORMAT_MEDIA_TIME;
    const bool s_ok = !sf || *sf == TIME_FORMAT_MEDIA_TIME;
    if (!t_ok || !s_ok) return E_INVALIDARG;
    *target = source;
    return S_OK;
  }
  // The current position is applied first, and a failure there returns before stop is touched. One
  // lock covers both, so GetPositions cannot see the pair between the two steps.
  HRESULT SetPositions(LONGLONG* current, DWORD cflags, LONGLONG* stop, DWORD sflags) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto apply = [this](LONGLONG* v, DWORD flags, LONGLONG& field) -> HRESULT {
      const DWORD how = flags & AM_SEEKING_PositioningBitsMask;
      if (how == AM_SEEKING_NoPositioning) return S_OK;
      if (!v) return E_POINTER;
      // With a duration of 100 and a current position of 90, a relative move of +20 gives 110,
      // which is clamped to 100; an absolute -5 becomes 0. While the duration is still 0, every
      // target ends at 0.
      LONGLONG target = how == AM_SEEKING_AbsolutePositioning ? *v : field + *v;
      if (target < 0) target = 0;
      if (target > duration_) target = duration_;
      field = target;
      if (flags & AM_SEEKING_ReturnTime) *v = target;
      return S_OK;
    };
    HRESULT hr = apply(current, cflags, current_);
    if (FAILED(hr)) return hr;
    return apply(stop, sflags, stop_);
  }
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (current) *current = current_;
    if (stop) *stop = stop_;
    return S_OK;
  }
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (earliest) *earliest = 0;
    if (latest) *latest = duration_;
    return S_OK;
  }
  HRESULT SetRate(double rate) override {
    // NaN compares unequal to everything, zero included, so it needs its own test. An accepted
    // rate is only stored for GetRate and does not move current_.
    if (rate == 0.0 || std::isnan(rate)) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    rate_ = rate;
    return S_OK;
  }
  HRESULT GetRate(double* rate) override {
    if (!rate) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *rate = rate_;
    return S_OK;
  }
  HRESULT GetPreroll(LONGLONG* p) override {
    if (!p) return E_POINTER;
    *p = 0;
    return S_OK;
  }

 private:
  static constexpr DWORD kCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                 AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                 AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  std::mutex lock_;
  // Times are in 100-nanosecond units. SetPositions keeps current_ and stop_ between 0 and
  // duration_, and nothing advances current_ as time passes.
  LONGLONG duration_ = 0, current_ = 0, stop_ = 0;
  double rate_ = 1.0;
};

// File sources: the async reader, the URL reader, the stream-buffer source
// and (with per-stream pins and seeking) the ASF reader.
class FileSource final : public DescribedFilter, public IFileSourceFilter, public IPersistStream, public Seeking {
 public:
  FileSource(IUnknown* outer, FilterDescription d, bool per_stream)
      : DescribedFilter(outer, std::move(d), "FileSource"), per_stream_(per_stream) {}
  DECLARE_IUNKNOWN

  HRESULT Load(LPCOLESTR file, const AM_MEDIA_TYPE* type) override {
    if (!file) return E_POINTER;
    HRESULT hr = BeforeCall("IFileSourceFilter::Load");
    if (FAILED(hr)) return hr;
    if (!file_.empty()) return E_UNEXPECTED;  // a source loads once
    const std::u16string path(file);
    // Text containing :// is taken as a URL. It names no local file, so it is only converted to
    // UTF-8 and skips both the path mapping and the access check.
    const bool url = path.find(u"://") != std::u16string::npos;
    const std::string native = url ? Utf16ToUtf8(path) : ToNativePath(path);
    if (!url && access(native.c_str(), R_OK) != 0) {
      // errno is read straight after access, before another call can change it. The Win32 code
      // goes into the low 16 bits, so a missing file gives 0x80070002 and any other access failure
      // 0x80070005. Nothing has been stored at this point, so Load can be called again.
      return static_cast<HRESULT>(0x80070000u | (errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED));
    }
    probe_ = ProbeMediaFile(native);
    file_ = path;
    if (type) given_ = MediaType(*type);
    if (per_stream_) {
      // The per-stream form cannot make pins without knowing the streams, so an unrecognised file
      // fails here, while the single-pin form below accepts it.
      if (!probe_.recognised) return VFW_E_INVALID_FILE_FORMAT;
      for (const auto& s : probe_.streams) AddPin(Out(s.pin_name, {s.type}));
      SetDuration(probe_.duration);
    } else {
      std::vector<MediaType> offered;
      // A type passed by the caller wins over the probe. With neither, the pin is still added,
      // with an empty list of offers.
      if (type) {
        offered.emplace_back(*type);
      } else if (probe_.recognised) {
        offered.emplace_back(MEDIATYPE_Stream, probe_.container, GUID_NULL);
      }
      AddPin(Out(u"Output", std::move(offered)));
    }
    return S_OK;
  }
  // What the loaded file holds, probed once as it loaded (empty before).
  const ProbedFile& probe() const { return probe_; }
  // The loaded file's name is what a saved graph keeps of a source.
  HRESULT GetClassID(CLSID* clsid) override { return DescribedFilter::GetClassID(clsid); }
  HRESULT IsDirty() override { return S_FALSE; }
  // Reads back what Save wrote: bare UTF-16 units with no length or terminator, so the end of the
  // stream is the end of the name. The limit stops an endless stream, and reaching it counts as
  // failure, so the longest name accepted is 32767 units.
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    std::u16string path;
    char16_t c;
    ULONG read = 0;
    while (path.size() < 32768 && stream->Read(&c, sizeof(c), &read) == S_OK && read == sizeof(c)) path += c;
    if (path.empty() || path.size() >= 32768) return VFW_E_INVALID_FILE_FORMAT;
    return Load(path.c_str(), nullptr);
  }
  HRESULT Save(IStream* stream, BOOL) override {
    if (!stream) return E_POINTER;
    if (file_.empty()) return E_UNEXPECTED;
    // The count is in bytes: a five-letter name writes 10. No terminator is written, since the
    // stream form of Load would append it to the name.
    return stream->Write(file_.data(), static_cast<ULONG>(file_.size() * sizeof(char16_t)), nullptr);
  }
  HRESULT GetSizeMax(ULONGLONG* size) override {
    if (!size) return E_POINTER;
    *size = file_.size() * sizeof(char16_t);
    return S_OK;
  }
  // The caller owns the returned name and frees it with CoTaskMemFree. The type is optional and
  // zeroed first, so a pin with no offers leaves an all-zero type and S_OK. After a per-stream
  // load only the first pin's first type is reported.
  HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) override {
    if (!file) return E_POINTER;
    *file = nullptr;
    if (file_.empty()) return E_FAIL;
    *file = CoTaskStrDup(file_);
    if (!*file) return E_OUTOFMEMORY;
    if (type) {
      const auto pins = Pins();
      std::memset(type, 0, sizeof(*type));
      if (!pins.empty() && !pins[0]->description().offered.empty()) {
        CopyMediaType(type, &pins[0]->description().offered[0].Get());
      }
    }
    return S_OK;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), out);
    if (iid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), out);
    // Every FileSource inherits Seeking, but only the per-stream form lets clients reach it; the
    // others never set a duration.
    if (per_stream_ && iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  bool per_stream_;
  std::u16string file_;
  ProbedFile probe_;  // set once, by the load that sets file_
  MediaType given_;
};

// Splitters learn the streams from the file their source has loaded when
// their input is connected, and drop the outputs again when it is not.
class Splitter final : public DescribedFilter, public Seeking {
 public:
  Splitter(IUnknown* outer, FilterDescription d) : DescribedFilter(outer, std::move(d), "Splitter") {}
  DECLARE_IUNKNOWN

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }
  void OnConnectionChanged(DescribedPin* pin, bool connected) override {
    // The set of outputs follows the input alone, so connecting or disconnecting an output must
    // leave the pins as they are.
    if (pin->direction() != PINDIR_INPUT) return;
    // Outputs are dropped and the duration cleared on connection as well as disconnection, so each
    // early return below leaves a splitter with no outputs instead of stale ones from the previous
    // file.
    for (auto* p : Pins()) {
      if (p->direction() == PINDIR_OUTPUT) RemovePin(p);
    }
    SetDuration(0);
    if (!connected) return;
    ComPtr<IPin> peer = pin->Peer();
    PIN_INFO info{};
    if (!peer || FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return;
    ComPtr<IBaseFilter> source;
    // QueryPinInfo returns pFilter with a reference that the caller must release; Attach takes it
    // over without adding another.
    source.Attach(info.pFilter);
    ComPtr<IFileSourceFilter> file;
    LPOLESTR name = nullptr;
    // Only a directly connected filter can supply the file. If the peer does not offer
    // IFileSourceFilter, or has nothing loaded, the splitter is left without outputs.
    if (FAILED(source.As(file)) || FAILED(file->GetCurFile(&name, nullptr)) || !name) return;
    const std::u16string path(name);
    CoTaskMemFree(name);
    // Our own file source has probed its file already; another source's file
    // is probed here.
    ProbedFile probed;
    const auto* ours = dynamic_cast<const FileSource*>(source.Get());
    if (!ours) {
      const bool url = path.find(u"://") != std::u16string::npos;
      probed = ProbeMediaFile(url ? Utf16ToUtf8(path) : ToNativePath(path));
    }
    // This binds without copying: source keeps our filter alive and probed is declared before the
    // reference, so either choice stays valid to the end of the function.
    const ProbedFile& probe = ours ? ours->probe() : probed;
    for (const auto& s : probe.streams) AddPin(Out(s.pin_name, {s.type}));
    SetDuration(probe.duration);
  }
};

class AudioRenderer final : public DescribedFilter, public IBasicAudio {
 public:
  AudioRenderer(IUnknown* outer, FilterDescription d) : DescribedFilter(outer, std::move(d), "AudioRenderer") {}
  DECLARE_IUNKNOWN
  HRESULT put_Volume(LONG v) override {
    // The unit is a hundredth of a decibel, from -10000 for silence to 0 for full volume. A value
    // outside is refused and leaves the stored one as it was.
    if (v < -10000 || v > 0) return E_INVALIDARG;
    volume_ = v;
    return S_OK;
  }
  HRESULT get_Volume(LONG* v) override {
    if (!v) return E_POINTER;
    *v = volume_;
    return S_OK;
  }
  HRESULT put_Balance(LONG v) override {
    // Balance uses the same unit in both directions from 0: negative values quieten the right
    // channel and positive ones the left.
    if (v < -10000 || v > 10000) return E_INVALIDARG;
    balance_ = v;
    return S_OK;
  }
  HRESULT get_Balance(LONG* v) override {
    if (!v) return E_POINTER;
    *v = balance_;
    return S_OK;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  std::atomic<LONG> volume_{0};
  std::atomic<LONG> balance_{0};
};

// The MPEG audio decoder keeps the settings it is given; only the dual-mono
// mode changes what a client reads back.
class MpegAudioDecoder final : public DescribedFilter, public IMpegAudioDecoder {
 public:
  MpegAudioDecoder(IUnknown* outer, FilterDescription d) : DescribedFilter(outer, std::move(d), "MpegAudioDecoder") {}
  DECLARE_IUNKNOWN
  HRESULT get_FrequencyDivider(ULONG* v) override { return Read(divider_, v); }
  HRESULT put_FrequencyDivider(ULONG v) override { return Write(divider_, v); }
  HRESULT get_DecoderAccuracy(ULONG* v) override { return Read(accuracy_, v); }
  HRESULT put_DecoderAccuracy(ULONG v) override { return Write(accuracy_, v); }
  HRESULT get_Stereo(ULONG* v) override { return Read(stereo_, v); }
  HRESULT put_Stereo(ULONG v) override { return Write(stereo_, v); }
  HRESULT get_DecoderWordSize(ULONG* v) override { return Read(wordSize_, v); }
  HRESULT put_DecoderWordSize(ULONG v) override { return Write(wordSize_, v); }
  HRESULT get_IntegerDecode(ULONG* v) override { return Read(integer_, v); }
  HRESULT put_IntegerDecode(ULONG v) override { return Write(integer_, v); }
  HRESULT get_DualMode(ULONG* v) override { return Read(dualMode_, v); }
  HRESULT put_DualMode(ULONG v) override {
    // The modes are numbered 0 to 2 and the parameter is unsigned, so one upper bound is enough: 3
    // is refused and the stored mode stays. The other setters of this class take any value.
    if (v > AM_MPEG_AUDIO_DUAL_RIGHT) return E_INVALIDARG;
    return Write(dualMode_, v);
  }
  HRESULT get_AudioFormat(void*) override { return E_NOTIMPL; }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IMpegAudioDecoder) return GetInterface(static_cast<IMpegAudioDecoder*>(this), out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  static HRESULT Read(const std::atomic<ULONG>& field, ULONG* out) {
    if (!out) return E_POINTER;
    *out = field;
    return S_OK;
  }
  static HRESULT Write(std::atomic<ULONG>& field, ULONG value) {
    field = value;
    return S_OK;
  }

  std::atomic<ULONG> divider_{1};
  std::atomic<ULONG> accuracy_{0};
  std::atomic<ULONG> stereo_{1};
  std::atomic<ULONG> wordSize_{16};
  std::atomic<ULONG> integer_{0};
  std::atomic<ULONG> dualMode_{AM_MPEG_AUDIO_DUAL_MERGE};
};

// The MPEG-2 demultiplexer makes its output pins on request.
class Demultiplexer final : public DescribedFilter, public IMpeg2Demultiplexer {
 public:
  Demultiplexer(IUnknown* outer, FilterDescription d) : DescribedFilter(outer, std::move(d), "Demultiplexer") {}
  DECLARE_IUNKNOWN
  HRESULT CreateOutputPin(AM_MEDIA_TYPE* type, LPWSTR name, IPin** pin) override {
    if (!type || !name || !pin) return E_POINTER;
    *pin = nullptr;
    ComPtr<IPin> existing;
    // The name must be free because SetOutputPinMediaType and DeleteOutputPin find a pin by name
    // alone and stop at the first match.
    if (SUCCEEDED(FindPin(name, existing.ReleaseAndGetAddressOf()))) return VFW_E_DUPLICATE_NAME;
    DescribedPin* added = AddPin(Out(name, {MediaType(*type)}));
    *pin = added;
    // This reference belongs to the caller, who releases it; the filter keeps its own hold on the
    // pin.
    added->AddRef();
    return S_OK;
  }
  HRESULT SetOutputPinMediaType(LPWSTR name, AM_MEDIA_TYPE* type) override {
    if (!type || !name) return E_POINTER;
    for (auto* p : Pins()) {
      if (p->direction() == PINDIR_OUTPUT && p->name() == name) {
        // A connected pin has agreed a type with its peer, so its offer stays fixed until it is
        // disconnected. Otherwise the new type replaces the whole list instead of joining it.
        if (p->IsConnected()) return VFW_E_ALREADY_CONNECTED;
        p->SetOfferedTypes({MediaType(*type)});
        return S_OK;
      }
    }
    return VFW_E_NOT_FOUND;
  }
  HRESULT DeleteOutputPin(LPWSTR name) override {
    if (!name) return E_POINTER;
    for (auto* p : Pins()) {
      // Input pins are passed over, so giving the input's name yields VFW_E_NOT_FOUND and the
      // input cannot be deleted this way.
      if (p->direction() == PINDIR_OUTPUT && p->name() == name) {
        RemovePin(p);
        return S_OK;
      }
    }
    return VFW_E_NOT_FOUND;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IMpeg2Demultiplexer) return GetInterface(static_cast<IMpeg2Demultiplexer*>(this), out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }
};

// Keeps caption settings and hands them back; no method here decodes captions or draws them. The
// setters for service, state and background mode check the value first, so a refused one leaves
// the old setting in place.
class Line21Decoder final : public DescribedFilter, public IAMLine21Decoder {
 public:
  Line21Decoder(IUnknown* outer, FilterDescription d) : DescribedFilter(outer, std::move(d), "Line21Decoder") {}
  DECLARE_IUNKNOWN
  HRESULT GetDecoderLevel(AM_LINE21_CCLEVEL* v) override { return Get(v, AM_L21_CCLEVEL_TC2); }
  HRESULT GetCurrentService(AM_LINE21_CCSERVICE* v) override { return Get(v, service_); }
  HRESULT SetCurrentService(AM_LINE21_CCSERVICE v) override {
    if (v < AM_L21_CCSERVICE_None || v > AM_L21_CCSERVICE_XDS) return E_INVALIDARG;
    service_ = v;
    return S_OK;
  }
  HRESULT GetServiceState(AM_LINE21_CCSTATE* v) override { return Get(v, state_); }
  HRESULT SetServiceState(AM_LINE21_CCSTATE v) override {
    if (v != AM_L21_CCSTATE_Off && v != AM_L21_CCSTATE_On) return E_INVALIDARG;
    state_ = v;
    return S_OK;
  }
  HRESULT GetOutputFormat(BITMAPINFOHEADER* f) override {
    if (!f) return E_POINTER;
    *f = format_;
    return S_OK;
  }
  HRESULT SetOutputFormat(BITMAPINFOHEADER* f) override {
    if (!f) return E_POINTER;
    format_ = *f;
    return S_OK;
  }
  HRESULT GetBackgroundColor(DWORD* c) override { return Get(c, color_); }
  HRESULT SetBackgroundColor(DWORD c) override {
    color_ = c;
    return S_OK;
  }
  HRESULT GetRedrawAlways(BOOL* v) override { return Get(v, redraw_); }
  HRESULT SetRedrawAlways(BOOL v) override {
    redraw_ = v;
    return S_OK;
  }
  HRESULT GetDrawBackgroundMode(AM_LINE21_DRAWBGMODE* v) override { return Get(v, mode_); }
  HRESULT SetDrawBackgroundMode(AM_LINE21_DRAWBGMODE v) override {
    if (v != AM_L21_DRAWBGMODE_Opaque && v != AM_L21_DRAWBGMODE_Transparent) return E_INVALIDARG;
    mode_ = v;
    return S_OK;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IAMLine21Decoder) return GetInterface(static_cast<IAMLine21Decoder*>(this), out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  // V is deduced from both arguments, so the pointer and the field must have exactly the same
  // type; a mismatched getter does not compile.
  template <typename V>
  static HRESULT Get(V* out, V value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  AM_LINE21_CCSERVICE service_ = AM_L21_CCSERVICE_Caption1;
  AM_LINE21_CCSTATE state_ = AM_L21_CCSTATE_Off;
  BITMAPINFOHEADER format_{};
  DWORD color_ = 0;
  BOOL redraw_ = FALSE;
  AM_LINE21_DRAWBGMODE mode_ = AM_L21_DRAWBGMODE_Transparent;
};

// DMOs this layer knows, wrapped by the DMO wrapper filter.
LUMI_DEFINE_GUID(CLSID_WMADecMediaObject, 0x2EEB4ADF, 0x4578, 0x4D10, 0xBC, 0xA7, 0xBB, 0x95, 0x5F, 0x56, 0x32, 0x0A);
LUMI_DEFINE_GUID(CLSID_WMVDecoderMediaObject, 0x82D353DF, 0x90BD, 0x4382, 0x8B, 0xC2, 0x3F, 0x61, 0x92, 0xB7, 0x6E,
                 0x34);
constexpr GUID kWmv2 = {0x32564D57, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kWmv1 = {0x31564D57, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Catalogue entries and DmoWrapper::Init both take a DMO's pins from here, so the two ways of
// making a wrapper agree. An empty list means that the DMO is not known, which Init turns into
// REGDB_E_CLASSNOTREG.
std::vector<PinDescription> DmoPins(REFCLSID dmo) {
  if (dmo == CLSID_WMADecMediaObject) {
    return {In(u"in0", {T(MEDIATYPE_Audio, MEDIASUBTYPE_WMAudioV2)}),
            Out(u"out0", {T(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)})};
  }
  if (dmo == CLSID_WMVDecoderMediaObject) {
    return {In(u"in0", {T(MEDIATYPE_Video, MEDIASUBTYPE_WMV3), T(MEDIATYPE_Video, kWmv2), T(MEDIATYPE_Video, kWmv1)}),
            Out(u"out0", {T(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)})};
  }
  return {};
}

// There are two ways to a wrapper with pins: create CLSID_DMOWrapperFilter, whose entry has none,
// and call Init, or create a known DMO's class id, whose entry already lists them.
class DmoWrapper final : public DescribedFilter, public IDMOWrapperFilter {
 public:
  DmoWrapper(IUnknown* outer, FilterDescription d) : DescribedFilter(outer, std::move(d), "DmoWrapper") {}
  DECLARE_IUNKNOWN
  HRESULT Init(REFCLSID dmo, REFCLSID) override {
    // Having pins marks a wrapper as set up, so this refuses a second Init and also an Init on a
    // wrapper created through a DMO's class id. An unknown DMO fails before any pin is added, so
    // another Init may follow.
    if (!Pins().empty()) return E_UNEXPECTED;
    auto pins = DmoPins(dmo);
    if (pins.empty()) return REGDB_E_CLASSNOTREG;
    dmo_ = dmo;
    for (auto& p : pins) AddPin(std::move(p));
    return S_OK;
  }
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_DMOWrapperFilter;
    return S_OK;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_IDMOWrapperFilter) return GetInterface(static_cast<IDMOWrapperFilter*>(this), out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  CLSID dmo_ = GUID_NULL;
};

// ---- the catalogue of stand-ins ----

struct StandIn {
  CLSID clsid;
  const char16_t* name;
  DWORD merit;
  // These are the starting pins only: empty for file sources, which add theirs in Load, and inputs
  // alone for kSplitter entries.
  std::vector<PinDescription> pins;
  int kind;  // how to build it, below
};

// The value picks the case in CreateStandIn. A new one without a case there falls to the default
// and yields a plain DescribedFilter with the table's pins.
enum Kind { kPlain, kSource, kAsfReader, kSplitter, kAudioRender, kVideo, kVmr7, kVmr9, kEvr, kDemux, kLine21, kDmo, kOverlay, kMpegAudio };

std::vector<MediaType> Uncompressed() {
  return {T(MEDIATYPE_Video, MEDIASUBTYPE_RGB24), T(MEDIATYPE_Video, MEDIASUBTYPE_RGB32),
          T(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)};
}

// Position matters as well as content, since BuiltInFilters numbers the filters in this order.
// Higher merit is tried first, so MERIT_NORMAL - 1 puts the two DTV-DVD decoders just behind those
// at MERIT_NORMAL. MERIT_DO_NOT_USE keeps a filter out of automatic choice, though its class id
// can still be created. The DV splitter is kPlain because its outputs are fixed, not learned from
// a file.
const std::vector<StandIn>& StandIns() {
  // The list is neither freed nor changed once built: registered creators hold the addresses of
  // its elements, and growing the vector could move them.
  static const std::vector<StandIn>* list = new std::vector<StandIn>{
      {CLSID_AsyncReader, u"File Source (Async.)", MERIT_UNLIKELY, {}, kSource},
      {CLSID_URLReader, u"File Source (URL)", MERIT_UNLIKELY, {}, kSource},
      {CLSID_StreamBufferSource, u"StreamBufferSource", MERIT_DO_NOT_USE, {}, kSource},
      {CLSID_WMAsfReader, u"WM ASF Reader", MERIT_UNLIKELY, {}, kAsfReader},
      {CLSID_MPEG1Splitter,
       u"MPEG-I Stream Splitter",
       MERIT_NORMAL,
       {In(u"Input", {T(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System), T(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1VideoCD),
                      T(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Video), T(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio)})},
       kSplitter},
      {CLSID_MMSPLITTER,
       u"MPEG-2 Splitter",
       MERIT_NORMAL,
       {In(u"Input", {T(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM)})},
       kSplitter},
      {CLSID_AviSplitter, u"AVI Splitter", MERIT_NORMAL, {In(u"input pin", {T(MEDIATYPE_Stream, MEDIASUBTYPE_Avi)})},
       kSplitter},
      {CLSID_DVSplitter, u"DV Splitter", MERIT_NORMAL,
       {In(u"Input", {T(MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd)}),
        Out(u"DVVidOut0", {T(MEDIATYPE_Video, MEDIASUBTYPE_dvsd)}), Out(u"AudOut00", {T(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)})},
       kPlain},
      {CLSID_MPEG2Demultiplexer,
       u"MPEG-2 Demultiplexer",
       MERIT_DO_NOT_USE,
       {In(u"MPEG-2 Stream", {T(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM),
                              T(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT)})},
       kDemux},
      {CLSID_CMpegVideoCodec, u"MPEG Video Decoder", MERIT_NORMAL,
       {In(u"Input", {T(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet), T(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload)}),
        Out(u"Output", {T(MEDIATYPE_Video, MEDIASUBTYPE_RGB24)})},
       kPlain},
      {CLSID_CMpegAudioCodec, u"MPEG Audio Decoder", MERIT_NORMAL,
       {In(u"XForm In", {T(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet), T(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload),
                         T(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload), T(MEDIATYPE_Audio, MEDIASUBTYPE_MP3)}),
        Out(u"XForm Out", {T(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)})},
       kMpegAudio},
      {CLSID_MSVidMpeg2Decoder, u"Microsoft DTV-DVD Video Decoder", MERIT_NORMAL - 1,
       {In(u"Video Input", {T(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), T(MEDIATYPE_Video, MEDIASUBTYPE_H264),
                            T(MEDIATYPE_Video, MEDIASUBTYPE_MP4V), T(MEDIATYPE_Video, MEDIASUBTYPE_MJPG)}),
        Out(u"Video Output 1", {T(MEDIATYPE_Video, MEDIASUBTYPE_YUY2)})},
       kPlain},
      {CLSID_MSAudMpegDecoder, u"Microsoft DTV-DVD Audio Decoder", MERIT_NORMAL - 1,
       {In(u"XFORM In", {T(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO), T(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3),
                         T(MEDIATYPE_Audio, MEDIASUBTYPE_AAC), T(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO)}),
        Out(u"XFORM Out", {T(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)})},
       kPlain},
      {CLSID_DMOWrapperFilter, u"DMO Wrapper Filter", MERIT_DO_NOT_USE, {}, kDmo},
      {CLSID_WMADecMediaObject, u"WMAudio Decoder DMO", MERIT_NORMAL, DmoPins(CLSID_WMADecMediaObject), kDmo},
      {CLSID_WMVDecoderMediaObject, u"WMVideo Decoder DMO", MERIT_NORMAL, DmoPins(CLSID_WMVDecoderMediaObject), kDmo},
      {CLSID_Line21Decoder, u"Line 21 Decoder", MERIT_DO_NOT_USE,
       {In(u"Line21 Input", {T(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair)}),
        Out(u"XForm Out", {T(MEDIATYPE_Video, MEDIASUBTYPE_RGB32)})},
       kLine21},
      {CLSID_Line21Decoder2, u"Line 21 Decoder 2", MERIT_DO_NOT_USE,
       {In(u"Line21 Input", {T(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair)}),
        Out(u"XForm Out", {T(MEDIATYPE_Video, MEDIASUBTYPE_RGB32)})},
       kLine21},
      {CLSID_DVVideoCodec, u"DV Video Decoder", MERIT_NORMAL,
       {In(u"XForm In", {T(MEDIATYPE_Video, MEDIASUBTYPE_dvsd)}), Out(u"XForm Out", {T(MEDIATYPE_Video, MEDIASUBTYPE_RGB24)})},
       kPlain},
      {CLSID_MidiParserFilter, u"MIDI Parser", MERIT_NORMAL,
       {In(u"Input", {T(MEDIATYPE_Stream, MEDIATYPE_Midi)}), Out(u"Output", {T(MEDIATYPE_Midi, GUID_NULL)})},
       kPlain},
      {CLSID_AVIMIDIRender, u"Default MidiOut Device", MERIT_PREFERRED, {In(u"Input", {T(MEDIATYPE_Midi, GUID_NULL)})},
       kPlain},
      {CLSID_VideoRendererDefault, u"Video Renderer", MERIT_PREFERRED + 1, {In(u"Input", Uncompressed())}, kVideo},
      {CLSID_VideoRenderer, u"Video Renderer", MERIT_DO_NOT_USE, {In(u"Input", Uncompressed())}, kVideo},
      {CLSID_OverlayMixer, u"Overlay Mixer", MERIT_DO_NOT_USE,
       {In(u"Input0", Uncompressed()), Out(u"Output", {T(MEDIATYPE_Video, MEDIASUBTYPE_RGB32)})},
       kOverlay},
      {CLSID_VideoMixingRenderer, u"Video Mixing Renderer", MERIT_DO_NOT_USE, {In(u"VMR Input0", Uncompressed())},
       kVmr7},
      {CLSID_VideoMixingRenderer9, u"Video Mixing Renderer 9", MERIT_DO_NOT_USE,
       {In(u"VMR Input0", Uncompressed())}, kVmr9},
      {CLSID_EnhancedVideoRenderer, u"Enhanced Video Renderer", MERIT_DO_NOT_USE, {In(u"EVR Input0", Uncompressed())},
       kEvr},
      {CLSID_DSoundRender, u"Default DirectSound Device", MERIT_PREFERRED,
       {In(u"Audio Input pin (rendered)", {T(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)})}, kAudioRender},
      {CLSID_AudioRender, u"Default WaveOut Device", MERIT_DO_NOT_USE,
       {In(u"Audio Input pin (rendered)", {T(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)})}, kAudioRender},
      {CLSID_NullRenderer, u"Null Renderer", MERIT_DO_NOT_USE, {In(u"In", {})}, kPlain},
  };
  return *list;
}

HRESULT CreateStandIn(const StandIn& s, IUnknown* outer, REFIID iid, void** out) {
  // The entry's pins are copied, so each filter starts from the catalogue's description and can
  // change its own set. One case runs per call, so d is moved from once.
  FilterDescription d{s.clsid, s.name, s.pins};
  switch (s.kind) {
    case kSource: return NewComObject<FileSource>(outer, iid, out, std::move(d), false);
    case kAsfReader: return NewComObject<FileSource>(outer, iid, out, std::move(d), true);
    case kSplitter: return NewComObject<Splitter>(outer, iid, out, std::move(d));
    case kAudioRender: return NewComObject<AudioRenderer>(outer, iid, out, std::move(d));
    case kVideo: return CreateVideoRenderer(VideoRendererKind::kPlain, std::move(d), outer, iid, out);
    case kVmr7: return CreateVideoRenderer(VideoRendererKind::kVmr7, std::move(d), outer, iid, out);
    case kVmr9: return CreateVideoRenderer(VideoRendererKind::kVmr9, std::move(d), outer, iid, out);
    case kEvr: return CreateVideoRenderer(VideoRendererKind::kEvr, std::move(d), outer, iid, out);
    case kOverlay: return CreateOverlayMixer(std::move(d), outer, iid, out);
    case kDemux: return NewComObject<Demultiplexer>(outer, iid, out, std::move(d));
    case kLine21: return NewComObject<Line21Decoder>(outer, iid, out, std::move(d));
    case kMpegAudio: return NewComObject<MpegAudioDecoder>(outer, iid, out, std::move(d));
    case kDmo: {
      // A known DMO's class id gives the wrapper already set up for it.
      d.clsid = CLSID_DMOWrapperFilter;
      return NewComObject<DmoWrapper>(outer, iid, out, std::move(d));
    }
    default: return NewComObject<DescribedFilter>(outer, iid, out, std::move(d), "StandIn");
  }
}

// Both graph class ids are registered with this creator, so they give the same kind of graph.
HRESULT CreateGraph(IUnknown* outer, REFIID iid, void** out) { return NewComObject<FilterGraph>(outer, iid, out); }

HRESULT CreateClock(IUnknown* outer, REFIID iid, void** out) {
  if (outer) return CLASS_E_NOAGGREGATION;
  ComPtr<IReferenceClock> clock;
  HRESULT hr = CreateSystemClock(clock.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // QueryInterface gives the caller its own reference; the local one is released on return, also
  // when iid is not supported.
  return clock->QueryInterface(iid, out);
}

}  // namespace

const std::vector<RegisteredFilter>& BuiltInFilters() {
  static const std::vector<RegisteredFilter>* list = [] {
    auto* l = new std::vector<RegisteredFilter>();
    DWORD order = 0;
    for (const auto& s : StandIns()) {
      RegisteredFilter f;
      f.clsid = s.clsid;
      f.category = CLSID_LegacyAmFilterCategory;
      f.friendly_name = s.name;
      f.merit = s.merit;
      f.order = order++;
      // The types of all pins are pooled by direction, so which pin a type belongs to is lost. The
      // DV splitter gives one input type and two output types, dvsd video and PCM audio. File
      // sources and kSplitter entries show no output types, because their outputs depend on the
      // file.
      for (const auto& p : s.pins) {
        auto& list = p.direction == PINDIR_INPUT ? f.input_types : f.output_types;
        for (const auto& t : p.direction == PINDIR_INPUT ? p.accepted : p.offered) list.push_back(t);
      }
      l->push_back(std::move(f));
    }
    return l;
  }();
  return *list;
}

// The first run comes at load time through g_registered. call_once makes later calls do nothing,
// and a caller arriving during the first run waits until the classes are registered.
void RegisterMediaClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClassObject(CLSID_FilterGraph, CreateGraph);
    RegisterClassObject(CLSID_FilterGraphNoThread, CreateGraph);
    RegisterClassObject(CLSID_SystemClock, CreateClock);
    RegisterClassObject(CLSID_SystemDeviceEnum, CreateSystemDeviceEnum);
    for (const auto& s : StandIns()) {
      // The creator captures the entry's address by value. That outlives the loop because StandIns
      // is never freed, and each later creation reads the entry through it.
      const StandIn* entry = &s;
      RegisterClassObject(s.clsid, [entry](IUnknown* outer, REFIID iid, void** out) {
        return CreateStandIn(*entry, outer, iid, out);
      });
    }
  });
}

namespace {
// The library's classes are there as soon as it is loaded.
const bool g_registered = (RegisterMediaClasses(), true);
}  // namespace

}  // namespace lumi
