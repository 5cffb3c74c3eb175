/*
 * Turns the photo service's SOAP replies, from a call or from bytes in memory, into plain structs
 * whose contents are copied, so they outlive the gSOAP context that owns the parsed objects.
 */
#include "picorra_replies.h"

#include <sstream>

#include "soapPicorraCoreBindingProxy.h"
#include "types/text.h"
#include "types/text_cut.h"

namespace {

std::u16string ShortText(const std::string& text, size_t limit) {
  std::u16string wide = lumi::Utf8ToUtf16(text);
  wide.resize(lumi::CutLength(wide, limit));
  return wide;
}

// A generated proxy that reads one reply from memory.
class MemoryReply {
 public:
  explicit MemoryReply(std::string_view bytes) : proxy_(SOAP_C_UTFSTRING), stream_(std::string(bytes)) {
    // gSOAP reads from this stream instead of a socket.
    proxy_.soap->is = &stream_;
  }
  PicorraCoreBindingProxy& proxy() { return proxy_; }

 private:
  PicorraCoreBindingProxy proxy_;
  std::istringstream stream_;
};

}  // namespace

PhotoLoginReply LoginReplyFrom(const PicorraCore__AuthResponse& response) {
  return {response.authcode, response.podhost, response.adhost, response.smarthost};
}

PhotoAlbumsReply AlbumsReplyFrom(const PicorraCore__GetAlbumsResponse& response) {
  PhotoAlbumsReply reply;
  reply.total = response.total;
  if (!response.albums) return reply;
  for (const PicorraCore__Album* album : response.albums->album) {
    // Counts the albums kept, so null entries use up none of the total; a total of 0 or less keeps
    // nothing.
    if (static_cast<int64_t>(reply.albums.size()) >= response.total) break;  // the cache never outgrows the count
    if (!album) continue;
    // The id keeps its low 32 bits: 4294967301 becomes 5.
    reply.albums.push_back(
        {static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(album->id))), ShortText(album->name, 1023)});
  }
  return reply;
}

bool ParsePhotoLoginReply(std::string_view envelope, PhotoLoginReply* reply) {
  MemoryReply input(envelope);
  PicorraCore__AuthResponse response;
  // Returns before *reply is written, so a reply that does not parse leaves the caller's struct as
  // it was.
  if (input.proxy().recv_Login(response) != SOAP_OK) return false;
  *reply = LoginReplyFrom(response);
  return true;
}

bool ParsePhotoAlbumsReply(std::string_view envelope, PhotoAlbumsReply* reply) {
  MemoryReply input(envelope);
  PicorraCore__GetAlbumsResponse response;
  if (input.proxy().recv_GetAlbums(response) != SOAP_OK) return false;
  *reply = AlbumsReplyFrom(response);
  return true;
}
