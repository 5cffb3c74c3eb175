/*
 * Converts a bitmap's property items to a Python dict and back, steered by one constant table that
 * gives the named tags their id, type and count. Reading runs from MetaDataToDict through
 * AddPropertyToDict and ReadItem to PropertyItemToValue. Writing runs from SaveImageWithExifImpl
 * through ValueToPropertyItem, and the items are set on the bitmap before it is encoded and saved.
 * The two converters mirror each other, so a change in how a type is read needs the matching
 * change in how it is written. Python objects are used throughout, so callers must hold the
 * interpreter lock.
 */
#include "PyPictavo/image_metadata.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "common/dump_msg.h"
#include "files/files.h"
#include "paths/paths.h"

namespace pictavo {

namespace {

using Gdiplus::PROPID;

// Lies outside the real type codes 1 to 10, so it can never equal the type of a stored SHORT or
// LONG and has to be tested for by name.
constexpr int kShortOrLong = 4096;  // SHORT or LONG accepted, LONG written
// Zero also switches off the element layout: the value passes as a bytes object whatever the row's
// type is, and its length is not compared with an element size.
constexpr int kRawCount = 0;        // any length, as bytes
constexpr int kTextCount = -1;      // ASCII of any length

// One row describes a tag for both directions. The type is the TIFF type code: 1 BYTE, 2 ASCII, 3
// SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED, 10 SRATIONAL. The special values above stand beside the
// real types and counts.
struct TagRow {
  const char* name;
  PROPID id;
  int type;
  // Number of elements, not bytes: 3 with type 5 means three rationals, 24 bytes. For ASCII it
  // includes the closing zero, so 2 means one character.
  int count;
};

// PropertyTagTable: name, id, expected type and count of the named tags.
constexpr TagRow kPropertyTagTable[] = {
    {"GpsAltitudeRef", Gdiplus::PropertyTagGpsAltitudeRef, 1, 1},
    {"GpsVer", Gdiplus::PropertyTagGpsVer, 1, 4},
    {"ICCProfile", Gdiplus::PropertyTagICCProfile, 1, kRawCount},
    {"ThumbnailData", Gdiplus::PropertyTagThumbnailData, 1, kRawCount},
    {"GpsLatitudeRef", Gdiplus::PropertyTagGpsLatitudeRef, 2, 2},
    {"GpsLongitudeRef", Gdiplus::PropertyTagGpsLongitudeRef, 2, 2},
    {"GpsGpsStatus", Gdiplus::PropertyTagGpsGpsStatus, 2, 2},
    {"GpsGpsMeasureMode", Gdiplus::PropertyTagGpsGpsMeasureMode, 2, 2},
    {"GpsSpeedRef", Gdiplus::PropertyTagGpsSpeedRef, 2, 2},
    {"GpsTrackRef", Gdiplus::PropertyTagGpsTrackRef, 2, 2},
    {"GpsImgDirRef", Gdiplus::PropertyTagGpsImgDirRef, 2, 2},
    {"GpsDestLatRef", Gdiplus::PropertyTagGpsDestLatRef, 2, 2},
    {"GpsDestLongRef", Gdiplus::PropertyTagGpsDestLongRef, 2, 2},
    {"GpsDestBearRef", Gdiplus::PropertyTagGpsDestBearRef, 2, 2},
    {"GpsDestDistRef", Gdiplus::PropertyTagGpsDestDistRef, 2, 2},
    {"DocumentName", Gdiplus::PropertyTagDocumentName, 2, kTextCount},
    {"ImageDescription", Gdiplus::PropertyTagImageDescription, 2, kTextCount},
    {"EquipMake", Gdiplus::PropertyTagEquipMake, 2, kTextCount},
    {"EquipModel", Gdiplus::PropertyTagEquipModel, 2, kTextCount},
    {"PageName", Gdiplus::PropertyTagPageName, 2, kTextCount},
    {"SoftwareUsed", Gdiplus::PropertyTagSoftwareUsed, 2, kTextCount},
    {"DateTime", Gdiplus::PropertyTagDateTime, 2, kTextCount},
    {"Artist", Gdiplus::PropertyTagArtist, 2, kTextCount},
    {"HostComputer", Gdiplus::PropertyTagHostComputer, 2, kTextCount},
    {"InkNames", Gdiplus::PropertyTagInkNames, 2, kTextCount},
    {"DotRange", Gdiplus::PropertyTagDotRange, 2, kTextCount},
    {"TargetPrinter", Gdiplus::PropertyTagTargetPrinter, 2, kTextCount},
    {"Copyright", Gdiplus::PropertyTagCopyright, 2, kTextCount},
    {"ExifSpectralSense", Gdiplus::PropertyTagExifSpectralSense, 2, kTextCount},
    {"ExifDTOrig", Gdiplus::PropertyTagExifDTOrig, 2, kTextCount},
    {"ExifDTDigitized", Gdiplus::PropertyTagExifDTDigitized, 2, kTextCount},
    {"ExifDTSubsec", Gdiplus::PropertyTagExifDTSubsec, 2, kTextCount},
    {"ExifDTOrigSS", Gdiplus::PropertyTagExifDTOrigSS, 2, kTextCount},
    {"ExifDTDigSS", Gdiplus::PropertyTagExifDTDigSS, 2, kTextCount},
    {"ExifRelatedWav", Gdiplus::PropertyTagExifRelatedWav, 2, kTextCount},
    {"GpsGpsSatellites", Gdiplus::PropertyTagGpsGpsSatellites, 2, kTextCount},
    {"GpsMapDatum", Gdiplus::PropertyTagGpsMapDatum, 2, kTextCount},
    {"SubfileType", Gdiplus::PropertyTagSubfileType, 3, 1},
    {"Compression", Gdiplus::PropertyTagCompression, 3, 1},
    {"PhotometricInterp", Gdiplus::PropertyTagPhotometricInterp, 3, 1},
    {"ThreshHolding", Gdiplus::PropertyTagThreshHolding, 3, 1},
    {"CellWidth", Gdiplus::PropertyTagCellWidth, 3, 1},
    {"CellHeight", Gdiplus::PropertyTagCellHeight, 3, 1},
    {"FillOrder", Gdiplus::PropertyTagFillOrder, 3, 1},
    {"Orientation", Gdiplus::PropertyTagOrientation, 3, 1},
    {"SamplesPerPixel", Gdiplus::PropertyTagSamplesPerPixel, 3, 1},
    {"MinSampleValue", Gdiplus::PropertyTagMinSampleValue, 3, 1},
    {"MaxSampleValue", Gdiplus::PropertyTagMaxSampleValue, 3, 1},
    {"PlanarConfig", Gdiplus::PropertyTagPlanarConfig, 3, 1},
    {"GrayResponseUnit", Gdiplus::PropertyTagGrayResponseUnit, 3, 1},
    {"ResolutionUnit", Gdiplus::PropertyTagResolutionUnit, 3, 1},
    {"Predictor", Gdiplus::PropertyTagPredictor, 3, 1},
    {"InkSet", Gdiplus::PropertyTagInkSet, 3, 1},
    {"NumberOfInks", Gdiplus::PropertyTagNumberOfInks, 3, 1},
    {"SampleFormat", Gdiplus::PropertyTagSampleFormat, 3, 1},
    {"JPEGProc", Gdiplus::PropertyTagJPEGProc, 3, 1},
    {"JPEGRestartInterval", Gdiplus::PropertyTagJPEGRestartInterval, 3, 1},
    {"YCbCrPositioning", Gdiplus::PropertyTagYCbCrPositioning, 3, 1},
    {"ThumbnailCompression", Gdiplus::PropertyTagThumbnailCompression, 3, 1},
    {"ThumbnailResolutionUnit", Gdiplus::PropertyTagThumbnailResolutionUnit, 3, 1},
    {"ThumbnailYCbCrPositioning", Gdiplus::PropertyTagThumbnailYCbCrPositioning, 3, 1},
    {"ExifExposureProg", Gdiplus::PropertyTagExifExposureProg, 3, 1},
    {"ExifISOSpeed", Gdiplus::PropertyTagExifISOSpeed, 3, 1},
    {"ExifMeteringMode", Gdiplus::PropertyTagExifMeteringMode, 3, 1},
    {"ExifLightSource", Gdiplus::PropertyTagExifLightSource, 3, 1},
    {"ExifFlash", Gdiplus::PropertyTagExifFlash, 3, 1},
    {"ExifColorSpace", Gdiplus::PropertyTagExifColorSpace, 3, 1},
    {"ExifFocalResUnit", Gdiplus::PropertyTagExifFocalResUnit, 3, 1},
    {"ExifSensingMethod", Gdiplus::PropertyTagExifSensingMethod, 3, 1},
    {"PageNumber", Gdiplus::PropertyTagPageNumber, 3, 2},
    {"HalftoneHints", Gdiplus::PropertyTagHalftoneHints, 3, 2},
    {"YCbCrSubsampling", Gdiplus::PropertyTagYCbCrSubsampling, 3, 2},
    {"ExifSubjectLoc", Gdiplus::PropertyTagExifSubjectLoc, 3, 2},
    {"BitsPerSample", Gdiplus::PropertyTagBitsPerSample, 3, 3},
    {"TransferRange", Gdiplus::PropertyTagTransferRange, 3, 6},
    {"LuminanceTable", Gdiplus::PropertyTagLuminanceTable, 3, 64},
    {"ChrominanceTable", Gdiplus::PropertyTagChrominanceTable, 3, 64},
    {"GrayResponseCurve", Gdiplus::PropertyTagGrayResponseCurve, 3, kRawCount},
    {"TransferFuncition", Gdiplus::PropertyTagTransferFuncition, 3, kRawCount},
    {"ColorMap", Gdiplus::PropertyTagColorMap, 3, kRawCount},
    {"ExtraSamples", Gdiplus::PropertyTagExtraSamples, 3, kRawCount},
    {"SMinSampleValue", Gdiplus::PropertyTagSMinSampleValue, 3, kRawCount},
    {"SMaxSampleValue", Gdiplus::PropertyTagSMaxSampleValue, 3, kRawCount},
    {"JPEGLosslessPredictors", Gdiplus::PropertyTagJPEGLosslessPredictors, 3, kRawCount},
    {"JPEGPointTransforms", Gdiplus::PropertyTagJPEGPointTransforms, 3, kRawCount},
    {"ExifIFD", Gdiplus::PropertyTagExifIFD, 4, 1},
    {"GpsIFD", Gdiplus::PropertyTagGpsIFD, 4, 1},
    {"NewSubfileType", Gdiplus::PropertyTagNewSubfileType, 4, 1},
    {"T4Option", Gdiplus::PropertyTagT4Option, 4, 1},
    {"T6Option", Gdiplus::PropertyTagT6Option, 4, 1},
    {"TileWidth", Gdiplus::PropertyTagTileWidth, 4, 1},
    {"TileLength", Gdiplus::PropertyTagTileLength, 4, 1},
    {"JPEGInterFormat", Gdiplus::PropertyTagJPEGInterFormat, 4, 1},
    {"JPEGInterLength", Gdiplus::PropertyTagJPEGInterLength, 4, 1},
    {"ExifInterop", Gdiplus::PropertyTagExifInterop, 4, 1},
    {"FreeOffset", Gdiplus::PropertyTagFreeOffset, 4, kRawCount},
    {"FreeByteCounts", Gdiplus::PropertyTagFreeByteCounts, 4, kRawCount},
    {"TileOffset", Gdiplus::PropertyTagTileOffset, 4, kRawCount},
    {"JPEGQTables", Gdiplus::PropertyTagJPEGQTables, 4, kRawCount},
    {"JPEGDCTables", Gdiplus::PropertyTagJPEGDCTables, 4, kRawCount},
    {"JPEGACTables", Gdiplus::PropertyTagJPEGACTables, 4, kRawCount},
    {"XResolution", Gdiplus::PropertyTagXResolution, 5, 1},
    {"YResolution", Gdiplus::PropertyTagYResolution, 5, 1},
    {"XPosition", Gdiplus::PropertyTagXPosition, 5, 1},
    {"YPosition", Gdiplus::PropertyTagYPosition, 5, 1},
    {"ThumbnailResolutionX", Gdiplus::PropertyTagThumbnailResolutionX, 5, 1},
    {"ThumbnailResolutionY", Gdiplus::PropertyTagThumbnailResolutionY, 5, 1},
    {"ExifExposureTime", Gdiplus::PropertyTagExifExposureTime, 5, 1},
    {"ExifFNumber", Gdiplus::PropertyTagExifFNumber, 5, 1},
    {"ExifCompBPP", Gdiplus::PropertyTagExifCompBPP, 5, 1},
    {"ExifAperture", Gdiplus::PropertyTagExifAperture, 5, 1},
    {"ExifMaxAperture", Gdiplus::PropertyTagExifMaxAperture, 5, 1},
    {"ExifSubjectDist", Gdiplus::PropertyTagExifSubjectDist, 5, 1},
    {"ExifFocalLength", Gdiplus::PropertyTagExifFocalLength, 5, 1},
    {"ExifFlashEnergy", Gdiplus::PropertyTagExifFlashEnergy, 5, 1},
    {"ExifFocalXRes", Gdiplus::PropertyTagExifFocalXRes, 5, 1},
    {"ExifFocalYRes", Gdiplus::PropertyTagExifFocalYRes, 5, 1},
    {"ExifExposureIndex", Gdiplus::PropertyTagExifExposureIndex, 5, 1},
    {"GpsAltitude", Gdiplus::PropertyTagGpsAltitude, 5, 1},
    {"GpsGpsDop", Gdiplus::PropertyTagGpsGpsDop, 5, 1},
    {"GpsSpeed", Gdiplus::PropertyTagGpsSpeed, 5, 1},
    {"GpsTrack", Gdiplus::PropertyTagGpsTrack, 5, 1},
    {"GpsImgDir", Gdiplus::PropertyTagGpsImgDir, 5, 1},
    {"GpsDestBear", Gdiplus::PropertyTagGpsDestBear, 5, 1},
    {"GpsDestDist", Gdiplus::PropertyTagGpsDestDist, 5, 1},
    {"WhitePoint", Gdiplus::PropertyTagWhitePoint, 5, 2},
    {"YCbCrCoefficients", Gdiplus::PropertyTagYCbCrCoefficients, 5, 3},
    {"GpsLatitude", Gdiplus::PropertyTagGpsLatitude, 5, 3},
    {"GpsLongitude", Gdiplus::PropertyTagGpsLongitude, 5, 3},
    {"GpsGpsTime", Gdiplus::PropertyTagGpsGpsTime, 5, 3},
    {"GpsDestLat", Gdiplus::PropertyTagGpsDestLat, 5, 3},
    {"GpsDestLong", Gdiplus::PropertyTagGpsDestLong, 5, 3},
    {"PrimaryChromaticities", Gdiplus::PropertyTagPrimaryChromaticities, 5, 6},
    {"REFBlackWhite", Gdiplus::PropertyTagREFBlackWhite, 5, 6},
    {"ExifVer", Gdiplus::PropertyTagExifVer, 7, 4},
    {"Gamma", Gdiplus::PropertyTagGamma, 7, kRawCount},
    {"ICCProfileDescriptor", Gdiplus::PropertyTagICCProfileDescriptor, 7, kRawCount},
    {"SRGBRenderingIntent", Gdiplus::PropertyTagSRGBRenderingIntent, 7, kRawCount},
    {"ImageTitle", Gdiplus::PropertyTagImageTitle, 7, kRawCount},
    {"ResolutionXUnit", Gdiplus::PropertyTagResolutionXUnit, 7, kRawCount},
    {"ResolutionYUnit", Gdiplus::PropertyTagResolutionYUnit, 7, kRawCount},
    {"ResolutionXLengthUnit", Gdiplus::PropertyTagResolutionXLengthUnit, 7, kRawCount},
    {"ResolutionYLengthUnit", Gdiplus::PropertyTagResolutionYLengthUnit, 7, kRawCount},
    {"PrintFlags", Gdiplus::PropertyTagPrintFlags, 7, kRawCount},
    {"PrintFlagsVersion", Gdiplus::PropertyTagPrintFlagsVersion, 7, kRawCount},
    {"PrintFlagsCrop", Gdiplus::PropertyTagPrintFlagsCrop, 7, kRawCount},
    {"PrintFlagsBleedWidth", Gdiplus::PropertyTagPrintFlagsBleedWidth, 7, kRawCount},
    {"PrintFlagsBleedWidthScale", Gdiplus::PropertyTagPrintFlagsBleedWidthScale, 7, kRawCount},
    {"HalftoneLPI", Gdiplus::PropertyTagHalftoneLPI, 7, kRawCount},
    {"HalftoneLPIUnit", Gdiplus::PropertyTagHalftoneLPIUnit, 7, kRawCount},
    {"HalftoneDegree", Gdiplus::PropertyTagHalftoneDegree, 7, kRawCount},
    {"HalftoneShape", Gdiplus::PropertyTagHalftoneShape, 7, kRawCount},
    {"HalftoneMisc", Gdiplus::PropertyTagHalftoneMisc, 7, kRawCount},
    {"HalftoneScreen", Gdiplus::PropertyTagHalftoneScreen, 7, kRawCount},
    {"JPEGQuality", Gdiplus::PropertyTagJPEGQuality, 7, kRawCount},
    {"GridSize", Gdiplus::PropertyTagGridSize, 7, kRawCount},
    {"ThumbnailFormat", Gdiplus::PropertyTagThumbnailFormat, 7, kRawCount},
    {"ThumbnailWidth", Gdiplus::PropertyTagThumbnailWidth, 7, kRawCount},
    {"ThumbnailHeight", Gdiplus::PropertyTagThumbnailHeight, 7, kRawCount},
    {"ThumbnailColorDepth", Gdiplus::PropertyTagThumbnailColorDepth, 7, kRawCount},
    {"ThumbnailPlanes", Gdiplus::PropertyTagThumbnailPlanes, 7, kRawCount},
    {"ThumbnailRawBytes", Gdiplus::PropertyTagThumbnailRawBytes, 7, kRawCount},
    {"ThumbnailSize", Gdiplus::PropertyTagThumbnailSize, 7, kRawCount},
    {"ThumbnailCompressedSize", Gdiplus::PropertyTagThumbnailCompressedSize, 7, kRawCount},
    {"ColorTransferFunction", Gdiplus::PropertyTagColorTransferFunction, 7, kRawCount},
    {"ThumbnailImageWidth", Gdiplus::PropertyTagThumbnailImageWidth, 7, kRawCount},
    {"ThumbnailImageHeight", Gdiplus::PropertyTagThumbnailImageHeight, 7, kRawCount},
    {"ThumbnailBitsPerSample", Gdiplus::PropertyTagThumbnailBitsPerSample, 7, kRawCount},
    {"ThumbnailPhotometricInterp", Gdiplus::PropertyTagThumbnailPhotometricInterp, 7, kRawCount},
    {"ThumbnailImageDescription", Gdiplus::PropertyTagThumbnailImageDescription, 7, kRawCount},
    {"ThumbnailEquipMake", Gdiplus::PropertyTagThumbnailEquipMake, 7, kRawCount},
    {"ThumbnailEquipModel", Gdiplus::PropertyTagThumbnailEquipModel, 7, kRawCount},
    {"ThumbnailStripOffsets", Gdiplus::PropertyTagThumbnailStripOffsets, 7, kRawCount},
    {"ThumbnailOrientation", Gdiplus::PropertyTagThumbnailOrientation, 7, kRawCount},
    {"ThumbnailSamplesPerPixel", Gdiplus::PropertyTagThumbnailSamplesPerPixel, 7, kRawCount},
    {"ThumbnailRowsPerStrip", Gdiplus::PropertyTagThumbnailRowsPerStrip, 7, kRawCount},
    {"ThumbnailStripBytesCount", Gdiplus::PropertyTagThumbnailStripBytesCount, 7, kRawCount},
    {"ThumbnailPlanarConfig", Gdiplus::PropertyTagThumbnailPlanarConfig, 7, kRawCount},
    {"ThumbnailTransferFunction", Gdiplus::PropertyTagThumbnailTransferFunction, 7, kRawCount},
    {"ThumbnailSoftwareUsed", Gdiplus::PropertyTagThumbnailSoftwareUsed, 7, kRawCount},
    {"ThumbnailDateTime", Gdiplus::PropertyTagThumbnailDateTime, 7, kRawCount},
    {"ThumbnailArtist", Gdiplus::PropertyTagThumbnailArtist, 7, kRawCount},
    {"ThumbnailWhitePoint", Gdiplus::PropertyTagThumbnailWhitePoint, 7, kRawCount},
    {"ThumbnailPrimaryChromaticities", Gdiplus::PropertyTagThumbnailPrimaryChromaticities, 7, kRawCount},
    {"ThumbnailYCbCrCoefficients", Gdiplus::PropertyTagThumbnailYCbCrCoefficients, 7, kRawCount},
    {"ThumbnailYCbCrSubsampling", Gdiplus::PropertyTagThumbnailYCbCrSubsampling, 7, kRawCount},
    {"ThumbnailRefBlackWhite", Gdiplus::PropertyTagThumbnailRefBlackWhite, 7, kRawCount},
    {"ThumbnailCopyRight", Gdiplus::PropertyTagThumbnailCopyRight, 7, kRawCount},
    {"FrameDelay", Gdiplus::PropertyTagFrameDelay, 7, kRawCount},
    {"LoopCount", Gdiplus::PropertyTagLoopCount, 7, kRawCount},
    {"PixelUnit", Gdiplus::PropertyTagPixelUnit, 7, kRawCount},
    {"PixelPerUnitX", Gdiplus::PropertyTagPixelPerUnitX, 7, kRawCount},
    {"PixelPerUnitY", Gdiplus::PropertyTagPixelPerUnitY, 7, kRawCount},
    {"PaletteHistogram", Gdiplus::PropertyTagPaletteHistogram, 7, kRawCount},
    {"ExifOECF", Gdiplus::PropertyTagExifOECF, 7, kRawCount},
    {"ExifCompConfig", Gdiplus::PropertyTagExifCompConfig, 7, kRawCount},
    {"ExifMakerNote", Gdiplus::PropertyTagExifMakerNote, 7, kRawCount},
    {"ExifUserComment", Gdiplus::PropertyTagExifUserComment, 7, kRawCount},
    {"ExifFPXVer", Gdiplus::PropertyTagExifFPXVer, 7, kRawCount},
    {"ExifSpatialFR", Gdiplus::PropertyTagExifSpatialFR, 7, kRawCount},
    {"ExifFileSource", Gdiplus::PropertyTagExifFileSource, 7, kRawCount},
    {"ExifSceneType", Gdiplus::PropertyTagExifSceneType, 7, kRawCount},
    {"ExifCfaPattern", Gdiplus::PropertyTagExifCfaPattern, 7, kRawCount},
    {"ExifShutterSpeed", Gdiplus::PropertyTagExifShutterSpeed, 10, 1},
    {"ExifBrightness", Gdiplus::PropertyTagExifBrightness, 10, 1},
    {"ExifExposureBias", Gdiplus::PropertyTagExifExposureBias, 10, 1},
    {"ImageWidth", Gdiplus::PropertyTagImageWidth, kShortOrLong, 1},
    {"ImageHeight", Gdiplus::PropertyTagImageHeight, kShortOrLong, 1},
    {"RowsPerStrip", Gdiplus::PropertyTagRowsPerStrip, kShortOrLong, 1},
    {"ExifPixXDim", Gdiplus::PropertyTagExifPixXDim, kShortOrLong, 1},
    {"ExifPixYDim", Gdiplus::PropertyTagExifPixYDim, kShortOrLong, 1},
    {"StripOffsets", Gdiplus::PropertyTagStripOffsets, kShortOrLong, kRawCount},
    {"StripBytesCount", Gdiplus::PropertyTagStripBytesCount, kShortOrLong, kRawCount},
    {"TileByteCounts", Gdiplus::PropertyTagTileByteCounts, kShortOrLong, kRawCount},
};

// Two indexes over the same rows. The pointers stay valid because kPropertyTagTable has static
// storage and is never copied.
struct TagTables {
  std::map<PROPID, const TagRow*> byId;
  std::map<std::string, const TagRow*> byName;
};

// InitPropertyTagNames: built once, on first use by either direction.
const TagTables& Tables() {
  // The language runs this initializer once, even if two threads arrive together. Afterwards the
  // maps are const, so lookups need no lock.
  static const TagTables tables = [] {
    TagTables built;
    for (const TagRow& row : kPropertyTagTable) {
      // emplace keeps the entry that is already there, so if two rows shared an id or a name, the
      // earlier one in the table would win.
      built.byId.emplace(row.id, &row);
      built.byName.emplace(row.name, &row);
    }
    return built;
  }();
  return tables;
}

// PropertyTypeSize.
size_t PropertyTypeSize(int type) {
  // Bytes per element. A rational is two 32-bit numbers, hence 8. The types that fall to the
  // default are handled as plain byte runs.
  switch (type) {
    case 3: return 2;
    case 4:
    case 9:
    case kShortOrLong: return 4;
    case 5:
    case 10: return 8;
    default: return 1;
  }
}

// Takes the length from the string, so zero bytes inside the value are kept. Returns a new
// reference, or null with a Python error set.
PyObject* Bytes(const std::string& value) {
  return PyBytes_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}

// ASCII values are UTF-8 where they are text; every other byte survives.
PyObject* Text(const char* data, size_t size) {
  // A byte that is not valid UTF-8 becomes a lone surrogate: a single 0xE9 turns into U+DCE9.
  // ValueToPropertyItem encodes with the same error handler, which gives the byte back.
  return PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "surrogateescape");
}

// Reads a little-endian number of 2 or 4 bytes. The caller must have checked that offset + width
// lies within the value, as nothing is tested here.
int32_t Signed(const std::string& value, size_t offset, size_t width) {
  uint32_t raw = 0;
  // The cast to uint8_t comes first because char may be signed; without it a byte such as 0x80
  // would spread ones over the higher bits.
  for (size_t i = 0; i < width; ++i) raw |= uint32_t{static_cast<uint8_t>(value[offset + i])} << (8 * i);
  // The 16-bit cast extends the sign: bytes 40 9C are 0x9C40, or 40000, and come out as -25536.
  // PutElement keeps the low 16 bits of that number, so writing it back stores 40 9C again.
  if (width == 2) return static_cast<int16_t>(raw);
  return static_cast<int32_t>(raw);
}

// A property item that owns its bytes, independent of the bitmap and of the buffer it was read
// from. The value holds the raw stored form, including the closing zero of a text.
struct Item {
  PROPID id;
  WORD type;
  std::string value;
};

// Fetches an item in two steps, first its size and then its content. Nothing is returned when the
// tag is absent, when it has no value bytes or when the fetch fails.
std::optional<Item> ReadItem(Gdiplus::Bitmap& bitmap, PROPID id) {
  const UINT size = bitmap.GetPropertyItemSize(id);
  // The size covers the PropertyItem header plus the value behind it, so a size no larger than the
  // header leaves no value to read.
  if (size <= sizeof(Gdiplus::PropertyItem)) return std::nullopt;
  // Storage in 64-bit words gives the header the alignment its pointer member needs, which a char
  // buffer would not promise. The division rounds up: 30 bytes give (30 + 7) / 8 = 4 words, or 32
  // bytes.
  std::vector<uint64_t> storage((size + 7) / 8);
  auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(storage.data());
  if (bitmap.GetPropertyItem(id, size, item) != Gdiplus::Ok) return std::nullopt;
  // The value pointer may lead into storage, which dies on return, so the bytes are copied out
  // here. The explicit length keeps embedded zeros.
  return Item{item->id, item->type, std::string(static_cast<const char*>(item->value), item->length)};
}

// PropertyItemToValue: the script value of a named item, or null when the
// item is refused.
PyObject* PropertyItemToValue(const Item& item, const TagRow& row) {
  // A tag marked kShortOrLong may be stored as type 3 or 4. From here on item.type, the type
  // really stored, decides the element size.
  const bool typeMatches = row.type == kShortOrLong ? (item.type == 3 || item.type == 4) : item.type == row.type;
  // A null from a refusal carries no Python error, unlike a null from a failed allocation.
  // AddPropertyToDict treats both alike and leaves the tag out.
  if (!typeMatches) return nullptr;
  // Raw tags leave before any length test. This must stay ahead of the switch, where a count of 0
  // would be compared with the real length.
  if (row.count == kRawCount || item.type < 1 || item.type > 10) return Bytes(item.value);
  const size_t length = item.value.size();
  switch (item.type) {
    case 1:
      return length == static_cast<size_t>(row.count) ? Bytes(item.value) : nullptr;
    case 2:
      // Text ends at the first zero byte, and anything behind it is dropped. A value without a
      // closing zero is fine too, because c_str() supplies one.
      if (row.count == kTextCount) return Text(item.value.c_str(), std::strlen(item.value.c_str()));
      // The length must match with the terminator included, and the last byte is cut off unseen.
      // For a count of 2, the bytes 'N' and 0 give "N".
      return length == static_cast<size_t>(row.count) ? Text(item.value.data(), length - 1) : nullptr;
    case 6:
    case 7:
    case 8:
      return Bytes(item.value);
    default:
      break;
  }
  const bool rational = item.type == 5 || item.type == 10;
  const size_t elementSize = PropertyTypeSize(item.type);
  const size_t count = static_cast<size_t>(row.count);
  // The length must be exact, so the reads below stay inside the value. BitsPerSample wants 3
  // SHORTs, 6 bytes; an image that stores a single one, 2 bytes, has the tag refused.
  if (length != count * elementSize) return nullptr;
  // Builds one element as a new reference: a pair (numerator, denominator) for rationals,
  // otherwise an int. Both pass through Signed, so a LONG or a rational part of 0xFFFFFFFF shows
  // up as -1.
  auto element = [&](size_t index) -> PyObject* {
    const size_t offset = index * elementSize;
    if (rational)
      return Py_BuildValue("(ii)", Signed(item.value, offset, 4), Signed(item.value, offset + 4, 4));
    return PyLong_FromLong(Signed(item.value, offset, elementSize));
  };
  // A single element is handed over bare, not as a list of one. ValueToPropertyItem expects the
  // same shape.
  if (count == 1) return element(0);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  if (!list) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    PyObject* value = element(i);
    if (!value) {
      // Slots not yet filled are null, which the list's destructor accepts, so a half-built list
      // can be released as it is.
      Py_DECREF(list);
      return nullptr;
    }
    // SET_ITEM takes over the reference to value, so there is no decref here. It suits a new list
    // only, since it does not release an older entry.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), value);
  }
  return list;
}

