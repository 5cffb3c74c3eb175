// Collects the maker's audio-effect objects that the player's components
// publish in the running object table ("!QVWenuDMO <address> ... pid <id>"
// or "!QVWenuWMPDVD ..."), and the three interfaces each one answers.
// Every object is taken from the table on its moniker, one counted
// reference: the address digits are never read as a pointer, whichever
// process the name claims.
#pragma once

#include <vector>

#include "com/unknown.h"
#include "media/media.h"

class CRotScanner {
 public:
  // Interfaces A, B and C of one found object; each may be null.
  struct ObjectTriple {
    lumi::ComPtr<IUnknown> a;
    lumi::ComPtr<IUnknown> b;
    lumi::ComPtr<IUnknown> c;
  };

  // The table is taken at construction; a scanner without one finds nothing.
  CRotScanner();
  ~CRotScanner();
  CRotScanner(const CRotScanner&) = delete;
  CRotScanner& operator=(const CRotScanner&) = delete;

  // The number of objects found (a failure of the walk's set-up is returned
  // as it is, negative).
  HRESULT Enumerate();
  // Clear, Enumerate, then one triple per object.
  HRESULT Collect();
  void Clear();
  void ReleaseAll();

  const std::vector<ObjectTriple>& triples() const { return triples_; }
  size_t foundCount() const { return found_.size(); }

 private:
  lumi::ComPtr<IRunningObjectTable> table_;
  std::vector<lumi::ComPtr<IUnknown>> found_;
  std::vector<ObjectTriple> triples_;
};
