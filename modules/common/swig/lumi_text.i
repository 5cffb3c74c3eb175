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

/* One text output argument (`std::u16string* OUTPUT_TEXT`): the script gets
 * (result, text) in place of the result; the text is "" when the call left it
 * empty. */
%typemap(in, numinputs=0) std::u16string* OUTPUT_TEXT (std::u16string temp) {
  $1 = &temp;
}
%typemap(argout, fragment="lumi_text") std::u16string* OUTPUT_TEXT {
  PyObject* text = LumiTextFromU16($1->data(), $1->size());
  if (!text) SWIG_fail;
  PyObject* pair = PyTuple_Pack(2, $result, text);
  Py_DECREF(text);
  if (!pair) SWIG_fail;
  Py_DECREF($result);
  $result = pair;
}

/* A writable buffer the callee fills (`void* WRITABLE_BUFFER, int
 * WRITABLE_SIZE`): a bytearray, a writable memoryview or any object that
 * exports a writable buffer, held through the buffer protocol for the call
 * and passed with its real length. Immutable objects (bytes, str) and
 * read-only views raise TypeError; more than 2**31 - 1 bytes OverflowError. */
%typemap(in) (void* WRITABLE_BUFFER, int WRITABLE_SIZE) (Py_buffer view, bool held = false) {
  if (PyObject_GetBuffer($input, &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "a writable buffer (bytearray or writable memoryview) is required, not %s",
                 Py_TYPE($input)->tp_name);
    SWIG_fail;
  }
  held = true;
  if (view.len > 0x7FFFFFFF) {
    PyErr_SetString(PyExc_OverflowError, "buffer larger than 2**31 - 1 bytes");
    SWIG_fail;
  }
  $1 = view.buf;
  $2 = static_cast<int>(view.len);
}
%typemap(freearg) (void* WRITABLE_BUFFER, int WRITABLE_SIZE) {
  if (held$argnum) PyBuffer_Release(&view$argnum);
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

/* A drive's (type text, display name) pair (`DriveInfoText`, declared in
 * PyRelayorDisc/drive_type_text.h) as a tuple of two str. */
%typemap(out, fragment="lumi_text") DriveInfoText {
  PyObject* type = PyUnicode_DecodeUTF8($1.type.data(), static_cast<Py_ssize_t>($1.type.size()), "replace");
  PyObject* name = type ? LumiTextFromU16($1.name.data(), $1.name.size()) : nullptr;
  $result = (type && name) ? PyTuple_Pack(2, type, name) : nullptr;
  Py_XDECREF(type);
  Py_XDECREF(name);
  if (!$result) SWIG_fail;
}

/* A list of texts (`PyObject* TEXT_LIST`): a list or tuple, else TypeError.
 * The callee takes the items it will use with LumiTextListItems, which
 * checks each of them before any is used: an item that is not a str raises
 * "Unicode string expected" and nothing is taken. */
%fragment("lumi_text_list", "header", fragment="lumi_text") {
#include <vector>
// The first `count` items (not more than the list holds; none for a
// negative count) as UTF-16 texts. False with TypeError set when one of
// them is not a str.
static inline bool LumiTextListItems(PyObject* list, long long count, std::vector<std::u16string>& out) {
  out.clear();
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(list);
  const Py_ssize_t take = count <= 0 ? 0 : (count < size ? static_cast<Py_ssize_t>(count) : size);
  PyObject** items = PySequence_Fast_ITEMS(list);
  std::vector<std::u16string> texts(static_cast<size_t>(take));
  for (Py_ssize_t i = 0; i < take; ++i) {
    if (!LumiTextToU16(items[i], texts[static_cast<size_t>(i)])) return false;
  }
  out.swap(texts);
  return true;
}
}
%typemap(in, fragment="lumi_text_list") PyObject* TEXT_LIST {
  if (!PyList_Check($input) && !PyTuple_Check($input)) {
    PyErr_Format(PyExc_TypeError, "a list or tuple of Unicode strings expected, not %s", Py_TYPE($input)->tp_name);
    SWIG_fail;
  }
  $1 = $input;
}

/* A read-only buffer (`const void* READONLY_BUFFER, size_t READONLY_SIZE`):
 * bytes, bytearray, memoryview or any object that exports a buffer, held
 * for the call. A str raises TypeError (text is not bytes). */
%typemap(in) (const void* READONLY_BUFFER, size_t READONLY_SIZE) (Py_buffer view, bool held = false) {
  if (PyUnicode_Check($input) || PyObject_GetBuffer($input, &view, PyBUF_C_CONTIGUOUS) != 0) {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "a bytes-like object is required, not %s", Py_TYPE($input)->tp_name);
    SWIG_fail;
  }
  held = true;
  $1 = view.buf;
  $2 = static_cast<size_t>(view.len);
}
%typemap(freearg) (const void* READONLY_BUFFER, size_t READONLY_SIZE) {
  if (held$argnum) PyBuffer_Release(&view$argnum);
}
