/* Text typemaps shared by every script module.
 *
 * A text argument must be a Python str; anything else (bytes, None, a
 * number) raises TypeError("Unicode string expected"). Wide text crosses as
 * UTF-16 (const char16_t*, std::u16string), narrow text as UTF-8
 * (const char*, std::string). Returned text comes back as str.
 */

%{
#include <cstring>
#include <string>
%}

%fragment("lumi_text", "header") {
static const char* const kLumiTextExpected = "Unicode string expected";

// str -> UTF-16. Lone surrogates pass through unchanged, as a Windows
// string would keep them.
static inline bool LumiTextToU16(PyObject* object, std::u16string& out) {
  if (!PyUnicode_Check(object)) {
    PyErr_SetString(PyExc_TypeError, kLumiTextExpected);
    return false;
  }
  PyObject* bytes = PyUnicode_AsEncodedString(object, "utf-16-le", "surrogatepass");
  if (!bytes) return false;
  const Py_ssize_t size = PyBytes_GET_SIZE(bytes);
  out.resize(static_cast<size_t>(size) / 2);
  if (size > 0) memcpy(&out[0], PyBytes_AS_STRING(bytes), static_cast<size_t>(size));
  Py_DECREF(bytes);
  return true;
}

// str -> UTF-8 (the 8-bit code page).
static inline bool LumiTextToUtf8(PyObject* object, std::string& out) {
  if (!PyUnicode_Check(object)) {
    PyErr_SetString(PyExc_TypeError, kLumiTextExpected);
    return false;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (!text) return false;
  out.assign(text, static_cast<size_t>(size));
  return true;
}

static inline PyObject* LumiTextFromU16(const char16_t* text, size_t length) {
  int byte_order = -1;  // little-endian, as x86-64 holds it
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text), static_cast<Py_ssize_t>(length * 2),
                               "surrogatepass", &byte_order);
}

static inline size_t LumiU16Length(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}
}

/* UTF-16 text in. */
%typemap(in, fragment="lumi_text") const char16_t* (std::u16string temp) {
  if (!LumiTextToU16($input, temp)) SWIG_fail;
  $1 = const_cast<$1_ltype>(temp.c_str());
}
%typemap(in, fragment="lumi_text") std::u16string {
  if (!LumiTextToU16($input, $1)) SWIG_fail;
}
%typemap(in, fragment="lumi_text") const std::u16string& (std::u16string temp) {
  if (!LumiTextToU16($input, temp)) SWIG_fail;
  $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_UNISTRING) const char16_t*, std::u16string, const std::u16string& {
  $1 = PyUnicode_Check($input) ? 1 : 0;
}

/* UTF-8 text in: every char pointer a module takes is text. */
%typemap(in, fragment="lumi_text") const char* (std::string temp), char* (std::string temp) {
  if (!LumiTextToUtf8($input, temp)) SWIG_fail;
  $1 = const_cast<$1_ltype>(temp.c_str());
}
%typemap(freearg) const char*, char* "";
%typemap(in, fragment="lumi_text") std::string {
  if (!LumiTextToUtf8($input, $1)) SWIG_fail;
}
%typemap(in, fragment="lumi_text") const std::string& (std::string temp) {
  if (!LumiTextToUtf8($input, temp)) SWIG_fail;
  $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) const char*, char*, std::string, const std::string& {
  $1 = PyUnicode_Check($input) ? 1 : 0;
}

/* Text out. A null pointer gives an empty string. */
%typemap(out, fragment="lumi_text") const char16_t* {
  $result = $1 ? LumiTextFromU16($1, LumiU16Length($1)) : PyUnicode_FromStringAndSize("", 0);
  if (!$result) SWIG_fail;
}
%typemap(out, fragment="lumi_text") std::u16string {
  $result = LumiTextFromU16($1.data(), $1.size());
  if (!$result) SWIG_fail;
}
%typemap(out, fragment="lumi_text") const std::u16string& {
  $result = LumiTextFromU16($1->data(), $1->size());
  if (!$result) SWIG_fail;
}
%typemap(out) std::string {
  $result = PyUnicode_DecodeUTF8($1.data(), static_cast<Py_ssize_t>($1.size()), "replace");
  if (!$result) SWIG_fail;
}
%typemap(out) const std::string& {
  $result = PyUnicode_DecodeUTF8($1->data(), static_cast<Py_ssize_t>($1->size()), "replace");
  if (!$result) SWIG_fail;
}
%typemap(out) const char*, char* {
  $result = $1 ? PyUnicode_DecodeUTF8($1, static_cast<Py_ssize_t>(strlen($1)), "replace")
               : PyUnicode_FromStringAndSize("", 0);
  if (!$result) SWIG_fail;
}

/* 32-bit integers as the interpreter's own "i" conversion makes them: a
 * value outside the int range raises its OverflowError, a non-integer its
 * TypeError. Opt in per parameter:
 *   %apply int LUMI_INT32 { int duration, int progress };
 */
%typemap(in) int LUMI_INT32 (int temp) {
  if (!PyArg_Parse($input, "i", &temp)) SWIG_fail;
  $1 = temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_INTEGER) int LUMI_INT32 {
  $1 = PyLong_Check($input) ? 1 : 0;
}
