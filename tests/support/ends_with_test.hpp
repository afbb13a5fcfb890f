#pragma once
// For a child a test forks that does not end by itself when the test goes (a server, a loop the test stops): the
// system kills it when the test program goes without having ended it (killed when its time ran out, say).

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qv::test {

// Called first in the child, with the test program's pid taken before the fork: it also ends at once when the
// test program went already.
inline void end_with_test(pid_t test_program) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != test_program) ::_exit(127);
}

}  // namespace qv::test
