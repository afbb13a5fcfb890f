// Loading signed catalogues, freshness on the caller's clock, rollback against the installed version and
// its digest, and history continuity.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/encoding.hpp"
#include "reference_protocol/loading.hpp"
#include "unit/reference_protocol/sample_catalog.hpp"
#include "unit/reference_protocol/test_keys.hpp"

namespace qv::reference_protocol {
namespace unit_reference_protocol_loading {

namespace {

using namespace std::chrono;
using test::sample_catalog;

// Gives success a text of its own, so one string comparison covers both outcomes and a failure
// shows the message received.
std::string verdict(const Check& c) { return c ? "ok" : std::string(c.error()); }

// A UTC instant in December 2026. Where the system clock ticks more coarsely than a nanosecond the
// cast cuts the rest off, so 499'999'999 ns still falls before the half second at which the expiry
// case ends.
system_clock::time_point at(int day, int h, int m, int s, std::int64_t ns = 0) {
  return time_point_cast<system_clock::duration>(sys_days{year{2026} / December / day} + hours{h} + minutes{m} +
                                                 seconds{s} + nanoseconds{ns});
}

// A view without ownership: the string must outlive the span and stay unchanged while it is in
// use.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The rows fail at different depths: the signature, the JSON, the schema, the bootstrap rules,
// then the validation of the catalogue. Apart from the tampered one, all envelopes are properly
// signed, so a signature does not excuse the content.
TEST(LoadSignedCatalog, Outcomes) {
  const test::TestKey key;
  const auto server_key = key.public_key();
  const std::string catalog_text = catalog_to_json(sample_catalog());
  Catalog faulty = sample_catalog();
  // The catalogue still serialises and is signed, so the refusal comes from validation after the
  // parse.
  faulty.documents[0].revision = 0;
  std::string repeated = catalog_text;
  // Puts a second "id" ahead of the first display name. The sample must contain that member, as
  // insert throws when find gives npos.
  repeated.insert(repeated.find("\"displayName\""), R"("id":"u-1",)");

  struct Case {
    const char* name;
    std::string envelope;
    std::string expected;  // "bootstrap", "catalogue" or a message
  };
  std::string tampered = key.envelope(catalog_text);
  // Swaps in a letter that is sure to differ and still belongs to the base64 alphabet, so the text
  // decodes and the signature is what fails.
  tampered[20] = tampered[20] == 'A' ? 'B' : 'A';
  // A bootstrap is accepted as an object or an array, with schema version 1, library version 0 and
  // no documents. An unknown member is a schema error, whereas a wrong value in a known one gets
  // the bootstrap message.
  const std::vector<Case> cases = {
      {"bootstrap object", key.envelope(R"({"schemaVersion":1,"libraryVersion":0,"documents":[]})"), "bootstrap"},
      {"bootstrap array", key.envelope("[1,0,[]]"), "bootstrap"},
      {"bootstrap at protocol 2", key.envelope(R"({"schemaVersion":2,"libraryVersion":0,"documents":[]})"), "Amorçage invalide"},
      {"bootstrap of version 5", key.envelope("[1,5,[]]"), "Amorçage invalide"},
      {"bootstrap with a document", key.envelope("[1,0,[{}]]"), "Amorçage invalide"},
      {"bootstrap with a library id",
       key.envelope(R"({"schemaVersion":1,"libraryVersion":0,"documents":[],"libraryId":"x"})"), "Schéma JSON invalide"},
      {"catalogue", key.envelope(catalog_text), "catalogue"},
      {"catalogue with a repeated nested key", key.envelope(repeated), "JSON ambigu ou invalide"},
      {"payload that is no JSON", key.envelope("catalogue"), "JSON ambigu ou invalide"},
      {"catalogue that fails validation", key.envelope(catalog_to_json(faulty)), "Notice invalide"},
      {"tampered envelope", tampered, "Échec de vérification de la signature"},
  };
  for (const auto& c : cases) {
    auto loaded = load_signed_catalog(c.envelope, server_key);
    std::string got = !loaded ? std::string(loaded.error()) : loaded->is_bootstrap() ? "bootstrap" : "catalogue";
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // The loaded payload must be the signed bytes themselves, not a new serialisation: the rollback
  // check hashes payload bytes, and a change in spacing would change the digest.
  auto loaded = load_signed_catalog(key.envelope(catalog_text), server_key);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(std::string(loaded->payload.begin(), loaded->payload.end()), catalog_text);
  EXPECT_EQ(loaded->catalog(), sample_catalog());
}

// Checks the clock against the publication date and the last observation, each with five minutes
// of tolerance, and then the expiry, which has none.
TEST(CatalogFreshness, ClockAndExpiry) {
  struct Case {
    const char* name;
    std::string published;
    std::string expires;
    system_clock::time_point now;
    // Empty when no earlier time was observed; the clock is then held against the publication date
    // alone.
    std::optional<system_clock::time_point> last;
    std::string expected;
  };
  const std::string noon = "2026-12-01T12:00:00Z";
  const std::string expires = "2026-12-31T12:00:00Z";
  // 13:00+01:00 and 11:00−01:00 are both 12:00 UTC, so 11:54:59.999 is a millisecond too early for
  // each. The literal with the minus sign is split because a hex escape would swallow the digits
  // that follow it. The last-observation rows are published a day earlier, so that date cannot
  // cause the refusal. With an unparsable expiry and an early clock, the clock message comes
  // first.
  const std::vector<Case> cases = {
      {"five minutes early", noon, expires, at(1, 11, 55, 0), {}, "ok"},
      {"a millisecond more", noon, expires, at(1, 11, 54, 59, 999'000'000), {}, "Horloge locale incohérente"},
      {"offset +01:00, five minutes early", "2026-12-01T13:00:00+01:00", expires, at(1, 11, 55, 0), {}, "ok"},
      {"offset +01:00, a millisecond more", "2026-12-01T13:00:00+01:00", expires, at(1, 11, 54, 59, 999'000'000), {},
       "Horloge locale incohérente"},
      {"offset with the minus sign", "2026-12-01T11:00:00\xE2\x88\x92" "01:00", expires, at(1, 11, 54, 59, 999'000'000), {},
       "Horloge locale incohérente"},
      {"behind the last observation by 300 s", "2026-11-30T12:00:00Z", expires, at(1, 11, 55, 0), at(1, 12, 0, 0), "ok"},
      {"behind the last observation by 301 s", "2026-11-30T12:00:00Z", expires, at(1, 11, 54, 59), at(1, 12, 0, 0),
       "Horloge locale incohérente"},
      {"no last observation", "2026-11-30T12:00:00Z", expires, at(1, 11, 54, 59), {}, "ok"},
      {"now at expiry", noon, "2026-12-01T13:00:00.5Z", at(1, 13, 0, 0, 500'000'000), {}, "Métadonnées expirées"},
      {"a nanosecond before expiry", noon, "2026-12-01T13:00:00.5Z", at(1, 13, 0, 0, 499'999'999), {}, "ok"},
      {"publishedAt without a time", "2026-12-01", expires, at(1, 12, 0, 0), {}, "Date invalide"},
      {"expiresAt unparsable", noon, "bientôt", at(1, 12, 0, 0), {}, "Date invalide"},
      {"clock before the unparsable expiry", noon, "bientôt", at(1, 11, 0, 0), {}, "Horloge locale incohérente"},
      {"lower-case t and z", "2026-12-01t12:00:00z", "2026-12-01 13:00:00z", at(1, 12, 30, 0), {}, "ok"},
  };
  for (const auto& c : cases) {
    // A fresh sample for each row, with the two dates replaced; the check takes the catalogue
    // directly, so no signature is involved.
    Catalog catalog = sample_catalog();
    catalog.published_at = c.published;
    catalog.expires_at = c.expires;
    EXPECT_EQ(verdict(check_catalog_freshness(catalog, c.now, c.last)), c.expected) << c.name;
  }
}

// The version decides first. For an equal version the digest of the payload must match the
// installed one, or else that of the canonical text, which leaves out previousReference.
TEST(CatalogRollback, VersionsAndDigests) {
  const Catalog sample = sample_catalog();  // its second edition carries "previousReference"
  const std::string payload = catalog_to_json(sample);
  const std::string digest = qv::sha256_hex(payload);
  const auto canonical = canonical_catalog_json(sample);
  ASSERT_TRUE(canonical);
  EXPECT_EQ(canonical->find("previousReference"), std::string::npos);
  EXPECT_EQ(sample, sample_catalog());  // the caller's catalogue is left as it was

  Catalog plain = sample;
  // Removes the metadata that carries previousReference, which gives the text an installation
  // would hold from before the member was added.
  plain.documents[0].editions[1].metadata.clear();
  const std::string plain_text = catalog_to_json(plain);
  // The same JSON with other white space: equal once parsed, different in bytes and so in digest.
  const std::string indented = nlohmann::json::parse(plain_text).dump(2);
  // No canonical text is returned when there is nothing to leave out, so such a catalogue has its
  // payload digest as the sole way to match.
  EXPECT_FALSE(canonical_catalog_json(plain));
  EXPECT_EQ(*canonical, plain_text);

  // Takes the catalogue by value, so the sample itself keeps its version.
  auto with_version = [](Catalog c, std::uint64_t v) {
    c.library_version = v;
    return c;
  };
  std::string upper = digest;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    Catalog catalog;
    std::string payload;
    std::string installed_digest;
    std::string expected;
  };
  // Version 6 is refused even with a matching digest, and version 8 passes with a digest that is
  // not one, so digests count at equal versions alone. Capitals are refused because the digests
  // are compared as text, case included.
  const std::vector<Case> cases = {
      {"older version, same payload", with_version(sample, 6), payload, digest, "Retour arrière refusé"},
      {"newer version, any digest", with_version(sample, 8), "x", "y", "ok"},
      {"same version, same bytes", sample, payload, digest, "ok"},
      {"same version re-indented", plain, indented, qv::sha256_hex(plain_text), "Même version avec un contenu différent"},
      {"previousReference added to the installed canonical text", sample, payload, qv::sha256_hex(plain_text), "ok"},
      {"previousReference added to another text", sample, payload, qv::sha256_hex(indented),
       "Même version avec un contenu différent"},
      {"installed digest in capitals", sample, payload, upper, "Même version avec un contenu différent"},
  };
  // The 7 is the installed version; the sample has to carry the same one for the same-version rows
  // to mean what they say.
  for (const auto& c : cases)
    EXPECT_EQ(verdict(check_catalog_rollback(c.catalog, bytes_of(c.payload), 7, c.installed_digest)), c.expected) << c.name;
}

// Both sides start from the same sample, and each row changes one or both before the comparison.
// What was published must still be there unchanged, while additions are allowed.
TEST(CatalogHistory, Continuity) {
  using Mutate = std::function<void(Catalog&)>;
  struct Case {
    const char* name;
    Mutate installed;
    Mutate incoming;
    std::string expected;
  };
  auto none = [](Catalog&) {};
  // The return type is spelled out because a lambda would otherwise return a copy, and the changes
  // would be lost. at() throws if the sample has no such document or edition.
  auto edition = [](Catalog& c, std::size_t d, std::size_t e) -> Edition& { return c.documents.at(d).editions.at(e); };
  // nlohmann::json keeps object members sorted, so their order is gone after the parse. It also
  // holds 1 and 1.0 equal under ==, so the row that expects a refusal needs a stricter comparison
  // than that. In the last two rows two things are wrong, and the message is that of the earlier
  // edition.
  const std::vector<Case> cases = {
      {"identical", none, none, "ok"},
      {"only additions", none,
       [&](Catalog& c) {
         auto d = c.documents[1];
         d.id = "doc-3";
         c.documents.push_back(d);
         // Copied before the file and the validation are added below, so the new edition does not
         // carry them.
         auto e = edition(c, 0, 0);
         e.id = "ed-9";
         edition(c, 0, 0).files.push_back(test::pdf("file-9", 'f'));
         edition(c, 0, 0).validations.push_back({"val-9", 1, 1, "approved", "", test::author(), "2026-11-02T09:00:00Z"});
         c.documents[0].editions.push_back(e);
         auto v = c.ns1->versions[0];
         v.id = "ns1-v2";
         c.ns1->versions.push_back(v);
         // A purge for a document that the installed catalogue does not know has no files to be
         // compared with, and is accepted.
         c.purges.push_back({"doc-unknown", {{"x", test::digest('9')}}, "2026-11-01T00:00:00Z"});
       },
       "ok"},
      {"NS1 library dropped", none, [](Catalog& c) { c.ns1.reset(); }, "Historique NS1 absent"},
      {"no versions on either side", [](Catalog& c) { c.ns1->versions.clear(); }, [](Catalog& c) { c.ns1->versions.clear(); }, "ok"},
      {"versions dropped", none, [](Catalog& c) { c.ns1->versions.clear(); }, "Version NS1 publiée modifiée ou absente"},
      {"payload members in another order",
       [](Catalog& c) { c.ns1->versions[0].payload = nlohmann::json::parse(R"({"b":1,"a":2})"); },
       [](Catalog& c) { c.ns1->versions[0].payload = nlohmann::json::parse(R"({"a":2,"b":1})"); }, "ok"},
      {"payload number 1 turned into 1.0",
       [](Catalog& c) { c.ns1->versions[0].payload = nlohmann::json::parse(R"({"b":1})"); },
       [](Catalog& c) { c.ns1->versions[0].payload = nlohmann::json::parse(R"({"b":1.0})"); },
       "Version NS1 publiée modifiée ou absente"},
      {"active version changed", none, [](Catalog& c) { c.ns1->active_version.reset(); }, "ok"},
      {"purge order redated", none, [](Catalog& c) { c.purges[0].deleted_at = "2026-10-02T10:00:00Z"; },
       "Ordre de suppression absent ou modifié"},
      {"purge files in another order",
       [](Catalog& c) { c.purges[0].files.push_back({"file-old2", test::digest('e')}); },
       [](Catalog& c) { c.purges[0].files = {{"file-old2", test::digest('e')}, {"file-old", test::digest('d')}}; },
       "Ordre de suppression absent ou modifié"},
      {"new purge missing a file", none,
       [](Catalog& c) {
         // The document must go as its purge arrives. Here the order names file-1 but not file-2,
         // which the installed document also holds, so the purge is refused.
         c.documents.erase(c.documents.begin());
         c.purges.push_back({"doc-1", {{"file-1", test::digest('a')}}, "2026-12-01T00:00:00Z"});
       },
       "Fichiers de suppression différents du référentiel signé"},
      {"new purge with every file and one more", none,
       [](Catalog& c) {
         // The opposite case: file-1 and file-2 are both named, and the extra file-9 does no harm.
         // A purge must cover the known files but may list more.
         c.documents.erase(c.documents.begin());
         c.purges.push_back({"doc-1",
                             {{"file-1", test::digest('a')}, {"file-2", test::digest('b')}, {"file-9", test::digest('9')}},
                             "2026-12-01T00:00:00Z"});
       },
       "ok"},
      {"document vanished", none, [](Catalog& c) { c.documents.pop_back(); }, "Notice absente sans historique"},
      {"file size changed", none, [&](Catalog& c) { edition(c, 1, 0).files[0].size += 1; }, "Ancien fichier remplacé ou absent"},
      {"file added", none, [&](Catalog& c) { edition(c, 1, 0).files.push_back(test::pdf("file-8", '8')); }, "ok"},
      {"validation actor renamed", none, [&](Catalog& c) { edition(c, 0, 0).validations[0].actor.display_name = "P."; },
       "Validation historique modifiée"},
      {"label and metadata changed", none,
       [&](Catalog& c) { edition(c, 0, 0).label = "Autre"; edition(c, 0, 0).metadata.clear(); }, "ok"},
      {"first edition's file changed, second edition missing", none,
       [&](Catalog& c) { edition(c, 0, 0).files[1].pages = 1; c.documents[0].editions.pop_back(); },
       "Ancien fichier remplacé ou absent"},
      {"first edition missing, second edition's file changed", none,
       [&](Catalog& c) { edition(c, 0, 1).files[0].pages = 1; c.documents[0].editions.erase(c.documents[0].editions.begin()); },
       "Édition historique absente"},
  };
  for (const auto& c : cases) {
    // Both catalogues are built anew for each row, so no change leaks into the next one.
    Catalog installed = sample_catalog(), incoming = sample_catalog();
    c.installed(installed);
    c.incoming(incoming);
    EXPECT_EQ(verdict(check_catalog_history(installed, incoming)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace unit_reference_protocol_loading
}  // namespace qv::reference_protocol
