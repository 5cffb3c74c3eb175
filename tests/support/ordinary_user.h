// Checks that only hold for an ordinary user: the superuser writes into
// read-only folders and reads unreadable files.
#pragma once

#include <functional>
#include <string>

namespace lumi::test {

// Runs `body` as an ordinary user, given a fresh folder of its own that is
// also its $LUMIDISC_ROOT. Tests already running as such a user run it in
// place. As root it runs in a forked child that becomes the user named by
// $LUMI_TEST_USER (scripts/test makes one), and the child's failures fail
// the calling test. False, running nothing, as root with no user named: the
// caller then skips, saying why.
bool RunAsOrdinaryUser(const std::function<void(const std::string& home)>& body);

}  // namespace lumi::test
