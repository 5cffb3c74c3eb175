// Keeps the "threaded" test label true to the code: scripts/stress runs the
// tests that carry it over and over, so a case that starts a thread or a
// process without it would never be stressed.
#pragma once

namespace lumi::test {

// When CTest runs a case that is not labelled threaded
// (LUMI_TEST_THREADS=none), that case fails as soon as it starts a thread or
// a process that runs alongside it. What starts before the first case
// (static setup) does not count; a process run to its end by system() does
// not either, as nothing runs beside the test meanwhile. Call once, after
// InitGoogleTest.
void InstallThreadStartCheck();

}  // namespace lumi::test
