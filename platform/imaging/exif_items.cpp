// EXIF and ICC profile to property items and back, on exiv2.
#pragma GCC diagnostic push
// exiv2 0.27 hands images out as std::auto_ptr.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <map>
#include <memory>

#include "imaging/bitmap_impl.h"

namespace Gdiplus {

namespace {

// Tags of the thumbnail IFD and their platform ids.
const std::map<uint16_t, PROPID>& ThumbnailIds() {
  // Built on the first call and shared from then on; C++ makes that first initialisation happen
  // once even when several threads arrive together.
  static const std::map<uint16_t, PROPID> ids = {
      {0x0100, PropertyTagThumbnailImageWidth},     {0x0101, PropertyTagThumbnailImageHeight},
      {0x0102, PropertyTagThumbnailBitsPerSample},  {0x0103, PropertyTagThumbnailCompression},
      {0x0106, PropertyTagThumbnailPhotometricInterp}, {0x010E, PropertyTagThumbnailImageDescription},
      {0x010F, PropertyTagThumbnailEquipMake},      {0x0110, PropertyTagThumbnailEquipModel},
      {0x0111, PropertyTagThumbnailStripOffsets},   {0x0112, PropertyTagThumbnailOrientation},
      {0x0115, PropertyTagThumbnailSamplesPerPixel}, {0x0116, PropertyTagThumbnailRowsPerStrip},
      {0x0117, PropertyTagThumbnailStripBytesCount}, {0x011A, PropertyTagThumbnailResolutionX},
      {0x011B, PropertyTagThumbnailResolutionY},    {0x011C, PropertyTagThumbnailPlanarConfig},
      {0x0128, PropertyTagThumbnailResolutionUnit}, {0x012D, PropertyTagThumbnailTransferFunction},
      {0x0131, PropertyTagThumbnailSoftwareUsed},   {0x0132, PropertyTagThumbnailDateTime},
      {0x013B, PropertyTagThumbnailArtist},         {0x013E, PropertyTagThumbnailWhitePoint},
      {0x013F, PropertyTagThumbnailPrimaryChromaticities}, {0x0211, PropertyTagThumbnailYCbCrCoefficients},
      {0x0212, PropertyTagThumbnailYCbCrSubsampling}, {0x0213, PropertyTagThumbnailYCbCrPositioning},
      {0x0214, PropertyTagThumbnailRefBlackWhite},  {0x8298, PropertyTagThumbnailCopyRight},
      // The thumbnail's JPEG placement keeps its TIFF numbers.
      {0x0201, PropertyTagJPEGInterFormat},         {0x0202, PropertyTagJPEGInterLength},
  };
  return ids;
}

// The platform id of an EXIF entry; false for entries it does not surface
// (maker note IFDs, further images of a TIFF).
bool PlatformId(const Exiv2::Exifdatum& datum, PROPID* id) {
  const std::string group = datum.groupName();
  // Tags of these groups are their own platform ids: 0x0100 in Image stays 0x0100, while the same
  // tag in Thumbnail goes through the table.
  if (group == "Image" || group == "Photo" || group == "Iop" || group == "GPSInfo") {
    *id = datum.tag();
    return true;
  }
  if (group == "Thumbnail") {
    const auto found = ThumbnailIds().find(datum.tag());
    // A thumbnail tag outside the table is dropped, as its raw number would look like an item of
    // the main picture.
    if (found == ThumbnailIds().end()) return false;
    *id = found->second;
    return true;
  }
  return false;
}

// Items whose value is a position or length in the file they came from. Copied into another JPEG
// they would point at unrelated bytes, so WritePropertyItems leaves them out.
bool PlacesOtherData(PROPID id) {
  switch (id) {
    case PropertyTagExifIFD:
    case PropertyTagGpsIFD:
    case PropertyTagExifInterop:
    case PropertyTagJPEGInterFormat:
    case PropertyTagJPEGInterLength:
    case PropertyTagStripOffsets:
    case PropertyTagTileOffset:
    case PropertyTagFreeOffset:
      return true;
    default:
      return false;
  }
}

bool KnownIn(uint16_t tag, const char* group) {
  try {
    // exiv2 names a tag it does not know by its number, such as 0x9999, so a name that starts with
    // 0x means unknown. A group it does not know throws, and that counts as unknown too.
    return Exiv2::ExifKey(tag, group).tagName().compare(0, 2, "0x") != 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The EXIF group an item goes into; empty for items with no place there.
// A number that the EXIF tables know in several IFDs goes to the EXIF IFD
// first (0x9214 is SubjectArea there, a TIFF/EP tag in the first IFD).
std::string GroupOf(PROPID id) {
  if (id >= 0x5000 && id <= 0x51FF) return "";  // thumbnail IFD and the platform's own items
  // Has to come before the cast, which would turn 0x10001 into tag 0x0001 and put it among the GPS
  // items.
  if (id > 0xFFFF) return "";
  const auto tag = static_cast<uint16_t>(id);
  // Settled before the tables are asked, as the loop below does not try GPSInfo.
  if (id <= 0x001F) return "GPSInfo";  // the GPS numbers
  // The order decides for a number that several groups know. 0x010F (Make) is unknown in Photo, so
  // it ends up in Image.
  for (const char* group : {"Photo", "Image", "Iop"})
    if (KnownIn(tag, group)) return group;
  return "Image";
}

}  // namespace

std::vector<StoredPropertyItem> ReadPropertyItems(const void* data, size_t size, bool* complete) {
  std::vector<StoredPropertyItem> items;
  bool ignored = false;
  bool& whole = complete ? *complete : ignored;
  // Cleared before the first return, so the caller's flag is set on each path and turns true only
  // at the very end.
  whole = false;
  // exiv2 takes the length as a long, so a larger size is turned away before the cast.
  if (size == 0 || size > static_cast<size_t>(std::numeric_limits<long>::max())) return items;
  ImagingStartup();
  try {
    // release() hands the image from exiv2's auto_ptr to a unique_ptr, which frees it even when
    // reading throws.
    std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(static_cast<const Exiv2::byte*>(data), static_cast<long>(size)).release());
    if (!image) return items;
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    for (const Exiv2::Exifdatum& datum : exif) {
      PROPID id = 0;
      if (!PlatformId(datum, &id)) continue;
      StoredPropertyItem item;
      item.id = id;
      const int type = datum.typeId();
      // An IFD offset has an exiv2 type of its own, which is given out as a plain LONG. Other
      // types keep their number.
      item.type = type == Exiv2::tiffIfd ? PropertyTagTypeLong : static_cast<WORD>(type);
      item.value.resize(datum.size());
      if (!item.value.empty())
        datum.copy(reinterpret_cast<Exiv2::byte*>(&item.value[0]), Exiv2::littleEndian);
      items.push_back(std::move(item));
    }
    // The thumbnail's JPEG is no entry of the loop above: exiv2 gathers it from the EXIF data as a
    // whole, and it becomes one item of its own.
    const Exiv2::ExifThumbC thumbnail(exif);
    const Exiv2::DataBuf thumbnailBytes = thumbnail.copy();
    if (thumbnailBytes.size_ > 0)
      items.push_back({PropertyTagThumbnailData, PropertyTagTypeByte,
                       std::string(reinterpret_cast<const char*>(thumbnailBytes.pData_),
                                   static_cast<size_t>(thumbnailBytes.size_))});
    if (image->iccProfileDefined()) {
      const Exiv2::DataBuf* icc = image->iccProfile();
      items.push_back({PropertyTagICCProfile, PropertyTagTypeByte,
                       std::string(reinterpret_cast<const char*>(icc->pData_), static_cast<size_t>(icc->size_))});
    }
    // Reached only when nothing above threw. FromFile relies on this: with a prefix cut off inside
    // the metadata it must see false, or it would keep a partial list for good.
    whole = true;
  } catch (const std::exception&) {
    // What was read before the damage stays.
  }
  return items;
}

bool WritePropertyItems(const std::vector<StoredPropertyItem>& items, std::string* jpeg) {
  ImagingStartup();
  try {
    Exiv2::ExifData exif;
    for (const StoredPropertyItem& item : items) {
      // Types 1 to 10 are the TIFF types from BYTE to SRATIONAL. An item of another type is left
      // out, and the save goes on without it.
      if (PlacesOtherData(item.id) || item.type < 1 || item.type > 10) continue;
      const std::string group = GroupOf(item.id);
      if (group.empty()) continue;
      Exiv2::Value::AutoPtr value = Exiv2::Value::create(static_cast<Exiv2::TypeId>(item.type));
      // The stored bytes are little-endian, as ReadPropertyItems made them, so they are read back
      // the same way. A value that does not parse skips just its own item.
      if (value->read(reinterpret_cast<const Exiv2::byte*>(item.value.data()), static_cast<long>(item.value.size()),
                      Exiv2::littleEndian) != 0)
        continue;
      // add() copies the value, so the one made here is freed at the end of each pass.
      exif.add(Exiv2::ExifKey(static_cast<uint16_t>(item.id), group), value.get());
    }
    // With nothing to write the JPEG stays byte for byte as it was, and that is a success.
    if (exif.empty()) return true;
    std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg->data()), static_cast<long>(jpeg->size()))
            .release());
    if (!image) return false;
    // Loads what the JPEG already holds, so that the rewrite replaces its EXIF and keeps the rest.
    image->readMetadata();
    image->setExifData(exif);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // The new file exists only inside exiv2's io object, which has to be opened to be read from
    // its start. `jpeg` is not changed until the bytes are out, and exiv2 may still refer to it
    // before then.
    if (io.open() != 0) return false;
    const Exiv2::DataBuf written = io.read(static_cast<long>(io.size()));
    io.close();
    jpeg->assign(reinterpret_cast<const char*>(written.pData_), static_cast<size_t>(written.size_));
    return !jpeg->empty();
  } catch (const std::exception&) {
    return false;
  }
}

// Sets state that exiv2 shares across the process, so it belongs before any other use of the
// library. Muting stops messages about damaged files, while errors still arrive as exceptions. The
// XMP parser is started here because its setup is not thread-safe, and bitmaps may be read on
// several threads at once.
void StartExiv2() {
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  Exiv2::XmpParser::initialize();
}

}  // namespace Gdiplus
#pragma GCC diagnostic pop
