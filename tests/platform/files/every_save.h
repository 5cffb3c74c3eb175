// One of each kind of file the product saves, written through its own
// entry point, for the tests that fail saves step by step and kill them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumi::test {

struct SaveKind {
  std::string name;
  bool syncs = true;  // false: the step-skipping kind (touch-shell files)
  // The file this kind writes when given `folder`.
  std::function<std::string(const std::string& folder)> file;
  // Saves generation `generation`; true when the product said it saved.
  std::function<bool(const std::string& folder, int generation)> save;
  // The generation the file holds when it reads back whole through the
  // product's own reader, else -1.
  std::function<int(const std::string& folder)> read;
};

// Every kind; each call builds fresh state (engines, stores).
std::vector<SaveKind> EverySaveKind();

}  // namespace lumi::test
