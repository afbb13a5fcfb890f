// The update host's rules: the package origin, the manifest, the endpoint, and minisign signatures checked both
// ways with Debian's `minisign`.

#include "updates/host.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "fakes/update_host.hpp"
#include "support/temp_dir.hpp"
#include "updates/minisign.hpp"

namespace qv::updates {
namespace unit_updates_host {

namespace {

namespace fs = std::filesystem;

// The rows fix the whole rule: scheme https, no user part, the host equal without regard to case,
// port absent or 443, a path inside /artifacts/ once its dot segments are resolved, and no query
// or fragment. A bare "?" or "#" with nothing after it is already refused.
TEST(UpdateHost, PackageOriginRule) {
  const std::string host = "updates.quentrovia.fr";
  const std::pair<const char*, bool> cases[] = {
      {"https://updates.quentrovia.fr/artifacts/pkg-1.0.4.zip", true},
      {"https://updates.quentrovia.fr:443/artifacts/pkg.zip", true},
      {"https://UPDATES.quentrovia.fr/artifacts/pkg.zip", true},
      {"https://updates.quentrovia.fr:8443/artifacts/pkg.zip", false},
      {"http://updates.quentrovia.fr/artifacts/pkg.zip", false},
      {"https://updates.quentrovia.fr/artifacts/pkg.zip?", false},
      {"https://updates.quentrovia.fr/artifacts/pkg.zip?x=1", false},
      {"https://updates.quentrovia.fr/artifacts/pkg.zip#", false},
      {"https://user@updates.quentrovia.fr/artifacts/pkg.zip", false},
      {"https://user:pw@updates.quentrovia.fr/artifacts/pkg.zip", false},
      {"https://updates.quentrovia.fr/artifact/pkg.zip", false},
      {"https://updates.quentrovia.fr/artifacts", false},
      {"https://evil.example/artifacts/pkg.zip", false},
      {"https://updates.quentrovia.fr.evil.example/artifacts/pkg.zip", false},
      {"not a url", false},
      // The path as the request resolves it: a climb out of the folder, written plainly, escaped in either
      // case or with backslashes, is outside it; one that stays inside is inside.
      {"https://updates.quentrovia.fr/artifacts/../other/x", false},
      {"https://updates.quentrovia.fr/artifacts/%2e%2e/other", false},
      {"https://updates.quentrovia.fr/artifacts/%2E%2e/other/pkg.zip", false},
      {"https://updates.quentrovia.fr/artifacts/.%2e/other", false},
      {"https://updates.quentrovia.fr/artifacts/x/../../other", false},
      {"https://updates.quentrovia.fr/artifacts/..", false},
      {"https://updates.quentrovia.fr/artifacts\\..\\other", false},
      {"https://updates.quentrovia.fr/./artifacts/../pkg.zip", false},
      {"https://updates.quentrovia.fr/other/../artifacts/pkg.zip", true},
      {"https://updates.quentrovia.fr/artifacts/1.0.4/../pkg.zip", true},
      {"https://updates.quentrovia.fr/artifacts/./pkg.zip", true},
      {"https://updates.quentrovia.fr/artifacts/...zip", true},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_package_origin(url, host), allowed) << url;
  // The URL is one that passes with the real host; an empty host must match nothing, so a host
  // that could not be determined opens no origin.
  EXPECT_FALSE(is_allowed_package_origin("https://updates.quentrovia.fr/artifacts/pkg.zip", ""));
}

TEST(UpdateHost, EndpointAndManifest) {
  HostSettings s;
  // Placeholders come in two spellings here: plain braces, and braces percent-escaped as a URL
  // library writes them. %7B%7Barch%7D%7D is {{arch}}, and both spellings must be filled in. The
  // expected linux and x86_64 tie this test to that platform.
  s.endpoint = "https://updates.quentrovia.fr/stable/{{target}}/%7B%7Barch%7D%7D/{{current_version}}";
  EXPECT_EQ(release_endpoint(s, "1.0.3"), "https://updates.quentrovia.fr/stable/linux/x86_64/1.0.3");
  // The host is read from the endpoint setting while its placeholders are still unfilled, so they
  // must not stop the address from being parsed.
  EXPECT_EQ(update_host(s), "updates.quentrovia.fr");

  // The Windows entry stands first on purpose: a reader that took the first platform would return
  // "w" and "ws" instead of "u" and "s".
  auto offer = read_manifest(R"({"version":"1.0.4","notes":"n","pub_date":"2026-03-02T08:00:00Z","size":123,)"
                             R"("platforms":{"windows-x86_64":{"url":"w","signature":"ws"},)"
                             R"("linux-x86_64":{"url":"u","signature":"s"}}})");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->url, "u");
  EXPECT_EQ(offer->signature, "s");
  EXPECT_EQ(offer->size, 123u);
  // Top-level address and signature; a size that is not an unsigned integer is no size.
  offer = read_manifest(R"({"version":"1.0.4","url":"u","signature":"s","size":-3})");
  ASSERT_TRUE(offer);
  // A size of -3 does not reject the manifest, it only leaves the offer without a size, whereas a
  // malformed pub_date in the list below rejects everything.
  EXPECT_EQ(offer->size, std::nullopt);
  EXPECT_EQ(offer->notes, std::nullopt);
  // In order: a version of two numbers, no signature, a date that does not parse, JSON that is not
  // an object, and text that is not JSON.
  for (const char* bad : {R"({"version":"1.0","url":"u","signature":"s"})", R"({"version":"1.0.4","url":"u"})",
                          R"({"version":"1.0.4","url":"u","signature":"s","pub_date":"hier"})", "[]", "x"}) {
    EXPECT_FALSE(read_manifest(bad)) << bad;
  }
}

TEST(Minisign, SignaturesMadeByMinisignVerifyHereAndOnlyWithTheirVersion) {
  qv::test::TempDir dir("minisign");
  fakes::MinisignKeys keys(dir.path() / "keys");
  const fs::path file = dir.path() / "paquet-1.0.4.zip";
  // The temporary stream closes at the end of this statement, so all 100,003 bytes are on disk
  // before the file is signed.
  std::ofstream(file, std::ios::binary) << std::string(100'000, 'q') << "fin";
  const std::string signature_b64 = keys.sign(file, "timestamp:1700000000\tfile:paquet-1.0.4.zip\tversion:1.0.4");
  // The tool must accept its own signature first; a later failure then points to the verifier
  // under test and not to the fixture.
  ASSERT_TRUE(keys.verifies(file));

  const auto key = parse_minisign_key(keys.setting());
  const auto signature = parse_minisign_signature(signature_b64);
  // Both results are dereferenced from here on, so the test has to stop if either failed to parse.
  ASSERT_TRUE(key && signature);
  const std::string content = fakes::read_text(file);
  const std::vector<std::uint8_t> bytes(content.begin(), content.end());
  EXPECT_TRUE(verify_minisign(*key, *signature, bytes));
  // The key file itself and its bare key line are accepted too.
  EXPECT_TRUE(parse_minisign_key(fakes::read_text(keys.public_file())));

  // One byte changed; another key; a trusted comment changed after signing.
  auto changed = bytes;
  // Flips the lowest bit of one byte, 'q' (0x71) to 'p' (0x70), so the length stays the same and
  // only the content can give the change away.
  changed[10] ^= 1;
  EXPECT_FALSE(verify_minisign(*key, *signature, changed));
  fakes::MinisignKeys other(dir.path() / "other");
  EXPECT_FALSE(verify_minisign(*parse_minisign_key(other.setting()), *signature, bytes));
  // Only the trusted comment differs; the file's own signature still fits the bytes. The refusal
  // therefore rests on minisign's second signature, which covers the comment. Without that check a
  // signed old package could be relabelled with a newer version.
  auto forged = *signature;
  forged.trusted_comment = "version:9.9.9";
  EXPECT_FALSE(verify_minisign(*key, forged, bytes));

  EXPECT_TRUE(trusted_comment_names_version(signature->trusted_comment, "1.0.4"));
  const std::pair<const char*, bool> comments[] = {
      {"version:1.0.4", true},     {"file:pkg-1.0.4.zip", true}, {"v1.0.4", true},
      {"version:1.0.40", false},   {"version:11.0.4", false},    {"version:1.0.4-rc.1", false},
      {"timestamp:1700000000", false}};
  // The version must stand alone in the comment. A plain substring search would also find 1.0.4 in
  // 1.0.40, 11.0.4 and 1.0.4-rc.1, while "v" or "-" before it and ".zip" after it are accepted.
  for (const auto& [comment, names] : comments) EXPECT_EQ(trusted_comment_names_version(comment, "1.0.4"), names) << comment;
  // Whether a comment states any version at all (the updater's own refusal is for those that state none).
  const std::pair<const char*, bool> stated[] = {
      {"timestamp:1700000000\tfile:paquet.zip", false}, {"version:1.0.5", true}, {"file:pkg-2.10.0.zip", true},
      {"v1.0", false}, {"hôte 10.1.2.3", false}, {"", false}};
  for (const auto& [comment, states] : stated) EXPECT_EQ(trusted_comment_states_a_version(comment), states) << comment;
  EXPECT_FALSE(parse_minisign_signature("not a signature"));
}

}  // namespace
}  // namespace unit_updates_host
}  // namespace qv::updates
