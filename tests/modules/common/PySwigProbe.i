// Test-only module that proves the SWIG machinery and the text typemaps.
%module PySwigProbe

%include "lumi_text.i"

%{
#include "text_probe.h"
%}

%include "text_probe.h"