// AddPropertyToDict.
void AddPropertyToDict(Gdiplus::Bitmap& bitmap, PROPID id, PyObject* dict) {
  // An item that cannot be read is passed over, so one bad tag does not cost the script the rest
  // of the dict.
  const std::optional<Item> item = ReadItem(bitmap, id);
  if (!item) return;
  const auto named = Tables().byId.find(id);
  PyObject* value = nullptr;
  std::string key;
  if (named != Tables().byId.end()) {
    key = named->second->name;
    value = PropertyItemToValue(*item, *named->second);
  } else {
    // The type goes into the key because no table row can supply it on the way back. An item with
    // id 700 and type 1 that has no row gets "unknown:700,1", which ValueToPropertyItem takes
    // apart again.
    key = "unknown:" + std::to_string(id) + "," + std::to_string(item->type);
    value = Bytes(item->value);
  }
  if (!value) {
    // Conversion may have failed with a Python error pending. It is cleared because the item is
    // just skipped, and a leftover error would surface in a later, unrelated call.
    PyErr_Clear();
    return;
  }
  PyDict_SetItemString(dict, key.c_str(), value);
  // The dict takes a reference of its own, so the one made here has to be given up.
  Py_DECREF(value);
}

// Parsers of one element: unsigned ones keep the low bits ("H", "I"), a
// signed one must fit ("i"); a value that does not parse stays 0.
void PutElement(PyObject* value, int type, std::string* out) {
  // Starting from 0 and writing regardless keeps the item's length right: an element that is no
  // int still takes its 2 or 4 bytes.
  uint32_t raw = 0;
  if (PyLong_Check(value)) {
    if (type == 9) {
      const long number = PyLong_AsLong(value);
      if (!PyErr_Occurred() && number >= INT32_MIN && number <= INT32_MAX) raw = static_cast<uint32_t>(number);
    } else {
      // The mask variant wraps where the plain conversion would raise. For a SHORT, 70000 ends up
      // as 70000 - 65536 = 4464, and -1 as 0xFFFF.
      raw = static_cast<uint32_t>(PyLong_AsUnsignedLongMask(value));
    }
    PyErr_Clear();
  }
  const size_t width = type == 3 ? 2 : 4;
  // Low byte first, the order Signed reads: 300 as a SHORT is written as 2C 01.
  for (size_t i = 0; i < width; ++i) out->push_back(static_cast<char>((raw >> (8 * i)) & 0xFF));
}

