/*
 * Keeps the filter class ids in process-wide variables and lets an ini file named after the engine
 * module replace them. Each variable starts from a text constant, and FilterClsidTable ties its
 * key to its address and its built-in value, so the parser, the loader and the dump all reach the
 * variables through that one table. LoadFilterClsids runs the steps in a fixed order: reset some
 * variables, apply the ini lines, copy eleven ids into the private filter table, then write the
 * optional dump. Code that reads a variable directly sees whatever the last applied line left
 * there.
 */
#include "core/filter_catalogue.h"

#include <cstdio>
#include <fstream>

#include "core/dx_settings.h"
#include "core/engine_module.h"
#include "core/guid_text.h"
#include "core/private_filter_table.h"
#include "core/registry_helpers.h"
#include "paths/paths.h"
#include "types/text.h"

namespace {

// Built-in values, parsed from text when the module loads.
struct BuiltIn {
  // Must match the variable's name letter for letter, because BuiltInOf compares with case:
  // "CLSID_QVWenu" keeps its lower-case letters here and in the call that looks it up.
  const char* key;
  // 36 characters without braces, the same form that opens a line of the override file.
  const char* text;
  const char* label;
};
// The array size is fixed, so a new key needs kFilterClsidCount raised together with a row here, a
// variable, a row in FilterClsidTable and the extern declaration. Some ids occur twice on purpose
// of separate keys: CLSID_QVVSD and CLSID_HDTR_QVVSD start equal but are two variables, and
// overriding one leaves the other as it was.
const BuiltIn kBuiltIns[kFilterClsidCount] = {
    {"CLSID_QVNAVX", "10D5F9E1-0360-11D5-8F2A-0080C84E9C39", "QVNavX.ax"},
    {"CLSID_QVVSD", "9BC1B781-85E3-11D2-98D0-0080C84E9C39", "QVVSD.ax"},
    {"CLSID_QVLINE21", "4766A24D-8151-478F-9AB2-400EEAAFACC7", "QVLine21.ax"},
    {"CLSID_QVAUD", "9BC1B780-85E3-11D2-98D0-0080C84E9C39", "QVAud.ax"},
    {"CLSID_QVADR", "6EA78BC1-ED35-11D3-9D11-0050BA0F91DA", "QVAdr.ax"},
    {"CLSID_QVAUDFX", "3D5455E5-D8E8-4B4C-84AF-4703C5542042", "QVAudFX.ax"},
    {"CLSID_QVAUTS", "9D14362C-01F0-475E-982B-BF67E681CEF3", "QVAuTS.ax"},
    {"CLSID_QVACD", "54F4C1CD-D46A-11D4-9D0E-DA91C8F4645E", "QVAudioCD.ax"},
    {"CLSID_QVDEMUX", "DD12E820-CD18-11D4-8297-0050BAC1E668", "QVDemuxer.ax"},
    {"CLSID_QV3GPP", "A05CDF6C-287E-47A1-A407-A477A8A5FDCA", "QVM4Splt.ax"},
    {"CLSID_QVM4VD", "412FC6AD-332A-446D-A548-1AE8D186BA93", "QVM4VD.ax"},
    {"CLSID_QVAUDSPA", "3689ACCC-32F7-4F89-B35D-BD89EB3A7D5A", "QVAudSPA.ax"},
    {"CLSID_QVSTREAM", "D898F09A-0C2B-43DC-A1B1-47349CA759A3", "QVStream.ax"},
    {"CLSID_QVSUBTITLE", "3FFC8E12-7BC0-4517-8B64-85B5A5B186A7", "QVSubTitle.ax"},
    {"CLSID_QVAUDCM", "01350E59-4EA5-497E-BD89-466F5F22446E", "QVAudCM.ax"},
    {"CLSID_QVVIDFX", "AE7B497B-7738-4555-8C4D-CD387A59B367", "QVVidFx.ax"},
    {"CLSID_QVH264DEC", "F141C519-48A6-4B92-8053-AFEE27D5D069", "QV264Dec.ax"},
    {"CLSID_QVBDRENAV", "8DF4AADD-B9B4-4B97-82A1-82E6FBDA653A", "QVBDRENav.ax"},
    {"CLSID_QVBDROMNAV", "5AD0FCB1-F5C2-4F39-A2A7-74758880EF9D", "QVBDROMNav.ax"},
    {"CLSID_QVAVCHDNAV", "59785DD8-DC51-46EF-AD5F-23CFE812A693", "QVAVCHDNav.ax"},
    {"CLSID_QVIGDEC", "D560C375-10D0-444A-9957-73501ED10FBB", "QVIGDecoder.ax"},
    {"CLSID_QVHDDVDNAV", "AC5CFDA8-F3B3-4E8F-A31C-E8120193EF8E", "HDDVDNav.ax"},
    {"CLSID_QVHDSPDEC", "2F8261E4-039F-4618-9FBF-59118D19BD61", "QVHDSPDec.ax"},
    {"CLSID_QVVC1DEC", "90DD4E08-9509-4B4F-89A3-721F1A9AE609", "QVVC1Dec.ax"},
    {"CLSID_QVM1SPLTER", "D245C580-5520-11D5-B519-0050BA2413EB", "QVM1Splter.ax"},
    {"CLSID_QVM2SPLTER", "F0D0CAEC-F51B-4B58-91FB-E0C1E6F4B825", "QVM2Splter.ax"},
    {"CLSID_QVMSPLTER", "CB0FA0D5-5421-47EA-9F1D-197F90345609", "QVSplter.ax"},
    {"CLSID_QVCDGSRC", "452DEC60-F915-4BFC-BB2A-D75832FBCC64", "QVCdgSource.ax"},
    {"CLSID_QVCDGDEC", "4581452C-0A7F-4F7D-B3A5-B95441999834", "QVCdgDecoder.ax"},
    {"CLSID_QVHBMIXER", "069FFB51-2FF8-4CCD-8840-190D34BB2911", "QVHBMixer.ax"},
    {"CLSID_QVGLINTOR", "75694556-060A-4393-B9DF-96F26630AFC3", "Glintor.dll"},
    {"CLSID_QVADT", "46E044D0-A3C4-4CFE-81D2-7891E1860C52", "QVADT.ax"},
    {"CLSID_QVWenu", "97C65D2F-B7E3-4F79-9CDC-1BCF37BD1AD8", "QVWenu.ax"},
    {"CLSID_QVVSFIX", "290D3967-C6F9-478F-9440-1CAD367D8900", "QVVSFix.ax"},
    {"CLSID_QVDIGEST", "6900C4A4-8B60-4997-B7FA-3C453380E64F", nullptr},
    {"CLSID_QVSWITCH", "84E5B599-5591-49C1-A58C-AC43B3D6F3A7", nullptr},
    {"CLSID_CMRENDER", "73662F70-2FA9-4CA8-9506-0F030C723C0E", nullptr},
    {"CLSID_DIVXDECODER", "78766964-0000-0010-8000-00AA00389B71", nullptr},
    {"CLSID_QVREGULATOR", "57BE4C11-589A-45E0-BF76-84CF28DBCF92", "QVRGL.ax"},
    {"CLSID_QVSTREAM_PUSH", "46499C26-DD0C-4C0A-B917-A6065ECC0860", nullptr},
    {"CLSID_QVVMEDIANAV", "B0123739-752A-4FCD-867F-7BB7244EA743", nullptr},
    {"CLSID_QVCVD", "8A0836E9-6E48-454D-8F68-507BC13F3D0B", nullptr},
    {"CLSID_VORNE_MEDIA_SPLITTER", "55DA30FC-F16B-49FC-BAA5-AE59FC65F82D", nullptr},
    {"CLSID_HDTR_QVVSD", "9BC1B781-85E3-11D2-98D0-0080C84E9C39", "QVVSD.ax (OsPrEl)"},
    {"CLSID_HDTR_QVAUD", "9BC1B780-85E3-11D2-98D0-0080C84E9C39", "QVAud.ax (OsPrEl)"},
    {"CLSID_HDTR_QVH264DEC", "F141C519-48A6-4B92-8053-AFEE27D5D069", "QV264Dec.ax (OsPrEl)"},
    {"CLSID_HDTR_QVVC1DEC", "90DD4E08-9509-4B4F-89A3-721F1A9AE609", "QVVC1Dec.ax (OsPrEl)"},
    {"CLSID_HDTR_QVUNIDEC", "9D88BEB6-AE23-4E51-B3DF-C21A0B1EBE95", "QVBroadCom Filter (Osprel)"},
    {"CLSID_QVUNIDEC", "9D88BEB6-AE23-4E51-B3DF-C21A0B1EBE95", "Generic BroadCom Filter"},
    {"CLSID_QVDVDPROP", "E31C459D-9154-430D-8A24-FA372082FD58", nullptr},
};

// Linear search that runs once for each variable during static initialisation. It can rely on
// kBuiltIns at that point because the rows hold only constants and need no run-time construction.
GUID BuiltInOf(const char* key) {
  for (const BuiltIn& b : kBuiltIns) {
    if (std::string(b.key) == key) return GuidFromText(b.text);
  }
  // A misspelt key does not stop the build or the load; the variable just starts as GUID_NULL.
  return GUID_NULL;
}

}  // namespace

