/*
 * Gives the body size that belongs to each message id and moves texts in and out of fixed-length
 * fields. Requests, replies and callback events have separate tables because their ids overlap: 3
 * is a drive query as a request but a device change as an event.
 */
#include "PyRelayorDisc/agent_pipe_protocol.h"

#include <algorithm>
#include <cstring>

namespace lumi::agentpipe {

// Sizes include the leading id, so a known request gives at least 4 and 0 can only mean an unknown
// id.
size_t RequestBodyBytes(int32_t id) {
  switch (id) {
    case API_Dummy: case API_YouTube_GetUploading: case API_YouTude_GetCategoryCount:
    case API_Picorra_GetAuthcode: case API_Picorra_GetSmartServer: case API_Picorra_StartUpload:
      return sizeof(IdBody);
    case API_GetDriveInfo: case API_YouTude_GetCategoryID: case API_YouTude_GetCategoryName:
    case API_Picorra_InitUploadToExistingAlbumSession: case API_Picorra_GetAlbumByIndex: case API_GetDiscInfo:
      return sizeof(IntBody);
    case API_RegisterCallbackPipe: case API_Picorra_InitUploadToNewAlbumSession: case API_Picorra_SetAuthcode:
    case API_Picorra_SetSmartServer: case API_Picorra_InsertUploadFile:
      return sizeof(TextBody);
    case API_YouTube_Login: return sizeof(YouTubeLoginBody);
    case API_YouTube_Upload: return sizeof(YouTubeUploadBody);
    case API_Picorra_Login: return sizeof(PicorraLoginBody);
    case API_Picorra_GetAlbums: return sizeof(PicorraGetAlbumsBody);
    case API_SendCommand: return sizeof(SendCommandBody);
    default: return 0;
  }
}

// A reply's size does not follow from its request's: request 17 has 2056 body bytes, its reply 12.
size_t ReplyBodyBytes(int32_t id) {
  switch (id) {
    case API_RegisterCallbackPipe: case API_Dummy: case API_YouTube_Login: case API_YouTube_Upload:
    case API_Picorra_InitUploadToNewAlbumSession: case API_Picorra_InitUploadToExistingAlbumSession:
    case API_Picorra_SetAuthcode: case API_Picorra_SetSmartServer: case API_Picorra_InsertUploadFile:
    case API_Picorra_StartUpload: case API_SendCommand:
      return sizeof(ResultReply);
    case API_YouTube_GetUploading: case API_YouTude_GetCategoryCount: case API_Picorra_GetAlbums:
    case API_GetDiscInfo:
      return sizeof(IntResultReply);
    case API_GetDriveInfo: return sizeof(DriveInfoReply);
    case API_YouTude_GetCategoryID: case API_YouTude_GetCategoryName: case API_Picorra_GetAuthcode:
    case API_Picorra_GetSmartServer: case API_Picorra_Login:
      return sizeof(TextResultReply);
    case API_Picorra_GetAlbumByIndex: return sizeof(AlbumReply);
    default: return 0;
  }
}

// CB_Answer has no entry and gives 0, as it is the client's answer and not an event.
size_t CallbackBodyBytes(int32_t id) {
  switch (id) {
    case CB_ZMCAgent_OnDummy: case CB_ZMCAgent_OnUSBPrinterChange: case CB_ZMCAgent_OnYouTubeStatusChange:
      return sizeof(CallbackOneBody);
    case CB_ZMCAgent_OnDeviceChange: return sizeof(CallbackThreeBody);
    case CB_ZMCAgent_OnPicorraStatusChange: return sizeof(CallbackTwoBody);
    default: return 0;
  }
}

void PutText(char16_t* field, size_t chars, std::u16string_view text) {
  // The field needs room for at least one unit, since chars - 1 would wrap around at zero. With
  // 512 units, a text of 600 is cut to 511.
  const size_t n = std::min(text.size(), chars - 1);
  std::copy_n(text.data(), n, field);
  // Clearing the whole tail supplies the terminator and keeps leftover memory out of the message.
  std::fill(field + n, field + chars, u'\0');
}

void PutText(char16_t* field, size_t chars, const char16_t* text) {
  // A view cannot be built from a null pointer, so null becomes an empty view and the field is all
  // zeros.
  PutText(field, chars, text ? std::u16string_view(text) : std::u16string_view());
}

void PutText(char* field, size_t chars, const char* text) {
  // The scan stops at chars - 1, which leaves at least one byte for the terminator.
  const size_t length = text ? strnlen(text, chars - 1) : 0;
  // memcpy needs a valid source even for zero bytes, hence the empty literal for null.
  std::memcpy(field, text ? text : "", length);
  std::memset(field + length, 0, chars - length);
}

std::u16string_view GetText(const char16_t* field, size_t chars) {
  size_t n = 0;
  while (n < chars && field[n] != u'\0') ++n;
  // The view points into the field itself, so it must not outlive the message buffer. A field
  // without NUL yields all its units.
  return std::u16string_view(field, n);
}

}  // namespace lumi::agentpipe
