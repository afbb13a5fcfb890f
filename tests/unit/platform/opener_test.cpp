// A local file reaches its program as a file:// link whose path survives any name a user gives a file.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/opener.hpp"

namespace unit_platform_opener {
namespace {

// Records every URI passed to it in place of launching a program, so the tests can compare the
// exact link open_file builds from a path, or see that none was sent.
struct RecordingOpener final : qv::platform::Opener {
  std::vector<std::string> opened;
  bool open_uri(std::string_view uri) override {
    opened.emplace_back(uri);
    return true;
  }
};

TEST(FileLinks, EveryByteOutsideThePathsSafeSetIsPercentEncoded) {
  struct Case {
    std::string path;
    std::string link;
  };
  // Encoding goes byte by byte: é is two bytes in UTF-8 and becomes %C3%A9, while the lone \xff,
  // not valid UTF-8, still becomes %FF.
  const Case cases[] = {
      {"/tmp/plan.pdf", "file:///tmp/plan.pdf"},
      {"/tmp/Fiche n°3 (été).pdf", "file:///tmp/Fiche%20n%C2%B03%20(%C3%A9t%C3%A9).pdf"},
      {"/tmp/a#b?c%d;e\"f", "file:///tmp/a%23b%3Fc%25d%3Be%22f"},
      {"/tmp/keep-._~!$&'()*+,=:@", "file:///tmp/keep-._~!$&'()*+,=:@"},
      {"/tmp/\x01\x7f\xff", "file:///tmp/%01%7F%FF"},
  };
  for (const auto& c : cases) {
    RecordingOpener opener;
    ASSERT_TRUE(qv::platform::open_file(opener, c.path)) << c.path;
    EXPECT_EQ(opener.opened, std::vector<std::string>{c.link}) << c.path;
  }
}

TEST(FileLinks, ARelativePathHasNoLinkAndNothingIsOpened) {
  for (const char* path : {"", "plan.pdf", "./plan.pdf"}) {
    RecordingOpener opener;
    EXPECT_FALSE(qv::platform::open_file(opener, path)) << path;
    // The double accepts every URI, so the false result comes from open_file itself, before any
    // call to the opener.
    EXPECT_TRUE(opener.opened.empty()) << path;
  }
}

}  // namespace
}  // namespace unit_platform_opener