// Appends 8 bytes, numerator then denominator. Stricter than PutElement: a wrong shape or a part
// that is no int refuses the value. A refusal on the second part leaves 4 bytes in out, so the
// caller must drop the whole item.
bool PutRational(PyObject* value, int type, std::string* out) {
  if (!PyTuple_Check(value) || PyTuple_GET_SIZE(value) != 2) return false;
  for (Py_ssize_t i = 0; i < 2; ++i) {
    PyObject* part = PyTuple_GET_ITEM(value, i);
    if (!PyLong_Check(part)) return false;
    uint32_t raw = 0;
    if (type == 10) {
      const long number = PyLong_AsLong(part);
      // The range is tested as well because long has 64 bits on some platforms, where
      // PyLong_AsLong accepts numbers that the 32-bit field cannot hold.
      if (PyErr_Occurred() || number < INT32_MIN || number > INT32_MAX) {
        PyErr_Clear();
        return false;
      }
      raw = static_cast<uint32_t>(number);
    } else {
      // Unsigned parts wrap, so the -1 that Signed makes of 0xFFFFFFFF is stored as 0xFFFFFFFF
      // again.
      raw = static_cast<uint32_t>(PyLong_AsUnsignedLongMask(part));
      PyErr_Clear();
    }
    for (size_t b = 0; b < 4; ++b) out->push_back(static_cast<char>((raw >> (8 * b)) & 0xFF));
  }
  return true;
}

