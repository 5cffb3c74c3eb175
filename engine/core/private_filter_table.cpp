/*
 * Keeps a table that ties each private filter's number and class identifier to a mode, a file name
 * and a friendly name. Fill clears the rows and adds the built-in list, and the lookups search the
 * filled part from the front. One shared table is built on first use, so an identifier changed in
 * it holds for later lookups. Display names come from that table or from the registry, depending
 * on the row's mode.
 */
#include "core/private_filter_table.h"

#include <cstring>

#include "core/filter_catalogue.h"
#include "core/guid_text.h"
#include "core/registry_helpers.h"
#include "types/text.h"

namespace {

struct BuiltInRow {
  int32_t id;
  int32_t mode;
  const char* clsid;
  const char* file;
  const char* friendly;
};
// Rows are found by searching, so the numbers need not be in order or without gaps: 5 follows 7
// and there is no 10. The list must fit in kMaxRows.
const BuiltInRow kRows[] = {
    {1, 1, "10D5F9E1-0360-11D5-8F2A-0080C84E9C39", "QVNavX.ax", "Mirelon DVD Navigator"},
    {2, 1, "9BC1B781-85E3-11D2-98D0-0080C84E9C39", "QVVsd.ax", "Mirelon Video/SP Decoder"},
    {3, 1, "4766A24D-8151-478F-9AB2-400EEAAFACC7", "QVLine21.ax", "Mirelon Line21 Decoder"},
    {4, 1, "9BC1B780-85E3-11D2-98D0-0080C84E9C39", "QVAud.ax", "Mirelon Audio Decoder"},
    {6, 1, "9D14362C-01F0-475E-982B-BF67E681CEF3", "QVAuTs.ax", "Mirelon TimeStretch Filter"},
    {7, 1, "6EA78BC1-ED35-11D3-9D11-0050BA0F91DA", "QVAdr.ax", "Mirelon Audio Renderer"},
    {5, 1, "3D5455E5-D8E8-4B4C-84AF-4703C5542042", "QVAudFx.ax", "Mirelon Audio Effect"},
    {8, 1, "54F4C1CD-D46A-11D4-9D0E-DA91C8F4645E", "QVAudioCD.ax", "Mirelon AudioCD Filter"},
    {9, 0, "75694556-060A-4393-B9DF-96F26630AFC3", "Glintor.dll", "Mirelon Multi-Channels Effect"},
    {11, 0, "CF1B6162-4555-4998-822A-4262490654BF", "QVEvr.dll", "Mirelon EVR Win"},
    {12, 1, "97C65D2F-B7E3-4F79-9CDC-1BCF37BD1AD8", "QVWenu.ax", "Mirelon Wenu"},
    {14, 1, "290D3967-C6F9-478F-9440-1CAD367D8900", "QVVSFix.ax", "Mirelon Video Fix"},
    {16, 0, "73662F70-2FA9-4CA8-9506-0F030C723C0E", "CMRender.ax", "Mirelon CMRender"},
    {17, 1, "57BE4C11-589A-45E0-BF76-84CF28DBCF92", "QVRGL.ax", "Mirelon Regulator"},
};

}  // namespace

// Calling this again brings back the built-in list and drops identifiers set through SetClsidById.
void PrivateFilterTable::Fill() {
  for (PrivateFilterRow& r : rows_) {
    r = PrivateFilterRow{};
    r.mode = 1;
  }
  count_ = 0;
  for (const BuiltInRow& r : kRows) Add(r.id, r.mode, GuidFromText(r.clsid), r.file, r.friendly);
}

void PrivateFilterTable::Add(int32_t id, int32_t mode, const GUID& clsid, const char* file, const char* friendly) {
  // A full table ignores the new row without telling the caller.
  if (count_ >= kMaxRows) return;
  PrivateFilterRow& r = rows_[count_++];
  r.id = id;
  r.mode = mode;
  r.clsid = clsid;
  lumi::CopyToField(r.file_name, sizeof r.file_name, file ? file : "");
  lumi::CopyToField(r.friendly_name, sizeof r.friendly_name, friendly ? friendly : "");
}

const PrivateFilterRow* PrivateFilterTable::FindRow(const GUID& clsid) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (rows_[i].clsid == clsid) return &rows_[i];
  }
  return nullptr;
}

// Returns the row's mode, not its position. An unknown class gives 1, the same as a row of mode 1.
int32_t PrivateFilterTable::FindByCLSID(const GUID& clsid) const {
  const PrivateFilterRow* r = FindRow(clsid);
  return r ? r->mode : 1;
}

std::string PrivateFilterTable::GetFileName(const GUID& clsid) const {
  const PrivateFilterRow* r = FindRow(clsid);
  return r ? r->file_name : "";
}

std::string PrivateFilterTable::GetFriendlyName(const GUID& clsid) const {
  const PrivateFilterRow* r = FindRow(clsid);
  return r ? r->friendly_name : "";
}

void PrivateFilterTable::SetClsidById(int32_t id, const GUID& clsid) {
  for (int32_t i = 0; i < count_; ++i) {
    // The row is no longer found under its old class identifier after this.
    if (rows_[i].id == id) rows_[i].clsid = clsid;
  }
}

GUID PrivateFilterTable::GetClsidById(int32_t id) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (rows_[i].id == id) return rows_[i].clsid;
  }
  return GUID_NULL;
}

PrivateFilterTable& GetPrivateFilterTable() {
  static PrivateFilterTable table = [] {
    PrivateFilterTable t;
    t.Fill();
    return t;
  }();
  return table;
}

std::string GetFilterDisplayName(const GUID& clsid) {
  const PrivateFilterTable& table = GetPrivateFilterTable();
  // The row numbered 9 has mode 0 and gives its table name; the row numbered 1 has mode 1 and is
  // looked up in the registry, as is a class not in the table.
  if (table.FindByCLSID(clsid) != 1) return table.GetFriendlyName(clsid);
  std::string name;
  if (!ReadClassRegistryName(clsid, name)) return "";
  return name.size() > 127 ? name.substr(0, 127) : name;  // names are held to 127 characters
}
