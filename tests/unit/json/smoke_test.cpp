/*
 * Reads a small record from JSON text that leaves out its optional field, then writes it back and
 * expects that field to appear as an explicit null.
 */
#include <gtest/gtest.h>

#include "domain/json/json.hpp"

namespace {
struct Flat {
  std::string name;
  std::int64_t n = 0;
  std::optional<qv::json::Uuid> id;
  bool operator==(const Flat&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Flat", field("name", &Flat::name), field("n", &Flat::n), field("id", &Flat::id));
  }
};
}  // namespace

TEST(JsonSmoke, RoundTrip) {
  auto r = qv::json::from_json<Flat>(R"({"name":"a","n":3})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(qv::json::to_json(*r), R"({"name":"a","n":3,"id":null})");
}