// These initialisers run at load time, top to bottom within this unit. A static initialiser in
// another unit has no guarantee that they have run already, so the ids should be read only after
// loading is complete.
GUID CLSID_QVNAVX = BuiltInOf("CLSID_QVNAVX");
GUID CLSID_QVVSD = BuiltInOf("CLSID_QVVSD");
GUID CLSID_QVLINE21 = BuiltInOf("CLSID_QVLINE21");
GUID CLSID_QVAUD = BuiltInOf("CLSID_QVAUD");
GUID CLSID_QVADR = BuiltInOf("CLSID_QVADR");
GUID CLSID_QVAUDFX = BuiltInOf("CLSID_QVAUDFX");
GUID CLSID_QVAUTS = BuiltInOf("CLSID_QVAUTS");
GUID CLSID_QVACD = BuiltInOf("CLSID_QVACD");
GUID CLSID_QVDEMUX = BuiltInOf("CLSID_QVDEMUX");
GUID CLSID_QV3GPP = BuiltInOf("CLSID_QV3GPP");
GUID CLSID_QVM4VD = BuiltInOf("CLSID_QVM4VD");
GUID CLSID_QVAUDSPA = BuiltInOf("CLSID_QVAUDSPA");
GUID CLSID_QVSTREAM = BuiltInOf("CLSID_QVSTREAM");
GUID CLSID_QVSUBTITLE = BuiltInOf("CLSID_QVSUBTITLE");
GUID CLSID_QVAUDCM = BuiltInOf("CLSID_QVAUDCM");
GUID CLSID_QVVIDFX = BuiltInOf("CLSID_QVVIDFX");
GUID CLSID_QVH264DEC = BuiltInOf("CLSID_QVH264DEC");
GUID CLSID_QVBDRENAV = BuiltInOf("CLSID_QVBDRENAV");
GUID CLSID_QVBDROMNAV = BuiltInOf("CLSID_QVBDROMNAV");
GUID CLSID_QVAVCHDNAV = BuiltInOf("CLSID_QVAVCHDNAV");
GUID CLSID_QVIGDEC = BuiltInOf("CLSID_QVIGDEC");
GUID CLSID_QVHDDVDNAV = BuiltInOf("CLSID_QVHDDVDNAV");
GUID CLSID_QVHDSPDEC = BuiltInOf("CLSID_QVHDSPDEC");
GUID CLSID_QVVC1DEC = BuiltInOf("CLSID_QVVC1DEC");
GUID CLSID_QVM1SPLTER = BuiltInOf("CLSID_QVM1SPLTER");
GUID CLSID_QVM2SPLTER = BuiltInOf("CLSID_QVM2SPLTER");
GUID CLSID_QVMSPLTER = BuiltInOf("CLSID_QVMSPLTER");
GUID CLSID_QVCDGSRC = BuiltInOf("CLSID_QVCDGSRC");
GUID CLSID_QVCDGDEC = BuiltInOf("CLSID_QVCDGDEC");
GUID CLSID_QVHBMIXER = BuiltInOf("CLSID_QVHBMIXER");
GUID CLSID_QVGLINTOR = BuiltInOf("CLSID_QVGLINTOR");
GUID CLSID_QVADT = BuiltInOf("CLSID_QVADT");
GUID CLSID_QVWenu = BuiltInOf("CLSID_QVWenu");
GUID CLSID_QVVSFIX = BuiltInOf("CLSID_QVVSFIX");
GUID CLSID_QVDIGEST = BuiltInOf("CLSID_QVDIGEST");
GUID CLSID_QVSWITCH = BuiltInOf("CLSID_QVSWITCH");
GUID CLSID_CMRENDER = BuiltInOf("CLSID_CMRENDER");
GUID CLSID_DIVXDECODER = BuiltInOf("CLSID_DIVXDECODER");
GUID CLSID_QVREGULATOR = BuiltInOf("CLSID_QVREGULATOR");
GUID CLSID_QVSTREAM_PUSH = BuiltInOf("CLSID_QVSTREAM_PUSH");
GUID CLSID_QVVMEDIANAV = BuiltInOf("CLSID_QVVMEDIANAV");
GUID CLSID_QVCVD = BuiltInOf("CLSID_QVCVD");
GUID CLSID_VORNE_MEDIA_SPLITTER = BuiltInOf("CLSID_VORNE_MEDIA_SPLITTER");
GUID CLSID_HDTR_QVVSD = BuiltInOf("CLSID_HDTR_QVVSD");
GUID CLSID_HDTR_QVAUD = BuiltInOf("CLSID_HDTR_QVAUD");
GUID CLSID_HDTR_QVH264DEC = BuiltInOf("CLSID_HDTR_QVH264DEC");
GUID CLSID_HDTR_QVVC1DEC = BuiltInOf("CLSID_HDTR_QVVC1DEC");
GUID CLSID_HDTR_QVUNIDEC = BuiltInOf("CLSID_HDTR_QVUNIDEC");
GUID CLSID_QVUNIDEC = BuiltInOf("CLSID_QVUNIDEC");
GUID CLSID_QVDVDPROP = BuiltInOf("CLSID_QVDVDPROP");
// The three variables from here on have no key in the table, so no ini line can change them and
// the dump does not list them. This one starts with the same id as CLSID_QVHBMIXER, yet an
// override of that key does not carry over to it.
GUID CLSID_QVHBMIXER_HD = GuidFromText("069FFB51-2FF8-4CCD-8840-190D34BB2911");
GUID CLSID_QVEVR = GuidFromText("CF1B6162-4555-4998-822A-4262490654BF");
GUID CLSID_QVDECODER_EXTRA = GuidFromText("E4913A80-54B7-45DF-AC7B-568FD1CF95EE");

