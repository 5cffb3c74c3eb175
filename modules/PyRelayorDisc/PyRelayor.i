// _PyRelayor: the older build of the agent client module (it opens Mobrel
// and knows no DVD-Audio text).
%module PyRelayor

#define RELAYOR_NAMESPACE relayor
%include "py_relayor_body.i"
