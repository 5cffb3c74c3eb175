// _PyMixolv: master volume and mute through the mixer library.
%module PyMixolv

%include "lumi_text.i"

%{
#include "PyMixolv/mixer_ctrl.h"
%}

%rename(PyMixolv) PyMixerCtrl;
// One wrapper with an optional flag (as "Of|i" and "Oi|i"), so a bad flag
// gets the integer conversion's own error rather than an overload mismatch.
%feature("compactdefaultargs") PyMixerCtrl::SetVolume;
%feature("compactdefaultargs") PyMixerCtrl::SetVolumeMute;

class PyMixerCtrl {
 public:
  PyMixerCtrl();
  ~PyMixerCtrl();
  int SetVolume(float volume, int flag = 0);
  float GetVolume();
  int SetVolumeMute(int mute, int flag = 0);
  int IsVolumeMute();
  int SetMixerStateChangeCallback(PyObject* callable);
};
