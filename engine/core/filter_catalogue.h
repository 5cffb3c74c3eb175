// FilterClsidCatalogue: the filter classes the engine creates or
// recognises, one process-wide variable per key, each with a built-in value
// that an installation can override line by line from the ini file named
// after the engine module (Playvex.ini beside Playvex.so).
#pragma once

#include <istream>
#include <string>

#include "types/guid.h"

extern GUID CLSID_QVNAVX, CLSID_QVVSD, CLSID_QVLINE21, CLSID_QVAUD, CLSID_QVADR, CLSID_QVAUDFX, CLSID_QVAUTS,
    CLSID_QVACD, CLSID_QVDEMUX, CLSID_QV3GPP, CLSID_QVM4VD, CLSID_QVAUDSPA, CLSID_QVSTREAM, CLSID_QVSUBTITLE,
    CLSID_QVAUDCM, CLSID_QVVIDFX, CLSID_QVH264DEC, CLSID_QVBDRENAV, CLSID_QVBDROMNAV, CLSID_QVAVCHDNAV,
    CLSID_QVIGDEC, CLSID_QVHDDVDNAV, CLSID_QVHDSPDEC, CLSID_QVVC1DEC, CLSID_QVM1SPLTER, CLSID_QVM2SPLTER,
    CLSID_QVMSPLTER, CLSID_QVCDGSRC, CLSID_QVCDGDEC, CLSID_QVHBMIXER, CLSID_QVGLINTOR, CLSID_QVADT, CLSID_QVWenu,
    CLSID_QVVSFIX, CLSID_QVDIGEST, CLSID_QVSWITCH, CLSID_CMRENDER, CLSID_DIVXDECODER, CLSID_QVREGULATOR,
    CLSID_QVSTREAM_PUSH, CLSID_QVVMEDIANAV, CLSID_QVCVD, CLSID_VORNE_MEDIA_SPLITTER, CLSID_HDTR_QVVSD,
    CLSID_HDTR_QVAUD, CLSID_HDTR_QVH264DEC, CLSID_HDTR_QVVC1DEC, CLSID_HDTR_QVUNIDEC, CLSID_QVUNIDEC,
    CLSID_QVDVDPROP;
// Keyless class variables of the same kind.
extern GUID CLSID_QVHBMIXER_HD;     // mixer class for HD sources
extern GUID CLSID_QVEVR;            // the maker's EVR-based renderer (private table row 11)
extern GUID CLSID_QVDECODER_EXTRA;  // further decoder of the decoder creators

struct FilterClsidEntry {
  const char* key;    // "CLSID_QVNAVX"
  GUID* variable;
  GUID built_in;
  const char* label;  // dump label, null when the dump leaves it out
};
constexpr int kFilterClsidCount = 50;
const FilterClsidEntry* FilterClsidTable();  // kFilterClsidCount entries, in catalogue order
const FilterClsidEntry* FindFilterClsidKey(const std::string& key);  // case-insensitive

// One line of the override file: true with the key's entry and the class id
// when the line sets one; false for comments and malformed lines.
bool ParseFilterClsidOverrideLine(std::string line, const FilterClsidEntry** entry, GUID* clsid);
// Applies every line of a stream; later lines win.
void ApplyFilterClsidOverrides(std::istream& in);

// The override file: the engine module's path with ".ini" for its extension.
std::string FilterClsidOverridePath();
// Applies the override file; a missing file changes nothing.
void LoadFilterClsidOverrides();
// Resets 14 keys to their built-in values, applies the override file, hands
// the current class ids to the private filter table, and writes the dump
// named by DX_DumpFilters.
void LoadFilterClsids();
// Writes the dump file named by the HKLM string DX_DumpFilters (under the
// settings root); nothing when it is empty. Returns the path written, or "".
std::string DumpFilterVersions();
