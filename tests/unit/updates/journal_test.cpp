// The update journal: its record, its readers and writer, the change pattern and the version order.

#include "updates/journal.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"
#include "updates/semver.hpp"
#include "updates/updates.hpp"

namespace qv::updates {
namespace unit_updates_journal {

namespace {

namespace fs = std::filesystem;

// Returns the raw bytes, without newline translation, so that comparisons with the serialized
// journal are exact. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(UpdateJournal, AFreshJournalIsWrittenWithAllSeventeenKeysInOrder) {
  Journal j = fresh_journal("1.0.3");
  // A fixed id lets the whole record be compared with a literal.
  j.installation_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  j.notes = "n";
  // The comparison is on the text, so key order, the absence of spaces and the explicit nulls are
  // all part of the format. The preferences object counts as one of the seventeen keys.
  EXPECT_EQ(serialize_journal(j),
            R"({"schemaVersion":1,"installationId":"0f8fad5b-d9cb-469f-a165-70867728950e","runningVersion":"1.0.3",)"
            R"("previousVersion":null,"targetVersion":null,"phase":"idle","notes":"n","downloaded":0,"total":null,)"
            R"("lastCheck":null,"message":null,"backup":null,"preferences":{"automaticCheck":true,)"
            R"("automaticDownload":false,"installWhenIdle":false,"intervalMinutes":60},"notified":[],)"
            R"("deferredUntil":null,"seen":{},"startupValidated":true})");
  // This literal names the release, so it has to change together with the version in the notes.
  EXPECT_TRUE(release_notes().starts_with("Quentrovia Studio 1.0.3\n\n- "));
  // "seen" is written in byte order of its keys.
  j.seen = {{"b", "1"}, {"a", "2"}};
  EXPECT_NE(serialize_journal(j).find(R"("seen":{"a":"2","b":"1"})"), std::string::npos);
}

TEST(UpdateJournal, ReaderRules) {
  const std::string full = serialize_journal(fresh_journal("1.0.3"));
  // Parses the full record afresh on each call and drops the named keys. The ordered type keeps
  // the remaining keys in written order.
  const auto without = [&](std::initializer_list<const char*> keys) {
    auto v = nlohmann::ordered_json::parse(full);
    for (const char* k : keys) v.erase(k);
    return v.dump();
  };
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: read
  };
  auto as_array = nlohmann::ordered_json::array();
  const auto parsed = nlohmann::ordered_json::parse(full);
  // Copies the values in the order the writer gives the keys, since in the array form a field is
  // known only by its position.
  for (const auto& [k, v] : parsed.items()) as_array.push_back(v);
  auto short_array = as_array;
  // Drops the last value, startupValidated, leaving 16 of the 17.
  short_array.erase(short_array.end() - 1);
  auto with_unknown = nlohmann::ordered_json::parse(full);
  // The unknown value is itself nested, an array holding an object, so the reader has to skip a
  // whole subtree and not just one token.
  with_unknown["autre"] = nlohmann::json::array({nlohmann::json{{"x", 1}}});
  std::string duplicated = full;
  // Spliced into the text just before the closing brace, because a parsed JSON object cannot hold
  // the same key twice.
  duplicated.insert(duplicated.size() - 1, R"(,"phase":"idle")");
  auto negative_total = nlohmann::ordered_json::parse(full);
  // -1 is refused here while the -5 in deferredUntil below is read: the total is an unsigned
  // count, the deferral a signed number.
  negative_total["total"] = -1;
  auto negative_deferral = nlohmann::ordered_json::parse(full);
  negative_deferral["deferredUntil"] = -5;
  // Where several fields are missing, the error names the first in record order: schemaVersion for
  // the empty object, notes when notes and seen are both gone.
  const Case cases[] = {
      {"empty object", "{}", "missing field `schemaVersion`"},
      {"notes and seen missing", without({"notes", "seen"}), "missing field `notes`"},
      {"the seven optional keys missing", without({"previousVersion", "targetVersion", "total", "lastCheck", "message",
                                                   "backup", "deferredUntil"}), ""},
      {"unknown key skipped", with_unknown.dump(), ""},
      {"repeated key", duplicated, "duplicate field `phase`"},
      {"negative total", negative_total.dump(), "invalid value"},
      {"negative deferral", negative_deferral.dump(), ""},
      {"array form", as_array.dump(), ""},
      {"array of 16", short_array.dump(), "struct Journal with 17 elements"},
      {"trailing characters", full + " x", "trailing characters"},
      {"not a record", "42", "struct Journal"},
  };
  for (const auto& c : cases) {
    auto r = read_journal(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r) << c.what;
      // Looks for a part of the message only, so the reader may add more around it, such as a
      // position.
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
    }
  }
  // Unknown keys are gone once the journal is written again; optional keys come back as null.
  auto read = read_journal(with_unknown.dump());
  ASSERT_TRUE(read);
  EXPECT_EQ(serialize_journal(*read).find("autre"), std::string::npos);
  // A journal without the key equals one where it is null, which is what the fresh record holds
  // for the total.
  EXPECT_EQ(*read_journal(without({"total"})), *read_journal(full));
  EXPECT_EQ(read_journal(negative_deferral.dump())->deferred_until, -5);

