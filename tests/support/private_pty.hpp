#pragma once
// A pseudo-terminal of the test's own, in raw mode, standing in for the bench's serial port. Its port name
// is a path that leads to this very slave end ("/proc/<pid>/fd/<n>"), not the "/dev/pts/N" that openpty
// answers: where more than one devpts is mounted, two processes may each hold a "/dev/pts/N" of the same N,
// and a capture that opened that name could take another test's port ("port busy" under a parallel run).

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace qv::test {

class PrivatePty {
 public:
  PrivatePty() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    termios raw{};
    ::tcgetattr(master_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master_, TCSANOW, &raw);
    // Neither end reaches a program the test starts: it opens the port by its name, as the user's would.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    name_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(slave_);
  }
  ~PrivatePty() { unplug(); }
  PrivatePty(const PrivatePty&) = delete;
  PrivatePty& operator=(const PrivatePty&) = delete;

  // The port name to hand to the capture.
  const std::string& name() const { return name_; }
  // The bench's end: what is written here is what the port reads.
  int master() const { return master_; }
  // The adapter pulled out: the port hangs up and its name no longer leads anywhere.
  void unplug() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

}  // namespace qv::test
