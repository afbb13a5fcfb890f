// The bench port layer on a pseudo-terminal: reads that return at once, the hang-up as an error, and the
// opening failures by kind.

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/serial/serial_port.hpp"
#include "support/private_pty.hpp"
#include "support/temp_dir.hpp"

namespace unit_platform_serial_port {
namespace {

using qv::platform::serial::open_bench_port;
using qv::platform::serial::SerialError;

// The test plays the device: what it writes to the master side arrives at the opened port.
TEST(SerialPort, ReadsAtOnceAndReportsTheHangUp) {
  qv::test::PrivatePty pty;
  const int master = pty.master();
  auto port = open_bench_port(pty.name());
  ASSERT_TRUE(port) << port.error().description;
  std::uint8_t buf[256];

  // Nothing has been sent yet, so silence must come back quickly as a transient error, not as a
  // success of zero bytes.
  const auto before = std::chrono::steady_clock::now();
  auto nothing = port->read(buf);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(nothing.error().transient());
  EXPECT_EQ(nothing.error().description, "Operation timed out");

  // The literal is split because a hex escape takes every hex digit that follows, and "A" and "B"
  // are hex digits. Four bytes are sent: 01 41 42 02.
  ASSERT_EQ(::write(master, "\x01" "AB\x02", 4), 4);
  std::size_t got = 0;
  // Waits about one second at most, 100 tries 10 ms apart, and stops at the first read that brings
  // bytes.
  for (int i = 0; i < 100 && got == 0; ++i) {
    if (auto n = port->read(buf)) got = *n;
    else ::usleep(10'000);
  }
  EXPECT_EQ(got, 4u);

  // A hang-up must not be transient, so that a caller can tell it from mere silence.
  pty.unplug();
  auto gone = port->read(buf);
  ASSERT_FALSE(gone);
  EXPECT_FALSE(gone.error().transient());
  EXPECT_EQ(gone.error().kind, SerialError::Kind::Io);
}

TEST(SerialPort, OpeningFailuresByKind) {
  qv::test::TempDir dir;
  const auto plain = dir.path() / "plain";
  std::ofstream(plain) << "x";
  struct Case {
    std::string name;
    SerialError::Kind kind;
  } cases[] = {
      {"/dev/pas-de-port", SerialError::Kind::NoDevice},
      {"", SerialError::Kind::InvalidInput},
      {plain.string(), SerialError::Kind::InvalidInput},
      {"/dev/null", SerialError::Kind::InvalidInput},  // a device, but no serial line: never opened
  };
  // An existing regular file is InvalidInput; NoDevice is for a path that is absent.
  for (const auto& c : cases) {
    auto r = open_bench_port(c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
  }
}

}  // namespace

}  // namespace unit_platform_serial_port
