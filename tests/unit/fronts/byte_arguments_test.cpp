// File arguments as the page sends them (JSON arrays of numbers 0 to 255) through the ipc front: a long array
// is read straight into bytes, and an element that is not a byte is refused with the same message whether the
// array is long (read as bytes until the element) or short (read as numbers), wherever the element stands.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/ipc_in_process.hpp"

namespace unit_fronts_byte_arguments {
namespace {

using nlohmann::json;

json bytes_with(std::size_t before, const json& element, std::size_t after) {
  json a = json::array();
  for (std::size_t i = 0; i < before; ++i) a.push_back((i * 7 + 37) % 256);
  a.push_back(element);
  for (std::size_t i = 0; i < after; ++i) a.push_back(i % 256);
  return a;
}

TEST(ByteArguments, AnElementThatIsNotAByteIsRefusedAsBefore) {
  qv::test::InProcessIpc ipc;
  ASSERT_TRUE(ipc.ready());
  const std::string prefix = "invalid args `pdf` for command `maintenance_save_pdf`: ";
  struct Row {
    json element;
    std::string message;
  };
  const std::vector<Row> rows = {
      {256, "invalid value: integer `256`, expected u8"},
      {-1, "invalid value: integer `-1`, expected u8"},
      {1000, "invalid value: integer `1000`, expected u8"},
      {1.5, "invalid type: floating point `1.5`, expected u8"},
      {2.0, "invalid type: floating point `2.0`, expected u8"},
      {json::array({1}), "invalid type: sequence, expected u8"},
      {json::object({{"a", 1}}), "invalid type: map, expected u8"},
      {"x", "invalid type: string \"x\", expected u8"},
      {true, "invalid type: boolean `true`, expected u8"},
      {nullptr, "invalid type: null, expected u8"},
  };
  // Short (numbers), long with the element last, first, in the middle and just past a run of 4096 bytes.
  const std::vector<std::pair<std::size_t, std::size_t>> places = {{3, 0}, {300, 0}, {0, 300}, {1000, 1000}, {4096, 5}};
  std::vector<json> requests;
  for (const auto& row : rows) {
    for (const auto& [before, after] : places) {
      requests.push_back({{"command", "maintenance_save_pdf"},
                          {"args", {{"projectId", "p"}, {"pdf", bytes_with(before, row.element, after)}, {"fileName", "a"}}}});
    }
  }
  const auto replies = ipc.run(requests);
  ASSERT_EQ(replies.size(), requests.size());
  std::size_t i = 0;
  for (const auto& row : rows) {
    for (const auto& [before, after] : places) {
      EXPECT_EQ(replies[i], json({{"error", prefix + row.message}})) << row.element.dump() << " after " << before;
      ++i;
    }
  }
}

}  // namespace

}  // namespace unit_fronts_byte_arguments
