// One embedded interpreter per test process, for GoogleTest cases that set
// platform seams (virtual clock, scripted directory notices, tick) through
// the C++ interface and then drive a staged script module.
//
// The interpreter is Debian's (the one the build found), started on first
// use in isolated mode with the staged Lib/ folder and the test-only module
// folder on sys.path. Between calls the test thread does not hold the
// interpreter lock, so module threads can call into the scripts; the test
// thread is the script thread (it creates the module's objects and pumps
// their windows).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace lumi::test {

class EmbeddedPython {
 public:
  static EmbeddedPython& Instance();

  // Runs statements in `globals` (a dict kept by the caller, see
  // EmbeddedPythonTest). False with the exception's text in *error.
  bool Run(void* globals, const std::string& code, std::string* error);
  // repr() of an expression, or "<error: ...>".
  std::string Repr(void* globals, const std::string& expression);
  // A new namespace dict (a reference the caller drops with Drop).
  void* NewNamespace();
  void Drop(void* object);

 private:
  EmbeddedPython();
};

class EmbeddedPythonTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs statements; a raised exception fails the test.
  void Py(const std::string& code);
  // Runs statements that should raise; returns "Type: text" ("" when none).
  std::string PyRaises(const std::string& code);
  std::string Repr(const std::string& expression);
  long long Int(const std::string& expression);
  // Handles the test thread's messages until `condition` (an expression)
  // is true, at most real_limit_ms of real time. Waits for the queue on the
  // system clock; under a test clock it only yields between looks.
  bool PumpUntil(const std::string& condition, int real_limit_ms = 10000);
  // Handles what is queued now; returns how many messages.
  int PumpNow();

 private:
  void* globals_ = nullptr;
};

}  // namespace lumi::test
