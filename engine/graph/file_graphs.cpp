// File graphs: a chosen source rendered by intelligent connect, 3GPP files
// through their own splitter, MPEG program files and AVC streams through
// the maker's splitters and demultiplexer.
#include <cstring>
#include <vector>

#include "com/com_runtime.h"
#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/build_scope.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

constexpr HRESULT kCannotRender = static_cast<HRESULT>(0x8004027A);
constexpr GUID kH264Subtype = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
constexpr GUID kH264FallbackA = {0x731B8592, 0x4001, 0x46D4, {0xB1, 0xA5, 0x33, 0xEC, 0x79, 0x2B, 0x45, 0x01}};
constexpr GUID kH264FallbackB = {0x04B31EE9, 0xEC66, 0x4CED, {0x8F, 0xF4, 0xA9, 0xE7, 0xE2, 0x2D, 0x1D, 0x8B}};

HRESULT SetDemuxProperty(IBaseFilter* demux, uint32_t id, uint32_t value) {
  ComPtr<IUnknown> setup;
  HRESULT hr = lumi::QueryPrivate(demux, priv::DemultiplexerSetup::kIid, setup);
  if (FAILED(hr)) return hr;
  return CallPrivate<priv::DemultiplexerSetup::SetProperty>(setup.Get(), id, &value);
}

bool PinHasMajor(IPin* pin, REFGUID major, const GUID* subtype = nullptr) {
  for (MediaTypeEnumerator t(pin); !t.end; t.Next()) {
    if (t.current->majortype == major && (!subtype || t.current->subtype == *subtype)) return true;
  }
  return false;
}

}  // namespace

// Ownership of the path moves along: Attach takes `path_in` over and Detach hands it to
// RenderSourceFile, so `path` must not be used after that call.
HRESULT GraphRoutines::BuildFileGraphA(REFCLSID sourceClsid, BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(true);
  if (FAILED(hr)) return hr;
  ChooseVideoRenderer(StreamsForAcceleration(), 0);
  hr = RenderSourceFile(path.Detach(), sourceClsid);
  if (FAILED(hr)) return PassHResult(hr);
  b.SetDecoderRoutingMode(2);
  b.PruneUnconnectedFilters();
  return guard.Finish();
}

HRESULT GraphRoutines::BuildFileGraphB(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(true);
  if (FAILED(hr)) return hr;
  ChooseVideoRenderer(1, 0);
  hr = Render3gppFile(path.Detach());
  if (FAILED(hr)) return PassHResult(hr);
  b.SetDecoderRoutingMode(255);
  b.PruneUnconnectedFilters();
  return guard.Finish();
}

