// Every process a test starts ends with the test, however the test ends.
//
// The test runs in a child of a guard process. The guard adopts every
// process of the tree that loses its parent (a child subreaper: programs
// started in a session of their own, daemons that fork away), and once the
// test process has ended, normally, by a failed check or by a crash, it
// kills whatever is still running of the tree, reports it on standard
// error and ends with the test's own status. The test process dies with
// the guard (a parent-death signal), so killing the guard ends the test.
#pragma once

namespace lumi::test {

// Returns in the test process; the guard never returns from it. Where the
// guard cannot be set up the tests run unguarded in this process.
void StartProcessGuard();

}  // namespace lumi::test
