/*
 * Holds the process-wide graph flags in one object built on first use.
 */
#include "graph/graph_process_flags.h"

GraphProcessFlags& ProcessGraphFlags() {
  static GraphProcessFlags flags;
  return flags;
}
