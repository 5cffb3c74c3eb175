// The engine's creator entry for the timeline player (interface id 32).
#pragma once

#include "core/engine_creators.h"

TimelinePlayerCreator TimelinePlayerCreatorEntry();
