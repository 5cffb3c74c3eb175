// The agent pipe protocol: the messages between the resident agent, its
// clients, and the main program's command forwarding.
//
// Every message is a header {event id, body length} followed by a body whose
// first int32 repeats the id; all integers are int32 little-endian, texts are
// UTF-16 in fields of 512 characters (cut to 511). Each layout is declared
// once here and its size fixed with static_assert. No record carries a
// pointer, so nothing is widened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "types/wintypes.h"

namespace lumi::agentpipe {

constexpr size_t kBufferBytes = 10240;   // the most body bytes a message carries
constexpr size_t kTextChars = 512;       // a text field
constexpr size_t kLongTextChars = 1024;  // the album name of reply 18
constexpr size_t kCommandBytes = 512;    // the 8-bit command word of request 21

// ApiEventId: requests on the agent pipe (21 is the forwarding pipe's).
enum ApiEventId : int32_t {
  API_RegisterCallbackPipe = 1,
  API_Dummy = 2,
  API_GetDriveInfo = 3,
  API_YouTube_GetUploading = 4,
  API_YouTude_GetCategoryCount = 5,
  API_YouTude_GetCategoryID = 6,
  API_YouTude_GetCategoryName = 7,
  API_YouTube_Login = 8,
  API_YouTube_Upload = 9,
  API_Picorra_InitUploadToNewAlbumSession = 10,
  API_Picorra_InitUploadToExistingAlbumSession = 11,
  API_Picorra_GetAuthcode = 12,
  API_Picorra_GetSmartServer = 13,
  API_Picorra_SetAuthcode = 14,
  API_Picorra_SetSmartServer = 15,
  API_Picorra_Login = 16,
  API_Picorra_GetAlbums = 17,
  API_Picorra_GetAlbumByIndex = 18,
  API_Picorra_InsertUploadFile = 19,
  API_Picorra_StartUpload = 20,
  API_SendCommand = 21,
  API_GetDiscInfo = 22,
};

// CallbackEventId: events on a client's callback pipe; 1 is the answer.
enum CallbackEventId : int32_t {
  CB_Answer = 1,
  CB_ZMCAgent_OnDummy = 2,
  CB_ZMCAgent_OnDeviceChange = 3,
  CB_ZMCAgent_OnUSBPrinterChange = 4,
  CB_ZMCAgent_OnYouTubeStatusChange = 5,
  CB_ZMCAgent_OnPicorraStatusChange = 6,
};

struct PipeMessageHeader {
  int32_t id;
  int32_t length;  // body bytes
};
static_assert(sizeof(PipeMessageHeader) == 8);

// ---- request bodies -------------------------------------------------------

struct IdBody {  // requests 2, 4, 5, 12, 13, 20
  int32_t id;
};
static_assert(sizeof(IdBody) == 4);

struct IntBody {  // requests 3, 6, 7, 11, 18, 22
  int32_t id;
  int32_t value;
};
static_assert(sizeof(IntBody) == 8);

struct TextBody {  // requests 1, 10, 14, 15, 19
  int32_t id;
  char16_t text[kTextChars];
};
static_assert(sizeof(TextBody) == 1028);

struct YouTubeLoginBody {  // request 8
  int32_t id;
  char16_t username[kTextChars];
  char16_t password[kTextChars];
};
static_assert(sizeof(YouTubeLoginBody) == 2052);

struct YouTubeUploadBody {  // request 9
  int32_t id;
  char16_t title[kTextChars];
  char16_t description[kTextChars];
  char16_t tag[kTextChars];
  char16_t category[kTextChars];
  char16_t privacy[kTextChars];
  char16_t file_path[kTextChars];
};
static_assert(sizeof(YouTubeUploadBody) == 6148);

struct PicorraLoginBody {  // request 16
  int32_t id;
  char16_t endpoint[kTextChars];
  char16_t action[kTextChars];
  char16_t email[kTextChars];
  char16_t password[kTextChars];
  char16_t partner_id[kTextChars];
  char16_t mobile_no[kTextChars];
  int32_t reserved;  // carries nothing; written as zero
  int32_t subscriber_id;
  int32_t number;
};
static_assert(sizeof(PicorraLoginBody) == 6160);
static_assert(offsetof(PicorraLoginBody, mobile_no) == 5124);
static_assert(offsetof(PicorraLoginBody, reserved) == 6148);
static_assert(offsetof(PicorraLoginBody, subscriber_id) == 6152);

struct PicorraGetAlbumsBody {  // request 17
  int32_t id;
  char16_t endpoint[kTextChars];
  char16_t action[kTextChars];
  int32_t album_type;
};
static_assert(sizeof(PicorraGetAlbumsBody) == 2056);

struct SendCommandBody {  // request 21, forwarding pipe
  int32_t id;
  char command[kCommandBytes];
  char16_t window_class[kTextChars];
};
static_assert(sizeof(SendCommandBody) == 1540);
static_assert(offsetof(SendCommandBody, window_class) == 516);

// ---- reply bodies ---------------------------------------------------------

struct ResultReply {  // replies 1, 2, 8, 9, 10, 11, 14, 15, 19, 20
  int32_t id;
  int32_t result;
};
static_assert(sizeof(ResultReply) == 8);

struct IntResultReply {  // replies 4, 5, 17, 22
  int32_t id;
  int32_t value;
  int32_t result;
};
static_assert(sizeof(IntResultReply) == 12);

struct DriveInfoReply {  // reply 3
  int32_t id;
  int32_t drive_type;
  char16_t name[kTextChars];
  int32_t result;
};
static_assert(sizeof(DriveInfoReply) == 1036);
static_assert(offsetof(DriveInfoReply, result) == 1032);

struct TextResultReply {  // replies 6, 7, 12, 13, 16
  int32_t id;
  char16_t text[kTextChars];
  int32_t result;
};
static_assert(sizeof(TextResultReply) == 1032);

struct AlbumReply {  // reply 18
  int32_t id;
  int32_t album_id;
  char16_t name[kLongTextChars];
  int32_t result;
};
static_assert(sizeof(AlbumReply) == 2060);
static_assert(offsetof(AlbumReply, result) == 2056);

// ---- callback events and the answer ---------------------------------------

struct CallbackOneBody {  // events 2, 4, 5
  int32_t id;
  int32_t a;
};
static_assert(sizeof(CallbackOneBody) == 8);

struct CallbackTwoBody {  // event 6
  int32_t id;
  int32_t a;
  int32_t b;
};
static_assert(sizeof(CallbackTwoBody) == 12);

struct CallbackThreeBody {  // event 3
  int32_t id;
  int32_t a;
  int32_t b;
  int32_t c;
};
static_assert(sizeof(CallbackThreeBody) == 16);

using AnswerBody = ResultReply;  // {1, result}

// A whole message: the header and one body, written with one write.
template <typename Body>
struct Message {
  PipeMessageHeader header;
  Body body;
};
static_assert(sizeof(Message<SendCommandBody>) == 1548);
static_assert(sizeof(Message<AnswerBody>) == 16);

// Fills a message's header and the body's id; the rest stays zero.
template <typename Body>
Message<Body> MakeMessage(int32_t id) {
  Message<Body> message{};
  message.header.id = id;
  message.header.length = static_cast<int32_t>(sizeof(Body));
  message.body.id = id;
  return message;
}

// Size of a request's body, of the shortest reply body accepted for it,
// and of a callback event's body; 0 for an id outside the tables.
size_t RequestBodyBytes(int32_t id);
size_t ReplyBodyBytes(int32_t id);
size_t CallbackBodyBytes(int32_t id);

// Copies text into a fixed field, cut to the field's length less one; the
// rest of the field is zeroed. A null text is the empty text.
void PutText(char16_t* field, size_t chars, const char16_t* text);
void PutText(char16_t* field, size_t chars, std::u16string_view text);
void PutText(char* field, size_t chars, const char* text);
// The text of a field, up to its first NUL or its end.
std::u16string_view GetText(const char16_t* field, size_t chars);

}  // namespace lumi::agentpipe