// Accepts bytes objects and their subclasses, not str or bytearray. Out is left untouched on a
// refusal, and no Python error is set.
bool BytesOf(PyObject* value, std::string* out) {
  if (!PyBytes_Check(value)) return false;
  out->assign(PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value)));
  return true;
}

// ValueToPropertyItem: the item for a dict entry, or nothing when refused.
std::optional<Item> ValueToPropertyItem(const std::string& key, PyObject* value) {
  const auto named = Tables().byName.find(key);
  // A name without a row must have the "unknown:id,type" form with a bytes value; "unknown:700,1"
  // gives id 700 and type 1. The prefix test stands first so that c_str() + 8 is reached only when
  // the key has at least 8 characters.
  if (named == Tables().byName.end()) {
    unsigned id = 0;
    short type = 0;
    std::string bytes;
    if (key.compare(0, 8, "unknown:") != 0 || std::sscanf(key.c_str() + 8, "%u,%hi", &id, &type) != 2 ||
        !BytesOf(value, &bytes))
      return std::nullopt;
    return Item{id, static_cast<WORD>(type), bytes};
  }
  const TagRow& row = *named->second;
  // Thumbnail tags and the image dimensions can be read but not set. A dict from MetaDataToDict
  // may contain them, so handing it back unchanged skips these entries, each with a log line, and
  // still sets the others.
  if (key.compare(0, 9, "Thumbnail") == 0 || row.id == Gdiplus::PropertyTagImageWidth ||
      row.id == Gdiplus::PropertyTagImageHeight || row.id == Gdiplus::PropertyTagExifPixXDim ||
      row.id == Gdiplus::PropertyTagExifPixYDim)
    return std::nullopt;
  // A tag stored as SHORT changes its type on the way through: RowsPerStrip read from 2 bytes is
  // written as a LONG of 4 bytes.
  Item item{row.id, static_cast<WORD>(row.type == kShortOrLong ? 4 : row.type), std::string()};
  // Comes before the switch for the same reason as on the read side: the row's type no longer
  // matters when the value is raw.
  if (row.count == kRawCount) {
    if (!BytesOf(value, &item.value)) return std::nullopt;
    return item;
  }
  switch (row.type) {
    case 1:
      // The byte count must match exactly, so GpsVer takes 4 bytes and GpsAltitudeRef takes 1.
      if (!BytesOf(value, &item.value) || item.value.size() != static_cast<size_t>(row.count)) return std::nullopt;
      return item;
    case 7:
      // ExifVer is the row that gets here, as the other type 7 rows are raw. Its length is not
      // compared with the count, just as PropertyItemToValue does not compare it.
      if (!BytesOf(value, &item.value)) return std::nullopt;
      return item;
    case 2: {
      if (!PyUnicode_Check(value)) return std::nullopt;
      // The inverse of Text. Surrogates that stand for single bytes turn back into those bytes;
      // other lone surrogates cannot be encoded, and the entry is refused.
      PyObject* encoded = PyUnicode_AsEncodedString(value, "utf-8", "surrogateescape");
      if (!encoded) {
        PyErr_Clear();
        return std::nullopt;
      }
      BytesOf(encoded, &item.value);
      Py_DECREF(encoded);
      // The size is counted in encoded bytes and still lacks the terminator. For a count of 2, "N"
      // passes with 1 == 2 - 1, while a single non-ASCII letter takes 2 bytes and is refused.
      if (row.count != kTextCount && item.value.size() != static_cast<size_t>(row.count) - 1) return std::nullopt;
      // The terminator is part of an ASCII value, so it must be in the string's own length and not
      // merely behind c_str().
      item.value.push_back('\0');
      return item;
    }
    default:
      break;
  }
  const int type = row.type == kShortOrLong ? 4 : row.type;
  // Borrowed pointers: the caller's value keeps the objects alive, so nothing is released here.
  std::vector<PyObject*> elements;
  if (row.count == 1) {
    elements.push_back(value);
  } else {
    // A sequence must be a real list of exactly the row's count; a tuple is refused. GpsLatitude
    // needs a list of three pairs, 3 * 8 = 24 bytes.
    if (!PyList_Check(value) || PyList_GET_SIZE(value) != row.count) return std::nullopt;
    for (Py_ssize_t i = 0; i < row.count; ++i) elements.push_back(PyList_GET_ITEM(value, i));
  }
  for (PyObject* element : elements) {
    if (type == 5 || type == 10) {
      // One bad rational refuses the whole tag, whereas a bad integer element below is stored as
      // 0.
      if (!PutRational(element, type, &item.value)) return std::nullopt;
    } else {
      PutElement(element, type, &item.value);
    }
  }
  return item;
}

}  // namespace