// Returns the same array on every call; it is built on the first one. Each row stores the address
// of its variable, so reading through the row gives the current id, while built_in is parsed again
// from text and stays at the original value whatever the ini file did. The row order matters to
// DumpFilterVersions, which stops at CLSID_QVREGULATOR.
const FilterClsidEntry* FilterClsidTable() {
  static const FilterClsidEntry table[kFilterClsidCount] = {
      {"CLSID_QVNAVX", &CLSID_QVNAVX, GuidFromText("10D5F9E1-0360-11D5-8F2A-0080C84E9C39"), "QVNavX.ax"},
      {"CLSID_QVVSD", &CLSID_QVVSD, GuidFromText("9BC1B781-85E3-11D2-98D0-0080C84E9C39"), "QVVSD.ax"},
      {"CLSID_QVLINE21", &CLSID_QVLINE21, GuidFromText("4766A24D-8151-478F-9AB2-400EEAAFACC7"), "QVLine21.ax"},
      {"CLSID_QVAUD", &CLSID_QVAUD, GuidFromText("9BC1B780-85E3-11D2-98D0-0080C84E9C39"), "QVAud.ax"},
      {"CLSID_QVADR", &CLSID_QVADR, GuidFromText("6EA78BC1-ED35-11D3-9D11-0050BA0F91DA"), "QVAdr.ax"},
      {"CLSID_QVAUDFX", &CLSID_QVAUDFX, GuidFromText("3D5455E5-D8E8-4B4C-84AF-4703C5542042"), "QVAudFX.ax"},
      {"CLSID_QVAUTS", &CLSID_QVAUTS, GuidFromText("9D14362C-01F0-475E-982B-BF67E681CEF3"), "QVAuTS.ax"},
      {"CLSID_QVACD", &CLSID_QVACD, GuidFromText("54F4C1CD-D46A-11D4-9D0E-DA91C8F4645E"), "QVAudioCD.ax"},
      {"CLSID_QVDEMUX", &CLSID_QVDEMUX, GuidFromText("DD12E820-CD18-11D4-8297-0050BAC1E668"), "QVDemuxer.ax"},
      {"CLSID_QV3GPP", &CLSID_QV3GPP, GuidFromText("A05CDF6C-287E-47A1-A407-A477A8A5FDCA"), "QVM4Splt.ax"},
      {"CLSID_QVM4VD", &CLSID_QVM4VD, GuidFromText("412FC6AD-332A-446D-A548-1AE8D186BA93"), "QVM4VD.ax"},
      {"CLSID_QVAUDSPA", &CLSID_QVAUDSPA, GuidFromText("3689ACCC-32F7-4F89-B35D-BD89EB3A7D5A"), "QVAudSPA.ax"},
      {"CLSID_QVSTREAM", &CLSID_QVSTREAM, GuidFromText("D898F09A-0C2B-43DC-A1B1-47349CA759A3"), "QVStream.ax"},
      {"CLSID_QVSUBTITLE", &CLSID_QVSUBTITLE, GuidFromText("3FFC8E12-7BC0-4517-8B64-85B5A5B186A7"), "QVSubTitle.ax"},
      {"CLSID_QVAUDCM", &CLSID_QVAUDCM, GuidFromText("01350E59-4EA5-497E-BD89-466F5F22446E"), "QVAudCM.ax"},
      {"CLSID_QVVIDFX", &CLSID_QVVIDFX, GuidFromText("AE7B497B-7738-4555-8C4D-CD387A59B367"), "QVVidFx.ax"},
      {"CLSID_QVH264DEC", &CLSID_QVH264DEC, GuidFromText("F141C519-48A6-4B92-8053-AFEE27D5D069"), "QV264Dec.ax"},
      {"CLSID_QVBDRENAV", &CLSID_QVBDRENAV, GuidFromText("8DF4AADD-B9B4-4B97-82A1-82E6FBDA653A"), "QVBDRENav.ax"},
      {"CLSID_QVBDROMNAV", &CLSID_QVBDROMNAV, GuidFromText("5AD0FCB1-F5C2-4F39-A2A7-74758880EF9D"), "QVBDROMNav.ax"},
      {"CLSID_QVAVCHDNAV", &CLSID_QVAVCHDNAV, GuidFromText("59785DD8-DC51-46EF-AD5F-23CFE812A693"), "QVAVCHDNav.ax"},
      {"CLSID_QVIGDEC", &CLSID_QVIGDEC, GuidFromText("D560C375-10D0-444A-9957-73501ED10FBB"), "QVIGDecoder.ax"},
      {"CLSID_QVHDDVDNAV", &CLSID_QVHDDVDNAV, GuidFromText("AC5CFDA8-F3B3-4E8F-A31C-E8120193EF8E"), "HDDVDNav.ax"},
      {"CLSID_QVHDSPDEC", &CLSID_QVHDSPDEC, GuidFromText("2F8261E4-039F-4618-9FBF-59118D19BD61"), "QVHDSPDec.ax"},
      {"CLSID_QVVC1DEC", &CLSID_QVVC1DEC, GuidFromText("90DD4E08-9509-4B4F-89A3-721F1A9AE609"), "QVVC1Dec.ax"},
      {"CLSID_QVM1SPLTER", &CLSID_QVM1SPLTER, GuidFromText("D245C580-5520-11D5-B519-0050BA2413EB"), "QVM1Splter.ax"},
      {"CLSID_QVM2SPLTER", &CLSID_QVM2SPLTER, GuidFromText("F0D0CAEC-F51B-4B58-91FB-E0C1E6F4B825"), "QVM2Splter.ax"},
      {"CLSID_QVMSPLTER", &CLSID_QVMSPLTER, GuidFromText("CB0FA0D5-5421-47EA-9F1D-197F90345609"), "QVSplter.ax"},
      {"CLSID_QVCDGSRC", &CLSID_QVCDGSRC, GuidFromText("452DEC60-F915-4BFC-BB2A-D75832FBCC64"), "QVCdgSource.ax"},
      {"CLSID_QVCDGDEC", &CLSID_QVCDGDEC, GuidFromText("4581452C-0A7F-4F7D-B3A5-B95441999834"), "QVCdgDecoder.ax"},
      {"CLSID_QVHBMIXER", &CLSID_QVHBMIXER, GuidFromText("069FFB51-2FF8-4CCD-8840-190D34BB2911"), "QVHBMixer.ax"},
      {"CLSID_QVGLINTOR", &CLSID_QVGLINTOR, GuidFromText("75694556-060A-4393-B9DF-96F26630AFC3"), "Glintor.dll"},
      {"CLSID_QVADT", &CLSID_QVADT, GuidFromText("46E044D0-A3C4-4CFE-81D2-7891E1860C52"), "QVADT.ax"},
      {"CLSID_QVWenu", &CLSID_QVWenu, GuidFromText("97C65D2F-B7E3-4F79-9CDC-1BCF37BD1AD8"), "QVWenu.ax"},
      {"CLSID_QVVSFIX", &CLSID_QVVSFIX, GuidFromText("290D3967-C6F9-478F-9440-1CAD367D8900"), "QVVSFix.ax"},
      {"CLSID_QVDIGEST", &CLSID_QVDIGEST, GuidFromText("6900C4A4-8B60-4997-B7FA-3C453380E64F"), nullptr},
      {"CLSID_QVSWITCH", &CLSID_QVSWITCH, GuidFromText("84E5B599-5591-49C1-A58C-AC43B3D6F3A7"), nullptr},
      {"CLSID_CMRENDER", &CLSID_CMRENDER, GuidFromText("73662F70-2FA9-4CA8-9506-0F030C723C0E"), nullptr},
      {"CLSID_DIVXDECODER", &CLSID_DIVXDECODER, GuidFromText("78766964-0000-0010-8000-00AA00389B71"), nullptr},
      {"CLSID_QVREGULATOR", &CLSID_QVREGULATOR, GuidFromText("57BE4C11-589A-45E0-BF76-84CF28DBCF92"), "QVRGL.ax"},
      {"CLSID_QVSTREAM_PUSH", &CLSID_QVSTREAM_PUSH, GuidFromText("46499C26-DD0C-4C0A-B917-A6065ECC0860"), nullptr},
      {"CLSID_QVVMEDIANAV", &CLSID_QVVMEDIANAV, GuidFromText("B0123739-752A-4FCD-867F-7BB7244EA743"), nullptr},
      {"CLSID_QVCVD", &CLSID_QVCVD, GuidFromText("8A0836E9-6E48-454D-8F68-507BC13F3D0B"), nullptr},
      {"CLSID_VORNE_MEDIA_SPLITTER", &CLSID_VORNE_MEDIA_SPLITTER, GuidFromText("55DA30FC-F16B-49FC-BAA5-AE59FC65F82D"), nullptr},
      {"CLSID_HDTR_QVVSD", &CLSID_HDTR_QVVSD, GuidFromText("9BC1B781-85E3-11D2-98D0-0080C84E9C39"), "QVVSD.ax (OsPrEl)"},
      {"CLSID_HDTR_QVAUD", &CLSID_HDTR_QVAUD, GuidFromText("9BC1B780-85E3-11D2-98D0-0080C84E9C39"), "QVAud.ax (OsPrEl)"},
      {"CLSID_HDTR_QVH264DEC", &CLSID_HDTR_QVH264DEC, GuidFromText("F141C519-48A6-4B92-8053-AFEE27D5D069"), "QV264Dec.ax (OsPrEl)"},
      {"CLSID_HDTR_QVVC1DEC", &CLSID_HDTR_QVVC1DEC, GuidFromText("90DD4E08-9509-4B4F-89A3-721F1A9AE609"), "QVVC1Dec.ax (OsPrEl)"},
      {"CLSID_HDTR_QVUNIDEC", &CLSID_HDTR_QVUNIDEC, GuidFromText("9D88BEB6-AE23-4E51-B3DF-C21A0B1EBE95"), "QVBroadCom Filter (Osprel)"},
      {"CLSID_QVUNIDEC", &CLSID_QVUNIDEC, GuidFromText("9D88BEB6-AE23-4E51-B3DF-C21A0B1EBE95"), "Generic BroadCom Filter"},
      {"CLSID_QVDVDPROP", &CLSID_QVDVDPROP, GuidFromText("E31C459D-9154-430D-8A24-FA372082FD58"), nullptr},
  };
  return table;
}

