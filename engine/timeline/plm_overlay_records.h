// Field-by-field copies of the records the overlay slots pass between the
// client and the host items: one-byte flags alone are copied, never the
// three bytes after them; texts up to their terminator, cut to the field.
#pragma once

#include <cstring>

#include "timeline/plm_overlay.h"
#include "timeline/plm_template_host.h"

namespace plm_records {

inline void CopyFields(PLMAttribute1* to, const PLMAttribute1& from) {
  std::memcpy(to->head, from.head, sizeof(from.head));
  to->flag = from.flag;
  std::memcpy(to->tail, from.tail, sizeof(from.tail));
}

inline void CopyFields(PLMAttribute2* to, const PLMAttribute2& from) {
  std::memcpy(to->head, from.head, sizeof(from.head));
  to->flag = from.flag;
  std::memcpy(to->tail, from.tail, sizeof(from.tail));
}

// A text item holds the whole of attribute record 1 and only the part of
// record 2 before +24.
inline void CopyTextPart(PLMAttribute1* to, const PLMAttribute1& from) { CopyFields(to, from); }

inline void CopyTextPart(PLMAttribute2* to, const PLMAttribute2& from) {
  std::memcpy(to->head, from.head, sizeof(from.head));
  to->flag = from.flag;
}

inline void CopyFields(PLMPictureAttribute* to, const PLMPictureAttribute& from) {
  to->a = from.a;
  to->flag = from.flag;
  std::memcpy(to->values, from.values, sizeof(from.values));
}

inline void CopyFields(PLMTextAttribute1* to, const PLMTextAttribute1& from) {
  std::memcpy(to->head, from.head, sizeof(from.head));
  to->flag = from.flag;
  to->value = from.value;
}

inline void CopyFields(PLMTextAttribute2* to, const PLMTextAttribute2& from) { *to = from; }

// Copies a text into a fixed field up to its terminator, cut to the
// field's length less one, and terminates it.
template <class Char, size_t N>
void CopyText(Char (&to)[N], const Char* from) {
  size_t n = 0;
  while (n + 1 < N && from[n]) {
    to[n] = from[n];
    ++n;
  }
  to[n] = 0;
}

inline void CopyFields(PLMFontRecord* to, const PLMFontRecord& from) {
  CopyText(to->face_name, from.face_name);
  to->flag = from.flag;
  std::memcpy(to->values, from.values, sizeof(from.values));
}

inline void CopyFields(PLMPictureInfo* to, const PLMPictureInfo& from) {
  to->a = from.a;
  to->b = from.b;
  to->flag = from.flag;
  CopyText(to->name, from.name);
  to->c = from.c;
}

}  // namespace plm_records