// Builds the chain by hand: reader, splitter, then one video and one audio decoder, whose outputs
// go to RenderFreeOutputPins. It starts no guard of its own, so the caller must have begun the
// graph.
HRESULT GraphRoutines::Render3gppFile(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  ComPtr<IBaseFilter> reader, splitter, video, audio;
  HRESULT hr = b.AddSourceWithPath(CLSID_AsyncReader, path.Detach(), reader.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = b.AddFilterByClsid(CLSID_QV3GPP, splitter.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  if (FAILED(b.AddFilterByClsid(CLSID_QVM4VD, video.ReleaseAndGetAddressOf(), ""))) {
    hr = b.AddDmoWrapper(kDmoVideoDecoder, kDmoVideoCategory, video.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return PassHResult(hr);
  }
  const bool systemFirst = GetDXSetting("DX_DefaultMSAudec", 0) != 0;
  if (FAILED(b.AddFilterByClsid(systemFirst ? CLSID_SystemAudioDecoder : CLSID_QVAUD, audio.ReleaseAndGetAddressOf(), "")))
    b.AddFilterByClsid(systemFirst ? CLSID_QVAUD : CLSID_SystemAudioDecoder, audio.ReleaseAndGetAddressOf(), "");
  PrepareAudioRenderer();
  // Each step runs only if the one before it succeeded, so `hr` keeps the first failure. The order
  // follows the data: a filter can settle its output types once its input is connected.
  hr = ConnectFiltersDirect(reader.Get(), splitter.Get(), nullptr);
  if (SUCCEEDED(hr)) hr = ConnectFiltersDirect(splitter.Get(), video.Get(), nullptr);
  if (SUCCEEDED(hr)) hr = ConnectFiltersDirect(splitter.Get(), audio.Get(), nullptr);
  if (SUCCEEDED(hr)) hr = b.RenderFreeOutputPins(video.Get(), 1);
  if (SUCCEEDED(hr)) hr = b.RenderFreeOutputPins(audio.Get(), 1);
  if (FAILED(hr)) return PassHResult(hr);
  b.PruneUnconnectedFilters();
  return 0;
}

HRESULT GraphRoutines::BuildFileGraphC(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  ChooseVideoRenderer(1, 0);
  hr = b.graphBuilder->RenderFile(path.Get(), nullptr);
  if (FAILED(hr)) return PassHResult(hr);
  b.SetDecoderRoutingMode(255);
  b.PruneUnconnectedFilters();
  return guard.Finish();
}

HRESULT GraphRoutines::BuildMpegFileGraph(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  // The three alternatives are added only if the first splitter fails. Their results are ignored
  // because they are candidates, from which intelligent connect picks when RenderSourceFile runs.
  if (FAILED(AddUnnamed(CLSID_QVMSPLTER))) {
    AddUnnamed(CLSID_QVM1SPLTER);
    AddUnnamed(CLSID_QVM2SPLTER);
    AddUnnamed(CLSID_MMSPLITTER);
  }
  ComPtr<IBaseFilter> hardware;
  // The && chain gives the order of preference: hardware decoder, CLSID_QVVSD, then the system
  // decoder, each tried only when the one before could not be added.
  if (FAILED(b.AddHardwareDecoder(hardware.ReleaseAndGetAddressOf(), 1)) && FAILED(AddUnnamed(CLSID_QVVSD)))
    AddUnnamed(CLSID_SystemVideoDecoder);
  AddAudioDecodersInSettingOrder();
  ComPtr<IBaseFilter> configured;
  if (FAILED(b.GetAudioRendererType(configured.ReleaseAndGetAddressOf()))) AddUnnamed(CLSID_QVADR);
  ChooseVideoRenderer(2, 0);
  hr = RenderSourceFile(CopyOfPath(path), GUID_NULL);
  if (FAILED(hr)) return PassHResult(hr);
  // With a non-zero audio output mode and CLSID_QVAUD in the rendered graph, the audio renderer is
  // replaced by the channel mixer. The filter feeding the renderer is looked up before the
  // removal, because removal breaks the connection that leads to it.
  if (b.engine && b.engine->GetAudioOutputMode() != 0 && b.HasFilterWithClsid(CLSID_QVAUD) == S_OK) {
    ComPtr<IBaseFilter> renderer, feeding;
    if (b.FindAudioRenderer(renderer.ReleaseAndGetAddressOf()) == S_OK && renderer) {
      InputPinEnumerator in(renderer.Get());
      if (!in.end) GetConnectedPeer(in.current, feeding.ReleaseAndGetAddressOf());
    }
    IBaseFilter* victim = renderer.Detach();
    if (victim) b.RemoveFilter(&victim);
    hr = b.InsertAudioChannelMixer(feeding.Get());
    if (FAILED(hr)) return PassHResult(hr);
  } else {
    b.SetDecoderRoutingMode(255);
  }
  b.PruneUnconnectedFilters();
  return guard.Finish();
}

HRESULT GraphRoutines::ConnectDemuxOutputs(IBaseFilter* demux) {
  // The pins are collected before any is connected: building a chain can make the demultiplexer
  // change its pins, which would put an open enumerator out of step.
  std::vector<ComPtr<IPin>> outputs;
  for (OutputPinEnumerator o(demux); !o.end; o.Next()) outputs.emplace_back(o.current);
  for (auto& pin : outputs) {
    if (IsPinConnected(pin.Get())) continue;
    // Video is tested first, so a pin offering both kinds goes to the video chain; one offering
    // neither is left alone. A chain's failure is not returned, as the count below decides.
    if (PinHasMajor(pin.Get(), MEDIATYPE_Video)) ConnectVideoDecoderAndRenderer(pin.Get(), GUID_NULL);
    else if (PinHasMajor(pin.Get(), MEDIATYPE_Audio)) ConnectPinAudioChain(pin.Get());
  }
  // One connected output is enough: if the audio chain fails but the video chain holds, the count
  // is 1 and the result is success.
  if (TGraph::CountConnectedPins(demux, PINDIR_OUTPUT) == 0) return kCannotRender;
  b.PruneUnconnectedFilters();
  return 0;
}

HRESULT GraphRoutines::BuildAvcGraph(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(true);
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> demux, source;
  hr = b.AddFilterByClsid(CLSID_QVDEMUX, demux.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  if (SUCCEEDED(SetDemuxProperty(demux.Get(), 44455, 0))) {
    SetDemuxProperty(demux.Get(), 39202, 1);
    SetDemuxProperty(demux.Get(), 39203, 1);
  }
  hr = b.AddSourceWithPath(CLSID_AsyncReader, CopyOfPath(path), source.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = ConnectFilters(source.Get(), demux.Get());
  if (FAILED(hr)) return PassHResult(hr);
  // Noted before the outputs are connected, since a failure there may empty the graph, and the
  // answer is needed both for the second recipe and for the clock setting.
  bool h264 = false;
  for (OutputPinEnumerator o(demux.Get()); !o.end && !h264; o.Next())
    h264 = PinHasMajor(o.current, MEDIATYPE_Video, &kH264Subtype);
  hr = ConnectDemuxOutputs(demux.Get());
  // The second recipe serves H.264 only; other streams return the first failure. The half-built
  // graph is emptied and the file rendered from the start, which is why AddSourceWithPath above
  // was given a copy of the path.
  if (FAILED(hr) && h264) {
    b.EmptyGraph();
    AddUnnamed(kH264FallbackA);
    AddUnnamed(kH264FallbackB);
    ChooseVideoRenderer(StreamsForAcceleration(), 0);
    hr = RenderSourceFile(CopyOfPath(path), CLSID_AsyncReader);
  }
  if (FAILED(hr)) return PassHResult(hr);
  // A null sync source makes the graph run without a reference clock, so samples are rendered as
  // they arrive instead of waiting for their time stamps. The default of 0 keeps the clock.
  if (h264 && GetDXSetting("DX_AVC_ClockOff", 0) != 0) {
    ComPtr<IMediaFilter> graphFilter;
    if (SUCCEEDED(b.graphBuilder->QueryInterface(IID_IMediaFilter, graphFilter.OutVoid())))
      graphFilter->SetSyncSource(nullptr);
  }
  b.SetDecoderRoutingMode(255);
  InsertSubtitleFilter(2);
  b.PruneUnconnectedFilters();
  return guard.Finish();
}

namespace {

constexpr GUID kSubtitleBlockers[] = {
    {0x31345649, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
    {0x30355649, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
};
constexpr GUID kMpeg4DecoderA = {0x7B1E7FDD, 0xDC21, 0x4BB0, {0xBA, 0xF4, 0x4B, 0x1E, 0xD2, 0x35, 0x7D, 0xF8}};
constexpr GUID kMpeg4DecoderB = {0x94297043, 0xBD82, 0x4DFD, {0xB0, 0xDE, 0x81, 0x77, 0x73, 0x9C, 0x6D, 0x20}};

// The decoder a subtitle filter may follow, by decoder class.
bool HasSubtitleDecoder(TQVGraphBuilder& b, int32_t decoderClass) {
  // Class 0 needs no particular decoder and gives true at once. Class 1 has its own list, 2 and 3
  // share one, and any other value, such as 4, gives false. One listed decoder in the graph is
  // enough.
  std::vector<const GUID*> classes;
  if (decoderClass == 1) classes = {&CLSID_QVM4VD, &CLSID_DIVXDECODER, &kMpeg4DecoderA, &kMpeg4DecoderB};
  else if (decoderClass == 2 || decoderClass == 3) classes = {&CLSID_QVVSD, &CLSID_QVH264DEC, &CLSID_SystemVideoDecoder};
  else return decoderClass == 0;
  for (const GUID* clsid : classes)
    if (b.HasFilterWithClsid(*clsid) == S_OK) return true;
  return false;
}

// Puts the subtitle filter between `out` and `target`: intelligent
// connect, else directly with the decoder's YUY2 type.
bool LinkThroughSubtitle(IPin* out, IBaseFilter* subtitle, IBaseFilter* target) {
  if (SUCCEEDED(ConnectPinToFilter(out, subtitle)) && SUCCEEDED(ConnectFilters(subtitle, target))) return true;
  // If the first link succeeded and the second failed, the subtitle filter is half connected, so
  // its pins are freed before the direct attempt.
  DisconnectFilterPins(subtitle);
  AM_MEDIA_TYPE yuy2{};
  if (FAILED(FindPinMediaTypeBySubtype(out, MEDIASUBTYPE_YUY2, &yuy2))) return false;
  const bool linked = SUCCEEDED(ConnectPinToFilterDirect(out, subtitle, &yuy2)) &&
                      SUCCEEDED(ConnectFiltersDirect(subtitle, target, &yuy2));
  FreeMediaType(yuy2);
  // A false result has to leave the subtitle filter unconnected, because the caller then removes
  // it and joins the old pins again.
  if (!linked) DisconnectFilterPins(subtitle);
  return linked;
}

}  // namespace

// The font is read, changed and written back, so its other fields keep their values. A video
// height of 480 gives a font height of 480 / 18 = 26 and a width of 13. With no known video
// height, the font keeps its own height and only the width is worked out again.
void GraphRoutines::FitSubtitleFont(IUnknown* control) {
  LONG height = 0;
  ComPtr<IBasicVideo> video;
  if (SUCCEEDED(b.QueryGraphInterface(IID_IBasicVideo, video.OutVoid())) && video) video->get_VideoHeight(&height);
  SubtitleFontRecord font;
  CallPrivate<priv::SubtitleControl::GetFont>(control, &font);
  if (height >= 1) font.height = static_cast<int32_t>(height / 18);
  font.width = font.height / 2;
  CallPrivate<priv::SubtitleControl::SetFont>(control, static_cast<const SubtitleFontRecord*>(&font));
}

// Returns 1 when no subtitle filter is put in, 0 when one is, and a failure code if the filter
// lacks its control interface. As 1 is a success code, FAILED does not catch it.
HRESULT GraphRoutines::InsertSubtitleFilter(int32_t decoderClass) {
  if (GetDXSetting("DX_EnableQVSubTitle", 0) == 0) return 1;
  for (const GUID& clsid : kSubtitleBlockers)
    if (b.HasFilterWithClsid(clsid) == S_OK) return 1;
  // Turns a repeated call into a no-op: BuildAvcGraph inserts the filter itself, and BuildAsfGraph
  // calls this again afterwards.
  if (b.HasFilterWithClsid(CLSID_QVSUBTITLE) == S_OK) return 1;
  uint32_t status = 0;  // stays 0 when the navigation facet cannot answer
  if (auto call = ExternalGraphSteps().decoderCall6) call(&b, &status);
  // The status is read as signed, so a value with the top bit set, such as 0x80000000, ends the
  // attempt, while 0 lets it go on.
  if (static_cast<int32_t>(status) < 0) return 1;
  if (!HasSubtitleDecoder(b, decoderClass)) return 1;

  ComPtr<IBaseFilter> subtitle, target;
  if (FAILED(b.AddFilterByClsid(CLSID_QVSUBTITLE, subtitle.ReleaseAndGetAddressOf(), "")) || !subtitle) return 1;
  // Each exit between adding the filter and linking it goes through here, so that no unconnected
  // subtitle filter stays in the graph.
  auto giveUp = [&]() {
    IBaseFilter* victim = subtitle.Detach();
    b.RemoveFilter(&victim);
    return 1;
  };
  if (b.FindOverlayMixer(target.ReleaseAndGetAddressOf()) != S_OK &&
      b.FindVideoRenderer(target.ReleaseAndGetAddressOf()) != S_OK)
    return giveUp();
  ComPtr<IPin> in, out;
  {
    InputPinEnumerator first(target.Get());
    if (first.end) return giveUp();
    in = first.current;
  }
  if (FAILED(in->ConnectedTo(out.ReleaseAndGetAddressOf())) || !out) return giveUp();
  // Disconnect acts on one pin, so both ends of the link are released before either can be
  // connected anew.
  b.graphBuilder->Disconnect(out.Get());
  b.graphBuilder->Disconnect(in.Get());
  if (!LinkThroughSubtitle(out.Get(), subtitle.Get(), target.Get())) {
    // The subtitle filter is removed before the old link is restored, because Connect may use
    // filters already in the graph and could route through it again.
    giveUp();
    b.graphBuilder->Connect(out.Get(), in.Get());
    return 1;
  }

  ComPtr<IUnknown> control;
  HRESULT hr = lumi::QueryPrivate(subtitle.Get(), priv::SubtitleControl::kIid, control);
  if (FAILED(hr)) return PassHResult(hr);
  int32_t enabled = 0;
  // `enabled` starts at 0, so unless the call reports stream 0 as enabled, the filter stays linked
  // and the font and renderer steps are skipped.
  CallPrivate<priv::SubtitleControl::IsStreamEnabled>(control.Get(), 0u, &enabled);
  if (enabled == 0) return 0;
  FitSubtitleFont(control.Get());
  if (GetFilterClsid(target.Get()) == CLSID_EnhancedVideoRenderer) {
    int32_t shown = 0;
    CallPrivate<priv::SubtitleControl::SetOption>(control.Get(), 1u, &shown, 0u);
    if (shown == 0) {
      // The decoder chain is rebuilt on renderer 7.
      ComPtr<IBaseFilter> decoder;
      PIN_INFO info{};
      // QueryPinInfo returns the filter with a reference added. Attach takes that reference over
      // without adding another, so the ComPtr's release balances it.
      if (SUCCEEDED(out->QueryPinInfo(&info)) && info.pFilter) decoder.Attach(info.pFilter);
      ComPtr<IPin> decoderIn, peer;
      if (decoder) {
        InputPinEnumerator first(decoder.Get());
        if (!first.end) decoderIn = first.current;
      }
      // `peer` is the output pin that feeds the decoder. The link is cut at both ends and the
      // renderer chosen before Render is called, as Render builds the chain downstream of that
      // pin.
      if (decoderIn && SUCCEEDED(decoderIn->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) {
        b.graphBuilder->Disconnect(peer.Get());
        b.graphBuilder->Disconnect(decoderIn.Get());
        b.PruneUnconnectedFilters();
        ChooseVideoRenderer(StreamsForAcceleration(), 2);
        b.graphBuilder->Render(peer.Get());
      }
    }
  }
  return 0;
}

namespace {

// Copies four bytes without needing alignment. The caller must keep offset + 4 within the block.
void Put32(std::vector<uint8_t>& block, size_t offset, uint32_t value) { std::memcpy(&block[offset], &value, 4); }

}  // namespace

// The "Video" pin of a network transport stream: H.264 at 720x480, 4:3.
std::vector<uint8_t> StreamVideoFormatBlock() {
  // Laid out as an MPEG2VIDEOINFO, whose sequence header starts at byte 132. The zero fill
  // matters: fields not written below, such as rcTarget at bytes 16 to 31, are read as zero.
  std::vector<uint8_t> block(212, 0);
  Put32(block, 8, 720);              // rcSource.right
  Put32(block, 12, 480);             // rcSource.bottom
  Put32(block, 32, 8000000);         // dwBitRate
  // In units of 100 ns: 10,000,000 / 333,667 is about 29.97 frames a second. The field is 64 bits
  // wide, so Put32 cannot write it.
  const uint64_t frame = 333667;     // AvgTimePerFrame
  std::memcpy(&block[40], &frame, 8);
  Put32(block, 56, 4);               // dwPictAspectRatioX
  Put32(block, 60, 3);               // dwPictAspectRatioY
  Put32(block, 72, 40);              // biSize
  Put32(block, 76, 720);             // biWidth
  Put32(block, 80, 480);             // biHeight
  Put32(block, 88, 0x00780061);      // biCompression
  Put32(block, 92, 0x00310000);      // biSizeImage
  Put32(block, 96, 2000);            // biXPelsPerMeter
  Put32(block, 100, 0xD842);         // biYPelsPerMeter
  Put32(block, 104, 16);             // biClrUsed
  Put32(block, 108, 2);              // biClrImportant
  Put32(block, 116, 22);             // cbSequenceHeader
  const uint8_t header[20] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x84, 0x80,
                              0x2E, 0x00, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x3D};
  std::memcpy(&block[132], header, sizeof header);
  return block;
}

// The "Audio" pin: Dolby AC-3, 2 channels at 48 kHz.
std::vector<uint8_t> StreamAudioFormatBlock() {
  WAVEFORMATEX wave{};
  wave.wFormatTag = 0x2000;
  wave.nChannels = 2;
  wave.nSamplesPerSec = 48000;
  wave.nAvgBytesPerSec = 6000;
  wave.nBlockAlign = 144;
  wave.wBitsPerSample = 16;
  wave.cbSize = 5;
  // WAVEFORMATEX is packed to 18 bytes, so with the 5 extra bytes announced in cbSize the block
  // has 23. The extra byte at index 18 is set to 1 and the other four stay 0.
  std::vector<uint8_t> block(sizeof wave + 5, 0);
  std::memcpy(block.data(), &wave, sizeof wave);
  block[sizeof wave] = 1;
  return block;
}

namespace {

constexpr GUID kAc3Subtype = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

HRESULT CreateDemuxPin(IMpeg2Demultiplexer* demux, const char16_t* name, REFGUID major, REFGUID subtype,
                       REFGUID format, const std::vector<uint8_t>& block) {
  lumi::MediaType type(major, subtype, format);
  type.SetFormat(format, block.data(), static_cast<ULONG>(block.size()));
  std::u16string pinName(name);
  ComPtr<IPin> pin;
  // The returned pin reference is dropped at once. The demultiplexer keeps the pin, and
  // ConnectDemuxOutputs later finds it by enumeration.
  return demux->CreateOutputPin(&type.Get(), pinName.data(), pin.ReleaseAndGetAddressOf());
}

}  // namespace

HRESULT GraphRoutines::BuildStreamGraph(uint32_t low, uint32_t high, BSTR url_in) {
  lumi::BStr url;
  url.Attach(url_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(true);
  if (FAILED(hr)) return hr;
  // Only an H.264 network stream is served.
  if (low != 0x8080000 || high != 0) return E_FAIL;
  const bool push = GetDXSetting("DX_ForceStreamSource", 0) == 1;
  ComPtr<IBaseFilter> source;
  hr = b.AddFilterByClsid(push ? CLSID_QVSTREAM_PUSH : CLSID_URLReader, source.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IFileSourceFilter> file;
  // The URL reader is loaded here. The push source is not; in the branch for other URLs it gets
  // Load if it reports no current file.
  if (!push) {
    hr = source->QueryInterface(IID_IFileSourceFilter, file.OutVoid());
    if (SUCCEEDED(hr)) hr = file->Load(url.Get(), nullptr);
    if (FAILED(hr)) return PassHResult(hr);
  }
  const std::u16string text = url.Str();
  const int32_t type = MediaFileTypeOf(text);
  if (type == MFT_M2TS || type == MFT_TS) {
    ComPtr<IBaseFilter> demux;
    hr = b.AddFilterByClsid(CLSID_QVDEMUX, demux.ReleaseAndGetAddressOf(), "");
    if (FAILED(hr)) return PassHResult(hr);
    SetDemuxProperty(demux.Get(), 44454, 0);
    hr = ConnectFiltersDirect(source.Get(), demux.Get(), nullptr);
    if (FAILED(hr)) return PassHResult(hr);
    ComPtr<IMpeg2Demultiplexer> pins;
    if (FAILED(demux->QueryInterface(IID_IMpeg2Demultiplexer, pins.OutVoid())) || !pins) return E_FAIL;
    // The output pins are made from fixed formats before ConnectDemuxOutputs runs, since that
    // works on the pins that exist when it is called.
    hr = CreateDemuxPin(pins.Get(), u"Video", MEDIATYPE_Video, kH264Subtype, FORMAT_MPEG2Video, StreamVideoFormatBlock());
    if (SUCCEEDED(hr))
      hr = CreateDemuxPin(pins.Get(), u"Audio", MEDIATYPE_Audio, kAc3Subtype, FORMAT_WaveFormatEx, StreamAudioFormatBlock());
    if (SUCCEEDED(hr)) hr = ConnectDemuxOutputs(demux.Get());
    if (FAILED(hr)) return PassHResult(hr);
  } else {
    // The search is case-sensitive and covers the whole URL, so only lowercase "youtube" lets the
    // build go on.
    if (text.find(u"youtube") == std::u16string::npos) return E_NOTIMPL;
    int32_t one = 1;
    ComPtr<IUnknown> option;
    if (lumi::QueryPrivate(source.Get(), priv::SourceOption::kIid, option) == S_OK)
      CallPrivate<priv::SourceOption::SetOption>(option.Get(), 3u, reinterpret_cast<uintptr_t>(&one));
    LPOLESTR current = nullptr;
    if (!file) source->QueryInterface(IID_IFileSourceFilter, file.OutVoid());
    // The name is judged before it is freed. A URL reader loaded above that reports its file is
    // not loaded twice; a source with no name yet gets Load now.
    const bool loaded = file && SUCCEEDED(file->GetCurFile(&current, nullptr)) && current && *current;
    if (current) CoTaskMemFree(current);
    if (!loaded && file) file->Load(url.Get(), nullptr);
    ComPtr<IBaseFilter> splitter;
    hr = b.AddFilterByClsid(CLSID_QV3GPP, splitter.ReleaseAndGetAddressOf(), "");
    if (FAILED(hr)) return PassHResult(hr);
    ComPtr<IUnknown> splitterOption;
    if (lumi::QueryPrivate(splitter.Get(), priv::SplitterOption::kIid, splitterOption) == S_OK)
      CallPrivate<priv::SplitterOption::Set>(splitterOption.Get(), 2u, &one);
    ConnectFilters(source.Get(), splitter.Get());
    ComPtr<IBaseFilter> hardware, qdecode;
    // The outcome is kept so that the splitter option for a "QDecode Source" filter is set first
    // and software decoders are added only if this failed.
    const HRESULT chosen = b.AddHardwareDecoder(hardware.ReleaseAndGetAddressOf(), 1);
    if (splitterOption && b.FindFilterByName(u"QDecode Source", qdecode.ReleaseAndGetAddressOf()) == S_OK)
      CallPrivate<priv::SplitterOption::Set>(splitterOption.Get(), 3u, &one);
    if (FAILED(chosen) && FAILED(AddUnnamed(CLSID_QVH264DEC))) AddUnnamed(CLSID_SystemVideoDecoder);
    AddUnnamed(CLSID_QVAUD);
    ChooseVideoRenderer(1, 0);
    b.RenderFreeOutputPins(splitter.Get(), 10);
  }
  b.PruneUnconnectedFilters();
  return guard.Finish();
}
