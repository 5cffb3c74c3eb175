// Test-only module that drives the Python parts of the module helpers.
%module PyHelperProbe

%include "lumi_text.i"

%{
#include "callback_probe.h"
%}

%ignore CallbackProbe::OnMessage;
%ignore MainWindowProbe::Proc;

class MainWindowProbe {
 public:
  MainWindowProbe();
  ~MainWindowProbe();
  std::string HandleText() const;
  int Pump();
  int Nudges() const;
};

class CallbackProbe {
 public:
  CallbackProbe();
  ~CallbackProbe();
  void SetCallable(PyObject* callable);
  PyObject* CallWithFormat(const char* format);
  PyObject* CallNullFormat();
  PyObject* CallInt(int value);
  PyObject* CallText(const char16_t* text);
  PyObject* CallNullText();
  PyObject* CallEvent(const char16_t* kind, const char* text, int value);
  bool LastCallFailed() const;
  bool HasCallable() const;
  void CallFromThread(const char16_t* text, int value);
  void DropWhileThreadWaits();
  std::string NestedUnlock();
  void PostFromThread(int value);
  std::string WindowHandleText() const;
};

bool WindowAlive(const std::string& handle_text);

%{
#include "common/dump_msg.h"
#include "common/trace_log.h"
%}
%inline %{
bool DumpMsgEnabled() { return lumi::DumpMsgEnabled(); }
unsigned TraceMask() { return lumi::TraceMask(); }
%}