PyObject* MetaDataToDict(Gdiplus::Bitmap& bitmap) {
  // Asked before anything is read, so a bitmap already in an error state gives None and not a dict
  // with a meaningless size.
  if (bitmap.GetLastStatus() != Gdiplus::Ok) Py_RETURN_NONE;
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  PyObject* size = Py_BuildValue("(ii)", static_cast<int>(bitmap.GetWidth()), static_cast<int>(bitmap.GetHeight()));
  if (size) {
    // Not a property item: SaveImageWithExifImpl skips this key, so a dict that was read can be
    // passed on without taking it out.
    PyDict_SetItemString(dict, "_ImageSize", size);
    Py_DECREF(size);
  }
  const UINT count = bitmap.GetPropertyCount();
  std::vector<PROPID> ids(count);
  // Without the id list there is nothing to walk, and the script still gets a dict, holding just
  // the size.
  if (count > 0 && bitmap.GetPropertyIdList(count, ids.data()) != Gdiplus::Ok) return dict;
  for (const PROPID id : ids) AddPropertyToDict(bitmap, id, dict);
  return dict;
}

// Opens the file just for this call; the bitmap is freed on return. That is fine for the dict,
// whose values are Python objects with their own copies of the data.
PyObject* GetImageMetaDataImpl(const std::u16string& path) {
  Tables();
  const std::unique_ptr<Gdiplus::Bitmap> bitmap = Gdiplus::Bitmap::FromFile(path);
  if (!bitmap) Py_RETURN_NONE;
  return MetaDataToDict(*bitmap);
}