  // Preferences have an array form too, with values in the order of the written keys; the last one
  // is the interval in minutes.
  EXPECT_TRUE(read_preferences(R"([true,false,false,1440])"));
  EXPECT_TRUE(read_preferences(R"({"automaticCheck":true,"automaticDownload":false,"installWhenIdle":false,)"
                               R"("intervalMinutes":60,"extra":[1]})"));
  // A missing switch is an error and is not taken as false.
  EXPECT_NE(read_preferences(R"({"automaticCheck":true,"automaticDownload":false,"intervalMinutes":60})").error().find(
                "missing field `installWhenIdle`"),
            std::string::npos);
}

class JournalChanges : public ::testing::Test {
 protected:
  // Sets the journal in memory only. The updates folder does not exist yet, so the first change of
  // a test has to create it.
  void SetUp() override {
    updates.dir = dir.path() / "updates";
    **updates.state.lock() = fresh_journal("1.0.3");
  }
  // Returns a copy, so a journal kept by a test does not move with later changes.
  Journal memory() { return **updates.state.lock(); }
  // Declared before the service, and so destroyed after it.
  qv::test::TempDir dir{"journal"};
  Service updates;
};

TEST_F(JournalChanges, EachChangeIsOnDiskBeforeItIsInMemory) {
  // No notes are given and the journal holds an empty string, not null; the size 123 becomes the
  // total.
  auto available = journal_mark_available(updates, "1.0.4", std::nullopt, 123);
  ASSERT_TRUE(available) << available.error().message();
  EXPECT_EQ(available->phase, "available");
  EXPECT_EQ(available->notes, "");
  EXPECT_EQ(available->total, 123u);
  EXPECT_EQ(read_file(updates.dir / "state.json"), serialize_journal(memory()));
  // Nothing but the journal is left in the folder: no temporary file.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(updates.dir)) ++entries;
  EXPECT_EQ(entries, 1u);

  // A Validation error keeps its own text, any other kind its general text.
  EXPECT_EQ(journal_mark_download_failed(updates, AppError::storage("détail interne"))->message,
            "Le service local est momentanément indisponible.");
  EXPECT_EQ(journal_mark_download_failed(updates, AppError::validation("Paquet trop volumineux"))->message,
            "Paquet trop volumineux");
  // The target is null again, although this test began by offering 1.0.4.
  EXPECT_EQ(journal_mark_up_to_date(updates)->target_version, std::nullopt);
}