// The result points into the static table, so it stays valid for the life of the process and must
// not be freed. An unknown key gives null.
const FilterClsidEntry* FindFilterClsidKey(const std::string& key) {
  const FilterClsidEntry* table = FilterClsidTable();
  for (int i = 0; i < kFilterClsidCount; ++i) {
    if (lumi::EqualsNoCase(key, table[i].key)) return &table[i];
  }
  return nullptr;
}

// Reads fixed columns: the class id in columns 0 to 35, then the key. For
// "10D5F9E1-0360-11D5-8F2A-0080C84E9C39 = CLSID_QVNAVX" the rest from column 36 is " =
// CLSID_QVNAVX", the token starts at 3 and runs to the end, and the key's entry is returned with
// that id. Both outputs are written only on success, so after false the caller's values are
// unchanged.
bool ParseFilterClsidOverrideLine(std::string line, const FilterClsidEntry** entry, GUID* clsid) {
  // Whole lines: the line end, a CR before it and a comment are dropped.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Cuts at the first semicolon wherever it stands. A line that begins with one becomes empty and
  // fails the length check below at the latest.
  const size_t comment = line.find(';');
  if (comment != std::string::npos) line.resize(comment);
  GUID value = GUID_NULL;
  // Five leading dashes stand in for the id and set the key to GUID_NULL. The key is still
  // expected from column 36, so the dashes have to be padded or continued to the full width of an
  // id.
  if (line.compare(0, 5, "-----") != 0) {
    if (!IsGuidText(line.c_str())) return false;
    GuidFromString(&value, line.c_str());
    // An id written out as all zeros is refused; the dash form is the one way to clear a key.
    if (value == GUID_NULL) return false;
  }
  // Also protects the substr below, which throws when the start lies beyond the end of the string.
  if (line.size() <= 36) return false;
  // The key: first token from column 36, separated by spaces and '='.
  const std::string rest = line.substr(36);
  // Only spaces and '=' separate. A tab would become part of the key, and the lookup would then
  // fail.
  const size_t start = rest.find_first_not_of(" =");
  if (start == std::string::npos) return false;
  const size_t end = rest.find_first_of(" =", start);
  // With nothing after the key, end is npos and is passed on as the length, which takes the token
  // up to the end of the line.
  const FilterClsidEntry* found = FindFilterClsidKey(rest.substr(start, end == std::string::npos ? end : end - start));
  if (!found) return false;
  *entry = found;
  *clsid = value;
  return true;
}

