// The photo service's SOAP replies, through the generated deserializers:
// the same envelope read as a login reply and as an albums reply. What is
// kept never holds more albums than the reply's total, nor a name past 1023
// characters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "picorra_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view envelope(reinterpret_cast<const char*>(data), size);
  PhotoLoginReply login;
  ParsePhotoLoginReply(envelope, &login);
  PhotoAlbumsReply albums;
  if (ParsePhotoAlbumsReply(envelope, &albums)) {
    if (albums.albums.size() > static_cast<size_t>(albums.total < 0 ? 0 : albums.total)) abort();
    for (const PhotoAlbum& album : albums.albums)
      if (album.name.size() > 1023) abort();
  }
  return 0;
}
