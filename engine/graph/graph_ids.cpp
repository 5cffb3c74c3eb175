/*
 * Turns id texts into GUIDs and keeps one shared set of them, built at the first GetGraphIds call
 * and constant from then on.
 */
#include "graph/graph_ids.h"

GUID GraphIdFromText(const char* text) {
  GUID id = GUID_NULL;
  lumi::GuidFromString(text, id);
  return id;
}

const GraphIds& GetGraphIds() {
  // The texts fill the members of GraphIds by position: the seventh, {F3E73A93-...}, becomes
  // audioDecoderRate. The members share one type, so a swapped pair would compile and silently
  // make look-ups compare against the wrong id.
  static const GraphIds ids = {
      GraphIdFromText("{0B865B8A-ABCA-4CC0-B714-E26C5E28071B}"),
      GraphIdFromText("{E972830F-9A57-49D4-90A0-D3D289C71CF2}"),
      GraphIdFromText("{66AA0EC6-10E5-494C-AE9B-5541264CE597}"),
      GraphIdFromText("{A1EB433F-33D1-42BD-9DC1-EFFD95E7F98B}"),
      GraphIdFromText("{BEE8197C-D04A-4497-B5A6-DA697705CCD1}"),
      GraphIdFromText("{0FD3847A-D1ED-4233-A927-C6E5227A33FB}"),
      GraphIdFromText("{F3E73A93-3217-4AA1-A825-E3798D9A6063}"),
      GraphIdFromText("{CF171977-8388-4F1B-85F6-742C0E04C4A5}"),
      GraphIdFromText("{204D5E75-FBE8-440D-B404-E83CB8CD6496}"),
      GraphIdFromText("{7ECD0F00-BEB2-405F-924A-18AC4075A67F}"),
      GraphIdFromText("{2C7A5266-37F9-4325-99D8-FC256A3F60D0}"),
      GraphIdFromText("{CF1B6162-4555-4998-822A-4262490654BF}"),
      GraphIdFromText("{A0025E90-E45B-11D1-ABE9-00A0C905F375}"),
      GraphIdFromText("{36B73880-0000-0000-0000-000000000000}"),
  };
  return ids;
}