// Writes straight into the global variables, line by line, without a lock. Lines that do not parse
// are skipped and do not stop the lines after them.
void ApplyFilterClsidOverrides(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    const FilterClsidEntry* entry = nullptr;
    // Left unset on purpose of the parser's contract: it is read only when the call below returns
    // true.
    GUID clsid;
    if (ParseFilterClsidOverrideLine(line, &entry, &clsid)) *entry->variable = clsid;
  }
}

// Cuts the extension only if the last dot lies in the file name. "/opt/Playvex.so" has its slash
// at 4 and its dot at 12 and becomes "/opt/Playvex.ini"; "/opt/app.d/Playvex" has its dot at 8
// before the slash at 10, so nothing is cut and the result is "/opt/app.d/Playvex.ini".
std::string FilterClsidOverridePath() {
  std::string path = EngineModulePath();
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // The separate test for a missing slash is needed because npos is the largest size_t: dot >
  // slash would be false for a bare file name, and its extension would stay.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + ".ini";
}

// Does no reset of its own, so calling it alone lays the file's lines over the current values.
void LoadFilterClsidOverrides() {
  std::ifstream in(FilterClsidOverridePath());
  if (in) ApplyFilterClsidOverrides(in);
}

// May be called again to reread the ini file, but only the variables listed in reset go back
// first. Any other key keeps an earlier override even when its line has since been removed from
// the file.
void LoadFilterClsids() {
  // The first fourteen keys of the catalogue, in a slightly different order, which does not matter
  // since they are matched by address.
  GUID* const reset[] = {&CLSID_QVNAVX,   &CLSID_QVVSD,  &CLSID_QVLINE21, &CLSID_QVAUD,   &CLSID_QVAUDFX,
                         &CLSID_QVAUTS,   &CLSID_QVADR,  &CLSID_QVACD,    &CLSID_QVDEMUX, &CLSID_QV3GPP,
                         &CLSID_QVM4VD,   &CLSID_QVAUDSPA, &CLSID_QVSTREAM, &CLSID_QVSUBTITLE};
  const FilterClsidEntry* table = FilterClsidTable();
  for (GUID* variable : reset) {
    for (int i = 0; i < kFilterClsidCount; ++i) {
      if (table[i].variable == variable) *variable = table[i].built_in;
    }
  }
  // Has to follow the reset, which would otherwise wipe out the overrides, and come before the ids
  // are handed on below.
  LoadFilterClsidOverrides();
  PrivateFilterTable& rows = GetPrivateFilterTable();
  // Pairs the private table's row ids with variables. The ids do not follow the catalogue order:
  // CLSID_QVADR is the fifth key but has id 7, while CLSID_QVAUDFX and CLSID_QVAUTS have 5 and 6,
  // so the numbers cannot be derived from the position.
  const struct {
    int32_t id;
    const GUID* clsid;
  } ids[] = {{1, &CLSID_QVNAVX}, {2, &CLSID_QVVSD},  {3, &CLSID_QVLINE21},  {4, &CLSID_QVAUD},
             {7, &CLSID_QVADR},  {5, &CLSID_QVAUDFX}, {6, &CLSID_QVAUTS},  {8, &CLSID_QVACD},
             {9, &CLSID_QVGLINTOR}, {10, &CLSID_QVBDRENAV}, {15, &CLSID_QVAVCHDNAV}};
  // Passes the id as it is now. A variable changed later does not reach the private table through
  // this function until it runs again.
  for (const auto& id : ids) rows.SetClsidById(id.id, *id.clsid);
  // Comes last so that the dump shows the overridden ids. The result is ignored: a dump that is
  // switched off or cannot be written does not affect the load.
  DumpFilterVersions();
}