// Changes the caller's bitmap: the items stay set on it after the call, even when encoding or
// writing fails later.
int SaveImageWithExifImpl(const std::u16string& path, PyObject* dict, Gdiplus::Bitmap* bitmap) {
  Tables();
  if (!PyDict_Check(dict) || bitmap == nullptr) return 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  // PyDict_Next needs the position to start at 0 and moves it on by itself. Key and value are
  // borrowed, and the dict must not gain or lose keys during the loop.
  Py_ssize_t position = 0;
  while (PyDict_Next(dict, &position, &key, &value)) {
    std::string name;
    if (PyUnicode_Check(key)) {
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(key, &size);
      // A str with lone surrogates has no UTF-8 form. The name then stays empty and the error is
      // cleared, so the entry is refused below like an unknown name.
      if (text) name.assign(text, static_cast<size_t>(size));
      PyErr_Clear();
    }
    if (name == "_ImageSize") continue;
    // Keys that are not str have no name to look up, so they are refused here and logged with an
    // empty key.
    const std::optional<Item> item = PyUnicode_Check(key) ? ValueToPropertyItem(name, value) : std::nullopt;
    if (!item) {
      DumpMsgA("bad exif info, key = '%s'\n", name.c_str());
      continue;
    }
    // Points at the bytes owned by item, which live until the end of this pass. The cast is needed
    // because the struct's value pointer is not const.
    Gdiplus::PropertyItem property{item->id, static_cast<ULONG>(item->value.size()), item->type,
                                   const_cast<char*>(item->value.data())};
    bitmap->SetPropertyItem(&property);
  }
  // The JPEG is built in memory first, so a failed encoding returns 0 before the target file is
  // touched.
  std::string jpeg;
  if (bitmap->SaveJpeg(&jpeg) != Gdiplus::Ok) return 0;
  const std::string native = lumi::ToNativePath(path);
  // A path with no native form counts as a failure, the same as a write that did not succeed.
  if (native.empty() || !lumi::SaveFile(native, jpeg)) return 0;
  return 1;
}

}  // namespace pictavo
