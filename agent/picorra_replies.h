// The photo service's SOAP replies as the agent keeps them, and readers of
// a reply's bytes through the generated deserializers (the same ones a call
// uses; these are the fuzzed entry points).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picorra_client.h"

class PicorraCore__AuthResponse;
class PicorraCore__GetAlbumsResponse;

struct PhotoLoginReply {
  std::string authCode;
  std::string podHost;
  std::string adHost;
  std::string smartHost;
};

struct PhotoAlbumsReply {
  int32_t total = 0;
  // At most `total` albums, ids cut to their low 32 bits, names to 1023
  // characters.
  std::vector<PhotoAlbum> albums;
};

PhotoLoginReply LoginReplyFrom(const PicorraCore__AuthResponse& response);
PhotoAlbumsReply AlbumsReplyFrom(const PicorraCore__GetAlbumsResponse& response);

// A SOAP envelope (the HTTP body); false for a fault or anything that is not
// the operation's answer.
bool ParsePhotoLoginReply(std::string_view envelope, PhotoLoginReply* reply);
bool ParsePhotoAlbumsReply(std::string_view envelope, PhotoAlbumsReply* reply);
