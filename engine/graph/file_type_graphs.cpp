// Media files by file type: the fall-back route of the open step. A
// recipe picked by the file's (or an HTTP URL's) extension, else a generic
// graph from a fixed set of decoders, then the shared post-processing.
#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/build_scope.h"
#include "graph/builder_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_routines.h"
#include "paths/paths.h"
#include "types/text.h"

using lumi::ComPtr;

namespace {

constexpr GUID kUrlSource = {0x4B428940, 0x263C, 0x11D1, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
constexpr GUID kDvrMsDecoder = {0x0B2F8A13, 0x67C5, 0x41A4, {0xB9, 0xBC, 0xEE, 0x26, 0xAD, 0x79, 0xF6, 0xD3}};

bool StartsWithHttp(const std::u16string& path) {
  static const std::u16string kScheme = u"http://";
  if (path.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char16_t c = path[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

// The .cdg file's companion: the same path with "MP3" for its extension.
std::u16string CompanionMp3(const std::u16string& path) {
  // A dot counts only after the last slash. "a/song.cdg" becomes "a/song.MP3", while in "a.b/song"
  // the dot belongs to the folder and the result is "a.b/song.MP3".
  const size_t dot = path.find_last_of(u'.');
  const size_t slash = path.find_last_of(u"/\\");
  const std::u16string stem = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)
                                  ? path.substr(0, dot + 1)
                                  : path + u".";
  return stem + u"MP3";
}

}  // namespace

HRESULT GraphRoutines::BuildAsfGraph(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(true);
  if (FAILED(hr)) return hr;
  const std::u16string text = path.Str();
  // An HTTP URL leaves here: the later steps, such as the overlay mixer, subtitles and decoder
  // fixes, are not applied to it.
  if (StartsWithHttp(text)) {
    hr = RenderUrlSource(CopyOfPath(path));
    if (FAILED(hr)) return PassHResult(hr);
    b.SetDecoderRoutingMode(2);
    return guard.Finish();
  }
  // Starts as a failure so that a type without a recipe reaches the generic graph just as a failed
  // recipe does. Each recipe gets its own copy of the path, since BuildGenericGraph may still need
  // it.
  hr = E_FAIL;
  switch (MediaFileTypeOf(text)) {
    case MFT_MP4:
    case MFT_MOV:
    case MFT_M4V:
      hr = BuildMp4Graph(CopyOfPath(path));
      break;
    case MFT_ASF:
    case MFT_WMV:
      hr = BuildWmvGraph(CopyOfPath(path));
      break;
    case MFT_AVI:
      hr = BuildAviGraph(CopyOfPath(path));
      break;
    case MFT_MP3:
      // Tests one bit: 2 and 3 reject the file, 1 and 4 do not. A rejection returns at once and so
      // skips the generic graph too.
      if (GetDXSetting("DX_RejectedAudioFormat", 0) & 2) return E_FAIL;
      hr = RenderSourceFile(CopyOfPath(path), CLSID_WMAsfReader);
      break;
    case MFT_KAR:
    case MFT_MID:
      hr = b.BuildMidiChain(CopyOfPath(path));
      break;
    case MFT_MKV:
    case MFT_MKA:
      hr = BuildSplitterFileChain(CopyOfPath(path));
      break;
    case MFT_264: case MFT_H264: case MFT_M2TS: case MFT_VC1: case MFT_TS: case MFT_MTS: case MFT_M2T:
      // A routine of its own: it makes its graph and rolls back on failure.
      hr = BuildAvcGraph(CopyOfPath(path));
      break;
    case MFT_DVRMS:
      hr = BuildDvrMsGraph(CopyOfPath(path));
      break;
    case MFT_CDG:
      hr = BuildCdgFileGraph(CopyOfPath(path));
      break;
    case MFT_TIVO:
      ChooseVideoRenderer(1, 0);
      // The decoders go in before the source is rendered, so that intelligent connect has them at
      // hand.
      for (const GUID* clsid : {&CLSID_QVVSD, &CLSID_QVAUD, &CLSID_QVMSPLTER}) AddUnnamed(*clsid);
      hr = RenderSourceFile(CopyOfPath(path), GUID_NULL);
      break;
    case MFT_WTV:
      ChooseVideoRenderer(1, 0);
      AddUnnamed(CLSID_SystemVideoDecoder);
      AddUnnamed(GetDXSetting("DX_DefaultMSAudec", 0) != 0 ? CLSID_SystemAudioDecoder : CLSID_QVAUD);
      hr = RenderSourceFile(CopyOfPath(path), GUID_NULL);
      break;
    default:
      break;  // no recipe: the generic graph
  }
  if (FAILED(hr)) {
    hr = BuildGenericGraph(path);
    if (FAILED(hr)) return hr;
  }
  if (GetDXSetting("DX_RetryOverlayMixer", 1) != 0) b.InsertOverlayMixer();
  RewireMpeg4Decoder();
  b.PruneUnconnectedFilters();
  b.vetDecoders = 1;
  b.SetDecoderRoutingMode(255);
  InsertSubtitleFilter(1);
  ApplyDecoderFixes(34);
  b.PruneUnconnectedFilters();
  return guard.Finish();
}

HRESULT GraphRoutines::BuildGenericGraph(const lumi::BStr& path) {
  // The recipe before may have left filters behind, which are cleared, or no graph at all, as
  // after a rollback in BuildAvcGraph; then a new one is made.
  if (b.graphBuilder) {
    b.EmptyGraph();
  } else {
    const HRESULT made = CreateFilterGraph(&b);
    if (FAILED(made)) return PassHResult(made);
  }
  ChooseVideoRenderer(StreamsForAcceleration(), 0);
  AddMpegSplitters();
  ComPtr<IBaseFilter> hardware;
  // The results of these additions are ignored: each filter is a candidate for RenderSourceFile,
  // and a missing one narrows the choice without ending the build.
  b.AddHardwareDecoder(hardware.ReleaseAndGetAddressOf(), 1);
  AddUnnamed(CLSID_SystemVideoDecoder);
  AddUnnamed(CLSID_SystemAudioDecoder);
  AddDmoVideoDecoder(kDmoVideoDecoder, kDmoVideoCategory);
  for (const GUID* clsid : {&CLSID_QVH264DEC, &CLSID_QVAUD, &CLSID_DIVXDECODER, &CLSID_QVM4VD}) AddUnnamed(*clsid);
  if (IsWindowsNT()) AddUnnamed(CLSID_QVVSD);
  for (const GUID* clsid : {&CLSID_QV3GPP, &CLSID_QVDEMUX, &CLSID_QVVC1DEC}) AddUnnamed(*clsid);
  HRESULT hr = RenderSourceFile(CopyOfPath(path), GUID_NULL);
  if (SUCCEEDED(hr)) return hr;
  // The last attempt does without the added decoders: the graph is emptied and just a renderer is
  // chosen, which leaves the other filters to intelligent connect.
  b.EmptyGraph();
  ChooseVideoRenderer(1, 0);
  return RenderSourceFile(CopyOfPath(path), GUID_NULL);
}

void GraphRoutines::AddMpegSplitters() {
  // Without an engine, or with the option at 0, no splitter is added. Otherwise the other two come
  // in only if the first fails.
  if (b.engine && b.engine->GetMpegSplitterOption() != 0 && FAILED(AddUnnamed(CLSID_QVMSPLTER))) {
    AddUnnamed(CLSID_QVM1SPLTER);
    AddUnnamed(CLSID_QVM2SPLTER);
  }
}

HRESULT GraphRoutines::RenderUrlSource(BSTR url_in) {
  lumi::BStr url;
  url.Attach(url_in);
  PrepareAudioRenderer();
  const int32_t type = MediaFileTypeOf(url.Str());
  HRESULT hr = E_FAIL;
  if (type == MFT_MP4 || type == MFT_ASF || type == MFT_WMV || type == MFT_WMA) {
    ChooseVideoRenderer(1, 0);
    hr = RenderSourceFile(CopyOfPath(url), CLSID_WMAsfReader);
    // A failure here does not return. It falls through to the attempt at the end, which names no
    // source filter.
    if (SUCCEEDED(hr)) return 0;
  } else if (type == MFT_JPG || type == MFT_JPEG) {
    // The picture goes to the user's own folder, never to a file every
    // user shares; each picture overwrites it.
    ChooseVideoRenderer(1, 0);
    const std::string picture = UserKinetraFolder() + "/QVTemp.jpg";
    hr = DownloadUrlToFile(&b, CopyOfPath(url), picture.c_str());
    if (FAILED(hr)) return PassHResult(hr);
    return RenderSourceFile(SysAllocString(lumi::Utf8ToUtf16(picture).c_str()), GUID_NULL);
  } else {
    // Three source filters are tried in order. Each round begins by emptying the graph, so that
    // nothing from a failed round takes part in the next.
    for (const GUID* source : {&kUrlSource, &CLSID_URLReader, &CLSID_WMAsfReader}) {
      b.EmptyGraph();
      ChooseVideoRenderer(StreamsForAcceleration(), 0);
      if (SUCCEEDED(RenderSourceFile(CopyOfPath(url), *source))) return 0;
    }
  }
  b.EmptyGraph();
  ChooseVideoRenderer(StreamsForAcceleration(), 0);
  return RenderSourceFile(CopyOfPath(url), GUID_NULL);
}

// `path` goes straight to RenderSourceFile and must not be used after that. Pruning runs whether
// or not rendering worked, and the render result is what is returned.
HRESULT GraphRoutines::BuildDvrMsGraph(BSTR path) {
  b.vetDecoders = 1;
  b.renderChainFlag = 1;
  AddUnnamed(GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_DVRMS_QVMMD") != 0 ? kDvrMsDecoder : CLSID_QVVSD);
  AddUnnamed(CLSID_QVAUD);
  ChooseVideoRenderer(StreamsForAcceleration(), WindowsMajorVersion() > 5 ? 5 : 0);
  const HRESULT hr = RenderSourceFile(path, CLSID_StreamBufferSource);
  b.PruneUnconnectedFilters();
  return hr;
}

HRESULT GraphRoutines::BuildCdgFileGraph(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  ChooseVideoRenderer(1, 0);
  ComPtr<IBaseFilter> source, decoder;
  HRESULT hr = b.AddSourceWithPath(CLSID_QVCDGSRC, CopyOfPath(path), source.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = b.AddFilterByClsid(CLSID_QVCDGDEC, decoder.ReleaseAndGetAddressOf(), "");
  if (SUCCEEDED(hr)) hr = ConnectFilters(source.Get(), decoder.Get());
  if (FAILED(hr)) return PassHResult(hr);
  PrepareAudioRenderer();
  hr = b.RenderFreeOutputPins(decoder.Get(), 10);
  if (FAILED(hr)) return PassHResult(hr);
  // The companion audio, found by any case of its extension; a missing one
  // leaves the disc as video only.
  std::u16string companion = CompanionMp3(path.Str());
  // The name made above ends in upper-case MP3, which may not match on a case-sensitive file
  // system. An empty answer keeps that name.
  const std::string native = lumi::ToNativePath(companion);
  if (!native.empty()) companion = lumi::Utf8ToUtf16(native);
  // The audio is rendered into the same graph as the picture, so both run on one clock.
  b.graphBuilder->RenderFile(companion.c_str(), nullptr);
  return 0;
}
