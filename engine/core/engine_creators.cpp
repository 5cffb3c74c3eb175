#include "core/engine_creators.h"

EngineCreators& EngineCreatorTable() {
  static EngineCreators table;
  return table;
}
