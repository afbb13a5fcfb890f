// The command table: every command of the system is routed by its exact name with its class,
// and every parameter list is well formed.

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_lists.hpp"
#include "router/router.hpp"

namespace qv::router {
namespace unit_router_command_table {

namespace {

// The families' handler rows are the command list: each name once, in the page's form, and the router routes
// exactly those rows, in their order, each with its class, its parameter list and its wrapper.
TEST(CommandTable, RoutesEveryHandlerRowOnceWithItsClass) {
  const auto handlers = commands::all_handlers();
  ASSERT_FALSE(handlers.empty());
  std::set<std::string_view> names;
  for (const HandlerRow& h : handlers) {
    EXPECT_TRUE(names.insert(h.name).second) << "two rows for " << h.name;
    EXPECT_GE(h.name.size(), 5u) << h.name;
    EXPECT_LE(h.name.size(), 28u) << h.name;
    auto snake = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'; };
    EXPECT_TRUE(std::ranges::all_of(h.name, snake)) << h.name;
  }
  const auto table = command_table();
  ASSERT_EQ(table.size(), handlers.size());
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    const HandlerRow& h = handlers[i];
    EXPECT_EQ(table[i].name, h.name);
    const Command* c = find_command(h.name);
    ASSERT_NE(c, nullptr) << h.name;
    EXPECT_EQ(c, &table[i]) << h.name;
    EXPECT_EQ(c->async, h.async) << h.name << ": class";
    EXPECT_EQ(c->args, h.params()) << h.name << ": parameters";
    EXPECT_EQ(c->handler, h.invoke) << h.name;
    EXPECT_NE(c->handler, nullptr) << h.name;
    EXPECT_EQ(c->reads_bytes, h.reads_bytes) << h.name;
  }
}

TEST(CommandTable, ShortestAndLongestNamesAreFound) {
  EXPECT_NE(find_command("login"), nullptr);
  EXPECT_NE(find_command("management_collection_cancel"), nullptr);
  EXPECT_EQ(std::string_view("management_collection_cancel").size(), 28u);
}

TEST(CommandTable, NearMissesAreUnknown) {
  const std::string_view misses[] = {
      "Login",
      "login ",
      " login",
      "LOGIN",
      "logi",
      "abcdef",
      "",
      "management_collection_cancelx",   // 29 bytes
      "management_collection_cance",     // a prefix of 27 bytes
      "anagement_collection_cancel",
      std::string_view("login\0", 6),
      "maintenance_save\n",
      "fa_saves",
      "fa_sav",
      "management_kollection_cancel",  // differs only in the middle of a long name
      "reference_remote_xancel",
      "maintenance_sbve",
      "maintenance_savE",
  };
  for (auto name : misses) EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  // No name of 6 bytes exists, so any 6-byte text misses.
  for (std::string name : {"abcdef", "fa_lis", "login_", "geo_li"}) EXPECT_EQ(find_command(name), nullptr) << name;
}

TEST(CommandTable, LookupDoesNotDependOnTheNameStorage) {
  // The page's request owns its own copy of the name.
  for (const auto& c : command_table()) {
    std::string copy(c.name);
    EXPECT_EQ(find_command(copy), &c);
  }
}

// Each parameter list reads "state", "app" or "key:kind" with kind s, i, f, b or v, '?' for optional.
TEST(CommandTable, ParameterListsAreWellFormed) {
  for (const auto& c : command_table()) {
    std::string_view spec = c.args;
    std::set<std::string_view> keys;
    std::size_t position = 0;
    while (!spec.empty()) {
      auto comma = spec.find(',');
      auto item = spec.substr(0, comma);
      spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
      ASSERT_FALSE(item.empty()) << c.name << ": empty parameter";
      if (item == "state" || item == "app") {
        EXPECT_TRUE(keys.insert(item).second) << c.name << ": repeated " << item;
      } else {
        auto colon = item.find(':');
        ASSERT_NE(colon, std::string_view::npos) << c.name << ": " << item;
        auto key = item.substr(0, colon);
        auto kind = item.substr(colon + 1);
        EXPECT_FALSE(key.empty()) << c.name;
        EXPECT_TRUE(std::ranges::all_of(key, [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); }))
            << c.name << ": key " << key;
        EXPECT_TRUE(kind == "s" || kind == "s?" || kind == "i" || kind == "i?" || kind == "f" || kind == "f?" ||
                    kind == "b" || kind == "b?" || kind == "v" || kind == "v?")
            << c.name << ": kind " << kind;
        EXPECT_TRUE(keys.insert(key).second) << c.name << ": repeated key " << key;
      }
      if (item == "state") {
        EXPECT_EQ(position, 0u) << c.name << ": state comes first";
      }
      ++position;
    }
  }
}

}  // namespace
}  // namespace unit_router_command_table
}  // namespace qv::router
