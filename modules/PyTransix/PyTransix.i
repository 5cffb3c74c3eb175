// _PyTransix: photo transition effects.
%module PyTransix

%include "lumi_text.i"

%{
#include "PyTransix/transix.h"
%}

class PyTransix {
 public:
  PyTransix();
  ~PyTransix();
  int Initialize(int first, int second, int third, const char16_t* first_image, const char16_t* second_image,
                 float value);
  int Uninitialize();
  int GetEffectAmount();
  // The frame buffer: a bytearray or writable memoryview of the frame's size.
  int Process(float position, void* WRITABLE_BUFFER, int WRITABLE_SIZE);
  void SetCallback(PyObject* callable);
};
