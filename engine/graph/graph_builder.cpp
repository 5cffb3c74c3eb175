/*
 * Sets the playback graph builder up and takes it down. The constructor makes the utility object,
 * creates the decoder state folder and derives the ini path inside it; the destructor gives back
 * what is held through raw pointers.
 */
#include "graph/graph_builder.h"

#include <cstring>

#include "core/engine_helpers.h"
#include "paths/paths.h"
#include "types/text.h"

std::string TQVGraphBuilder::DecoderStateFolder() {
  char folder[MAX_PATH] = {};
  std::string base = lumi::KnownFolderPath(lumi::KnownFolder::RoamingAppData);
  // An empty base, or one that would not fit the buffer with its terminator, gives way to the temp
  // folder.
  if (base.empty() || base.size() >= MAX_PATH) base = lumi::KnownFolderPath(lumi::KnownFolder::Temp);
  std::strncpy(folder, base.c_str(), MAX_PATH - 1);
  MakePathA(folder, "Mirelon\\Vistamo");
  return folder;
}

TQVGraphBuilder::TQVGraphBuilder(GraphEngine* owner) : TGraph(owner), callback(this) {
  std::strcpy(classTag, "TQVGraphBuilder");
  utility = new TGraphUtility(this);
  const std::string folder = DecoderStateFolder();
  CreateDirectoryTreeA(folder.c_str());
  std::u16string path = lumi::Utf8ToUtf16(folder) + u"\\" + u"Zeq_AudioDecoder.ini";
  if (path.size() > 259) path.resize(259);
  decoderIniPath = std::move(path);
}

TQVGraphBuilder::~TQVGraphBuilder() {
  delete utility;
  utility = nullptr;
  forwardFacet.reset();
  // The builder's one reference, hence Release and not delete.
  if (digestSource) {
    digestSource->Release();
    digestSource = nullptr;
  }
}
