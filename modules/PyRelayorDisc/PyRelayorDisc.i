// _PyRelayorDisc: the scripts' road to the resident agent Traylen.
%module PyRelayorDisc

#define RELAYOR_NAMESPACE relayor_disc
%include "py_relayor_body.i"