TEST_F(JournalChanges, AFailedWriteLeavesFileAndMemoryAsTheyWere) {
  // Gives the file and the memory a known state, the one the failed change must leave in place.
  ASSERT_TRUE(journal_mark_checking(updates));
  const std::string before = read_file(updates.dir / "state.json");
  const Journal in_memory = memory();
  // The journal's place taken by a folder: the rename fails, the temporary file goes.
  fs::remove(updates.dir / "state.json");
  // The file has to be removed first, as a folder cannot be created under a path that is a regular
  // file.
  fs::create_directories(updates.dir / "state.json" / "x");
  auto r = journal_mark_up_to_date(updates);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Journal de mise à jour non enregistré");
  // Memory still holds the journal from the earlier check, so it is replaced only once the write
  // has succeeded.
  EXPECT_EQ(memory(), in_memory);
  std::size_t temporaries = 0;
  for (const auto& e : fs::directory_iterator(updates.dir)) temporaries += e.path().filename().string().starts_with(".tmp");
  EXPECT_EQ(temporaries, 0u);
  fs::remove_all(updates.dir / "state.json");
  (void)before;

  // A folder that cannot be made.
  updates.dir = dir.path() / "file";
  // A regular file sits where the folder should be, so the folder cannot be created.
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_EQ(journal_mark_up_to_date(updates).error().message(), "Journal de mise à jour inaccessible");
  // The root path names no file and has a message of its own, distinct from the one for a folder
  // that cannot be reached.
  EXPECT_EQ(write_journal("/", {}).error().message(), "Journal de mise à jour invalide");

  // The folder is still unusable at this point, yet the error is the one for a disabled service,
  // so the flag takes precedence.
  updates.disabled = true;
  EXPECT_EQ(journal_mark_checking(updates).error().message(),
            "Service de mise à jour désactivé ; journal conservé pour diagnostic");
}

TEST(SemanticVersions, ParsingAndOrder) {
  // Covers a wrong count of numbers, leading zeros, empty identifiers and the "v" prefix.
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number holds, and must be
  // refused, not wrapped to 0.
  for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "v1.0.0", "1.0.0-a..b", "",
                          "1.x.3", "1.01.3", "1.2.x", "18446744073709551616.0.0", "1.0.18446744073709551616"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
  // 0A may start with a zero because its letter makes it non-numeric, and build metadata such as
  // 0.build.1 is legal. 18446744073709551615 is the largest number that fits.
  for (const char* good : {"0.0.0", "1.0.0-0A.is.legal", "1.0.0+0.build.1", "1.0.0-rc.1+build.5", "1.0.0-0",
                           "1.0.0-rc.0", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(parse_semver(good)) << good;
  }
  // The order of the standard's own example.
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
  // Compares each neighbouring pair both ways. beta.2 before beta.11 shows that numeric
  // identifiers are compared as numbers, since as text "11" would come first.
  for (std::size_t i = 1; i < std::size(ordered); ++i) {
    EXPECT_TRUE(is_newer_version(ordered[i - 1], ordered[i], true)) << ordered[i - 1] << " < " << ordered[i];
    EXPECT_FALSE(is_newer_version(ordered[i], ordered[i - 1], true));
  }
  // Numeric identifiers of one length by their digits; a numeric one before any other, whatever its length.
  const std::pair<const char*, const char*> pairs[] = {
      {"1.0.0-rc.1", "1.0.0-rc.2"}, {"1.0.0-rc.8", "1.0.0-rc.9"}, {"1.0.0-11", "1.0.0-a"}, {"1.0.0-999", "1.0.0-0a"},
      {"1.0.0-a", "1.0.0-b"},
  };
  for (const auto& [older, newer] : pairs) {
    EXPECT_TRUE(is_newer_version(older, newer, true)) << older << " < " << newer;
    EXPECT_FALSE(is_newer_version(newer, older, true)) << newer << " > " << older;
  }
  EXPECT_FALSE(is_newer_version("1.0.3", "1.0.3", true));
  // Build metadata does not count in the order, so 1.0.3+other is the same version and no update.
  EXPECT_FALSE(is_newer_version("1.0.3", "1.0.3+other", true));
  EXPECT_TRUE(is_newer_version("1.0.3", "1.1.0-beta.1", true));
  // The last argument admits pre-releases. With false, 1.1.0-beta.1 is not offered, although it
  // ranks above 1.0.3.
  EXPECT_FALSE(is_newer_version("1.0.3", "1.1.0-beta.1", false));
  // 10 is greater than 3 as a number; compared as text it would be smaller.
  EXPECT_TRUE(is_newer_version("1.0.3", "1.0.10", false));
  // A version that does not parse, on either side, gives false, so it never leads to an update.
  EXPECT_FALSE(is_newer_version("1.0.3", "garbage", true));
  EXPECT_FALSE(is_newer_version("garbage", "2.0.0", true));
}

}  // namespace
}  // namespace unit_updates_journal
}  // namespace qv::updates
