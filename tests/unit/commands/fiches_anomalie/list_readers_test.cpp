// The all-or-nothing list readers: operation identifiers and NS1 row payloads.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "commands/fiches_anomalie/list_readers.hpp"

namespace unit_commands_fiches_anomalie_list_readers {
namespace {

using qv::commands::fiches_anomalie::read_ns1_row_payloads;
using qv::commands::fiches_anomalie::superseded_operation_map;
using qv::json::Uuid;

// Dereferenced without a check during static initialisation, so the literal must stay a
// well-formed identifier.
const Uuid kReplacing = *Uuid::parse("99999999-9999-4999-8999-999999999999");
const std::string kA = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";

TEST(SupersededOperationMap, ReadsEveryFormOrNothing) {
  // The first three strings spell the same identifier: with hyphens, in capitals without hyphens,
  // and in braces. Four inputs therefore give two map entries, each pointing to kReplacing.
  auto map = superseded_operation_map({kA, "0A1B2C3D4E5F4A6B8C7D8E9F0A1B2C3D", "{" + kA + "}",
                                       "urn:uuid:11111111-2222-3333-4444-555555555555"},
                                      kReplacing);
  ASSERT_TRUE(map);
  ASSERT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at(*Uuid::parse(kA)), kReplacing);
  EXPECT_TRUE(superseded_operation_map({}, kReplacing)->empty());
  // Refused spellings: a prefix in capitals, a space on either side, and a hyphen one place too
  // far right.
  for (const std::string& bad : std::vector<std::string>{"URN:UUID:" + kA, " " + kA, kA + " ", "0a1b2c3d4-e5f-4a6b-8c7d-8e9f0a1b2c3d"}) {
    SCOPED_TRACE(bad);
    // A valid identifier comes first, so the failure shows that one bad entry discards the whole
    // list.
    auto r = superseded_operation_map({kA, bad}, kReplacing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Données de synchronisation invalides ; saisie conservée.");
  }
}

TEST(ReadNs1RowPayloads, ReadsAnyValueOrNoRowAtAll) {
  // The designation is set so that the test can see the row's own fields survive beside the parsed
  // payload.
  auto row = [](std::string id, std::string text) {
    qv::reference_protocol::Ns1Row r;
    r.id = std::move(id);
    r.designation = "Relais";
    return std::pair{r, std::move(text)};
  };
  // Scalars and null count as payloads, and white space around the value is accepted.
  auto rows = read_ns1_row_payloads({row("a", " {\"k\":1} "), row("b", "[1,2]"), row("c", "\"t\""), row("d", "null"),
                                     row("e", "\t3.5\n"), row("f", "false")});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 6u);
  EXPECT_EQ((*rows)[0].payload, nlohmann::json::parse(R"({"k":1})"));
  EXPECT_EQ((*rows)[4].id, "e");
  EXPECT_EQ((*rows)[4].designation, "Relais");
  EXPECT_TRUE((*rows)[3].payload.is_null());
  EXPECT_TRUE(read_ns1_row_payloads({})->empty());
  // Empty text, two values, a truncated object, and text after a complete value: each must hold
  // exactly one JSON value.
  for (const char* bad : {"", "1 2", "{\"k\":", "{} x"}) {
    SCOPED_TRACE(bad);
    auto r = read_ns1_row_payloads({row("a", "{}"), row("b", bad)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.");
    EXPECT_EQ(r.error().kind(), qv::ErrorKind::Storage);
  }
}

}  // namespace

}  // namespace unit_commands_fiches_anomalie_list_readers
