// The client's graph callback and the code list it receives, as the
// engine's public header declares them.
#pragma once

#include "core/mmapi.h"