namespace {

// Writes one line for the current id, not the built-in one. A class with a registry name gets that
// name in a fixed-width column followed by its module path; otherwise the line ends in the label,
// as in "____QVNavX.ax(Absent)". The label must not be null, since it goes into a std::string; the
// callers see to that.
void DumpOne(std::FILE* file, const FilterClsidEntry& e) {
  std::string name, module;
  std::string line = lumi::GuidToString(*e.variable) + "   ";
  if (ReadClassRegistryName(*e.variable, name)) {
    name.resize(58, ' ');  // padded or cut to exactly 58 characters
    // The result is not checked: the class is already known to be registered, and its line is
    // written with whatever path was obtained.
    ReadClassModulePath(*e.variable, module);
    line += name + module;
  } else {
    line += "____" + std::string(e.label) + "(Absent)";
  }
  std::fprintf(file, "%s\n", line.c_str());
}

}  // namespace

// Acts only when the setting holds a path that converts to a native one and the file can be
// opened; every other case returns "" without writing. An existing file is overwritten.
std::string DumpFilterVersions() {
  std::string target;
  if (!RegReadSettingString(HKEY_LOCAL_MACHINE, "DX_DumpFilters", target, 260) || target.empty()) return "";
  const std::string native = lumi::ToNativePath(target);
  if (native.empty()) return "";
  std::FILE* file = std::fopen(native.c_str(), "w");
  if (!file) return "";
  const FilterClsidEntry* table = FilterClsidTable();
  // Marks the last row of the first section. Keys placed after it in the table appear in the dump
  // only if they are named in the second list.
  const FilterClsidEntry* regulator = FindFilterClsidKey("CLSID_QVREGULATOR");
  // Compares pointers into the same array, the end included. That covers 39 rows, of which four
  // have no label, so this section has 35 lines.
  for (const FilterClsidEntry* e = table; e <= regulator; ++e) {
    if (e->label) DumpOne(file, *e);
  }
  std::fprintf(file, "\n[HDDVD OsPrEl]\n");
  // These keys must exist in the table and have a label, because the lookup result is dereferenced
  // without a check and DumpOne uses the label for absent classes.
  for (const char* key : {"CLSID_HDTR_QVVSD", "CLSID_HDTR_QVAUD", "CLSID_HDTR_QVH264DEC", "CLSID_HDTR_QVVC1DEC",
                          "CLSID_HDTR_QVUNIDEC", "CLSID_QVUNIDEC"}) {
    DumpOne(file, *FindFilterClsidKey(key));
  }
  std::fclose(file);
  return native;
}
