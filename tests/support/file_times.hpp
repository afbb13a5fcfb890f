#pragma once
// A file's modification time as the program reads it back. The suite is also run on a clock moved far ahead
// by a preloaded library (libfaketime), to show that no test depends on the day: that library shifts the
// times stat reads but not the ones utimensat writes, so a time set plainly would read as lying in the future.
// The shift is measured on the file itself and taken off; on a true clock it is zero.

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

namespace qv::test {

inline std::int64_t modified_ns(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Sets the access and modification times of `path` so that it reads as last written at `when`.
inline void set_modified(const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
  const std::int64_t wanted = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const auto write = [&](std::int64_t ns) {
    const timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  write(wanted);
  if (const std::int64_t shift = modified_ns(path) - wanted; shift != 0) write(wanted - shift);
}

// The same, `seconds_ago` before now.
inline void set_modified_seconds_ago(const std::filesystem::path& path, std::int64_t seconds_ago) {
  set_modified(path, std::chrono::system_clock::now() - std::chrono::seconds(seconds_ago));
}

}  // namespace qv::test
