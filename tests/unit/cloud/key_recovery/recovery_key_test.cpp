// The recovery key file: phrase rules, two exports of one key, the file's strict reading, and the opening of
// a written file by python3 alone (argon2 and cryptography), as a second implementation would do it.

#include <openssl/sha.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/key_recovery/recovery_key.hpp"
#include "database/cipher/profile_key.hpp"
#include "domain/helpers.hpp"
#include "support/temp_dir.hpp"

namespace unit_cloud_key_recovery_recovery_key {
namespace {

using namespace qv;
using namespace qv::cloud;
using nlohmann::json;

const std::string kIdentifier = std::string(64, 'a');
// `é` takes two bytes in UTF-8, so this phrase tells a count of characters from a count of bytes.
const std::string kPhrase = "éééééééééééééééé";  // 16 characters, 32 bytes

// A recognisable pattern: 1, 8, 15 and so on up to 31 * 7 + 1 = 218. No value wraps and no two are
// equal, so a swapped or shifted byte shows in a comparison.
std::array<std::uint8_t, 32> key_bytes() {
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return key;
}

// The profile key holds the SHA-256 of the identifier, while `unseal_recovery_key` is given the
// identifier itself. Both must start from the same string for a file to open.
database::ProfileKey profile_key(const std::string& identifier = kIdentifier) {
  std::array<std::uint8_t, 32> id{};
  SHA256(reinterpret_cast<const unsigned char*>(identifier.data()), identifier.size(), id.data());
  const auto key = key_bytes();
  return database::ProfileKey(std::span<const std::uint8_t, 32>(key), std::span<const std::uint8_t, 32>(id));
}

// Only a view: the string must outlive it. Passing a temporary, as in `bytes_of(good + "x")`,
// works because it lives until the end of the full call expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(RecoveryPhrase, CharactersAndBytesAreBothBounded) {
  // One salt for all calls, so two derived keys can differ only through their phrases.
  const std::array<std::uint8_t, 16> salt{};
  EXPECT_TRUE(derive_recovery_key(kPhrase, salt));
  // Fifteen characters are refused although they make 30 bytes: the minimum counts characters.
  EXPECT_EQ(derive_recovery_key("ééééééééééééééé", salt).error(), AppError::validation(kPhraseRuleMessage));
  // With one-byte letters the upper limit is exact: 1,024 passes and 1,025 does not.
  EXPECT_TRUE(derive_recovery_key(std::string(1'024, 'a'), salt));
  EXPECT_EQ(derive_recovery_key(std::string(1'025, 'a'), salt).error(), AppError::validation(kPhraseRuleMessage));
  // Used as received: spaces count and are kept.
  EXPECT_NE(*derive_recovery_key(" " + kPhrase, salt), *derive_recovery_key(kPhrase, salt));
}

// Salt and sealed bytes change from one export to the next even for the same key and phrase, so
// files cannot be compared to tell whether they hold the same key.
TEST(RecoveryFile, TwoExportsDifferAndBothOpen) {
  auto first = write_recovery_key(profile_key(), kPhrase);
  auto second = write_recovery_key(profile_key(), kPhrase);
  ASSERT_TRUE(first && second);
  const json a = json::parse(*first), b = json::parse(*second);
  EXPECT_NE(a["salt"], b["salt"]);
  EXPECT_NE(a["sealed"], b["sealed"]);
  EXPECT_EQ(a["sealed"].size(), 136u);
  // Checked on the raw text, because the parsed object sorts its keys and would hide the order in
  // which they were written.
  EXPECT_TRUE(first->starts_with(R"({"format":1,"binding":")"));
  EXPECT_EQ(first->find(' '), std::string::npos);
  for (const auto& f : {*first, *second}) {
    auto key = unseal_recovery_key(bytes_of(f), kPhrase, kIdentifier);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, key_bytes());
  }
}

TEST(RecoveryFile, AnythingButTheExactRecordIsTheStorageError) {
  const std::string good = *write_recovery_key(profile_key(), kPhrase);
  const json v = json::parse(good);
  // Edits a fresh copy of the parsed record each time, so changes do not pile up from case to
  // case.
  auto changed = [&](auto&& edit) {
    json c = v;
    edit(c);
    return c.dump();
  };
  std::string upper = v["binding"];
  // The cast to `unsigned char` is needed because `toupper` is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string padded = good;
  // Trailing blanks are accepted further down, so only the length, one byte over 8,192, can get
  // this text refused.
  padded.resize(8'193, ' ');
  // Each row breaks one rule: letter case of the binding, an extra field, another format number, a
  // salt one byte short or long, a value (256) that does not fit a byte, a shortened seal, the
  // size limit, text after the object, and a record that is not an object.
  const std::string cases[] = {
      changed([&](json& c) { c["binding"] = upper; }),
      changed([](json& c) { c["note"] = 1; }),
      changed([](json& c) { c["format"] = 2; }),
      changed([](json& c) { c["salt"].erase(0); }),
      changed([](json& c) { c["salt"].push_back(1); }),
      changed([](json& c) { c["sealed"][0] = 256; }),
      changed([](json& c) { c["sealed"].erase(c["sealed"].size() - 1); }),
      padded,
      good + "x",
      "[1]",
  };
  for (const auto& text : cases) {
    auto r = unseal_recovery_key(bytes_of(text), kPhrase, kIdentifier);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), AppError::storage(kEncryptedStorageMessage)) << text;
  }
  // A wrong phrase and a wrong identifier give the same error as a damaged file, so the caller
  // cannot tell which one it was.
  EXPECT_EQ(unseal_recovery_key(bytes_of(good), "une autre phrase assez longue", kIdentifier).error(),
            AppError::storage(kEncryptedStorageMessage));
  EXPECT_EQ(unseal_recovery_key(bytes_of(good), kPhrase, std::string(64, 'b')).error(),
            AppError::storage(kEncryptedStorageMessage));
  EXPECT_TRUE(unseal_recovery_key(bytes_of(good + "\n \t"), kPhrase, kIdentifier));
  std::string full = good + "\n";
  // Fills the file with blanks to exactly 8,192 bytes, the largest size accepted.
  full.resize(8'192, ' ');
  EXPECT_TRUE(unseal_recovery_key(bytes_of(full), kPhrase, kIdentifier));
  // The same four values in a positional array are not a recovery key.
  const std::string array = json::array({v["format"], v["binding"], v["salt"], v["sealed"]}).dump();
  EXPECT_EQ(unseal_recovery_key(bytes_of(array), kPhrase, kIdentifier).error(),
            AppError::storage(kEncryptedStorageMessage));
}

TEST(RecoveryFile, Python3OpensAWrittenFile) {
  test::TempDir dir("qvkey-python");
  const auto file = dir.path() / "k.qvkey";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // python3 reads it.
  std::ofstream(file) << *write_recovery_key(profile_key(), kPhrase);
  const auto out = dir.path() / "key.txt";
  // The arguments stand in single quotes, which holds as long as no path or phrase contains one.
  // The output goes to a file because `std::system` returns only a status.
  const std::string cmd = "/usr/bin/python3 '" + std::string(QV_SOURCE_DIR) + "/tests/scripts/qvkey_open.py' '" +
                          file.string() + "' '" + kPhrase + "' '" + kIdentifier + "' > '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(out);
  std::string hex;
  in >> hex;
  EXPECT_EQ(hex, hex_lower(key_bytes()));
}

}  // namespace

}  // namespace unit_cloud_key_recovery_recovery_key
