// _PyQuillon: programme-guide data of a media file.
%module PyQuillon

%include "lumi_text.i"

%{
#include "PyQuillon/py_quillon.h"
%}

%fragment("quillon_dict", "header", fragment="lumi_text") {
// A text field ends at its terminator or at the field's end.
template <size_t N>
static PyObject* QuillonText(const char16_t (&field)[N]) {
  size_t length = 0;
  while (length < N && field[length]) ++length;
  return LumiTextFromU16(field, length);
}

static bool QuillonSet(PyObject* dict, const char* key, PyObject* value) {
  if (!value) return false;
  const int failed = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return failed == 0;
}

// The record as the scripts see it, keys in this order.
static PyObject* QuillonDict(const ProgramGuideRecord* r) {
  PyObject* dict = PyDict_New();
  if (!dict || !r) return dict;
  const bool ok =
      QuillonSet(dict, "Title", QuillonText(r->Title)) &&
      QuillonSet(dict, "ChannelName", QuillonText(r->ChannelName)) &&
      QuillonSet(dict, "Channel", PyLong_FromLong(r->Channel)) &&
      QuillonSet(dict, "StartTime", PyLong_FromLong(r->StartTime)) &&
      QuillonSet(dict, "EndTime", PyLong_FromLong(r->EndTime)) &&
      QuillonSet(dict, "ShortInfo", QuillonText(r->ShortInfo)) &&
      QuillonSet(dict, "LongInfo", QuillonText(r->LongInfo)) &&
      QuillonSet(dict, "Category", QuillonText(r->Category)) &&
      QuillonSet(dict, "Genre", QuillonText(r->Genre)) &&
      QuillonSet(dict, "Is_Subtitle", PyBool_FromLong(r->Is_Subtitle != 0)) &&
      QuillonSet(dict, "Is_Encrypted", PyBool_FromLong(r->Is_Encrypted != 0)) &&
      QuillonSet(dict, "Is_WideScreen", PyBool_FromLong(r->Is_WideScreen != 0)) &&
      QuillonSet(dict, "Is_LiveProgram", PyBool_FromLong(r->Is_LiveProgram != 0)) &&
      QuillonSet(dict, "Is_RepeatProgram", PyBool_FromLong(r->Is_RepeatProgram != 0)) &&
      QuillonSet(dict, "Is_Monochrome", PyBool_FromLong(r->Is_Monochrome != 0)) &&
      QuillonSet(dict, "Is_Dolby", PyBool_FromLong(r->Is_Dolby != 0)) &&
      QuillonSet(dict, "Is_Bilingual", PyBool_FromLong(r->Is_Bilingual != 0)) &&
      QuillonSet(dict, "Is_Episode", PyBool_FromLong(r->Is_Episode != 0)) &&
      QuillonSet(dict, "EpisodeTitle", QuillonText(r->EpisodeTitle)) &&
      QuillonSet(dict, "Sequel", QuillonText(r->Sequel)) &&
      QuillonSet(dict, "Actor", QuillonText(r->Actor));
  if (!ok) Py_CLEAR(dict);
  return dict;
}
}

%typemap(out, fragment="quillon_dict") ProgramGuideQuery {
  $result = QuillonDict($1.record.get());
  if (!$result) SWIG_fail;
}

class PyQuillon {
 public:
  PyQuillon();
  ~PyQuillon();
  ProgramGuideQuery QueryEPGData(const char16_t* file_path);
};
