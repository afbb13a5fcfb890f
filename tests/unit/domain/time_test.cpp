// The HTTP dates of the peers' answers ("Date", "Retry-After").

#include "domain/time.hpp"

#include <gtest/gtest.h>

namespace unit_domain_time {
namespace {

// HTTP dates are read in their one current form only, and only when every field is in its place and range.
TEST(HttpDate, OnlyTheImfFixdateIsRead) {
  EXPECT_EQ(qv::time::parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(qv::time::parse_http_date("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  EXPECT_EQ(qv::time::parse_http_date("Sat, 29 Feb 2020 23:59:59 GMT"), 1583020799);
  for (const char* bad : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 UTC",
                          "Sun, 06 Nov 1994 08:49:37 GMT ", "Xyz, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Now 1994 08:49:37 GMT",
                          "Sun, 30 Feb 2020 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Nov 1994 08:60:00 GMT",
                          "Sun, 6 Nov 1994 08:49:37 GMT", "Sun; 06 Nov 1994 08:49:37 GMT", ""}) {
    EXPECT_FALSE(qv::time::parse_http_date(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace unit_domain_time
