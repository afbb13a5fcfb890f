// Knowledge release installation and loading on a profile database: the refusal table, anti-rollback and
// the clock guard, with the time given.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/knowledge/release.hpp"
#include "database/schema/database.hpp"
#include "support/knowledge_release.hpp"

namespace unit_commands_knowledge_release {
namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;
namespace release = qv::commands::knowledge;
using nlohmann::json;

namespace {

// Every time in these tests is counted from this instant, and the code under test receives it as
// an argument, so no result depends on the machine's clock.
constexpr std::int64_t kNow = 1'790'000'000;

// Each instance owns a separate in-memory database, so a test that needs an untouched state builds
// another Profile.
struct Profile {
  qv::database::Connection conn = std::move(qv::database::open_database(":memory:").value());
  tk::ReleaseSigner signer;

  // Folds both outcomes into one text: the dumped JSON object on success, the message on a
  // refusal. A result that starts with "{" therefore means the release was accepted.
  std::string install(const std::string& envelope, std::int64_t now = kNow) {
    auto r = release::install_knowledge_release(conn, envelope, signer.public_key(), now);
    return r ? r->dump() : r.error().message();
  }
  // Signs the bundle anew on each call. Installing the same bundle twice counts as the same
  // release only because signing it again yields the same content.
  std::string install(const kn::CorpusBundle& bundle, std::int64_t now = kNow) {
    return install(signer.release(bundle), now);
  }
  std::string load() {
    auto r = release::load_installed_knowledge(conn);
    return r ? "version " + std::to_string(r->version) : r.error().message();
  }
  // Order of the result: [0] highest version, [1] its digest, [2] installed version, [3] last
  // clock reading. The row must exist before any installation, since the refusal table reads it on
  // a database that stored nothing.
  std::vector<std::string> state() {
    auto [max, digest, installed, observed] = conn.query_row<std::int64_t, std::string, std::int64_t, std::int64_t>(
                                                      "SELECT max_version,max_digest,installed_version,"
                                                      "last_observed_at FROM knowledge_release_state WHERE id=1")
                                                  .value();
    return {std::to_string(max), digest, std::to_string(installed), std::to_string(observed)};
  }
};

}  // namespace

TEST(KnowledgeRelease, InstallsAndLoadsAgain) {
  Profile p;
  EXPECT_EQ(p.load(), "Synchronisez les connaissances correspondant à cette bibliothèque");
  const auto corpus = tk::sample_corpus(kNow - 100);
  EXPECT_EQ(p.install(corpus), R"({"assertions":4,"corpusVersion":2,"models":1,"version":3})");
  EXPECT_EQ(p.load(), "version 3");
  // The same release again: accepted, its row untouched, the clock record moved on.
  EXPECT_EQ(p.install(corpus, kNow + 500), R"({"assertions":4,"corpusVersion":2,"models":1,"version":3})");
  EXPECT_EQ(p.state()[3], std::to_string(kNow + 500));
  EXPECT_EQ(p.conn.query_row<std::int64_t>("SELECT installed_at FROM knowledge_releases WHERE version=3").value(), kNow);
  // An installed release that expired still loads.
  auto late = release::load_installed_knowledge(p.conn);
  EXPECT_TRUE(late);
}

TEST(KnowledgeRelease, RefusalTable) {
  const auto corpus = tk::sample_corpus(kNow - 100);
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas below capture nothing and can use only the signer and
    // the corpus passed to them.
    std::string (*envelope)(const tk::ReleaseSigner&, const kn::CorpusBundle&);
    std::int64_t now;
    const char* expected;
  };
  const Case cases[] = {
      {"another key",
       [](const tk::ReleaseSigner&, const kn::CorpusBundle& c) {
         // The payload is intact and properly signed, but by a key other than the one the
         // installation checks against.
         const qv::reference_protocol::test::TestKey other;
         return other.envelope(qv::json::to_json(c));
       },
       kNow, "Échec de vérification de la signature"},
      {"repeated key",
       [](const tk::ReleaseSigner& s, const kn::CorpusBundle& c) {
         std::string text = s.payload(c);
         // Position 1 is just after the opening brace, so the text starts with {"kind":"x", and
         // the payload's own member of that name becomes the repeat. The altered text is what gets
         // signed, so the refusal comes from reading it and not from the signature.
         text.insert(1, R"("kind":"x",)");
         return s.envelope(text);
       },
       kNow, "JSON ambigu ou invalide"},
      {"trailing characters",
       [](const tk::ReleaseSigner& s, const kn::CorpusBundle& c) { return s.envelope(s.payload(c) + " x"); }, kNow,
       "JSON ambigu ou invalide"},
      {"not a corpus", [](const tk::ReleaseSigner& s, const kn::CorpusBundle&) { return s.envelope(R"({"kind":1})"); },
       kNow, "Schéma JSON invalide"},
      {"refused by its validation",
       [](const tk::ReleaseSigner& s, const kn::CorpusBundle& c) {
         // The copy is changed before it is signed, so signature and schema both pass and only the
         // check of the content can refuse it.
         auto bad = c;
         bad.library = "autre";
         return s.release(bad);
       },
       kNow, "Connaissances indisponibles ou incohérentes"},
      {"issued 61 s ahead", [](const tk::ReleaseSigner& s, const kn::CorpusBundle& c) { return s.release(c); },
       kNow - 100 - 61, "Paquet expiré ou horloge incohérente"},
      {"expired a second ago", [](const tk::ReleaseSigner& s, const kn::CorpusBundle& c) { return s.release(c); },
       kNow - 100 + 2'592'001, "Paquet expiré ou horloge incohérente"},
  };
  for (const Case& c : cases) {
    // A new profile for each case keeps one case's clock reading or stored version from deciding
    // the next one.
    Profile p;
    EXPECT_EQ(p.install(c.envelope(p.signer, corpus), c.now), c.expected) << c.name;
    EXPECT_EQ(p.state()[0], "0") << c.name;  // nothing stored
  }
  // The window's edges are inside it.
  for (std::int64_t now : {kNow - 100 - 60, kNow - 100 + 2'592'000}) {
    // With the issue time I = kNow - 100, the accepted range runs from I - 60 to I + 2 592 000 (30
    // days of 86 400 s), both ends included; the table's last two cases lie one second outside it.
    Profile p;
    EXPECT_TRUE(p.install(corpus, now).starts_with("{")) << now;
  }
}

TEST(KnowledgeRelease, AntiRollbackClockAndLibrary) {
  Profile p;
  const auto v3 = tk::sample_corpus(kNow - 100, 3);
  ASSERT_TRUE(p.install(v3).starts_with("{"));
  // A lower version, or the same version in another envelope (signed again), is refused.
  EXPECT_EQ(p.install(tk::sample_corpus(kNow - 100, 2)), "Retour arrière refusé");
  // A trailing space leaves the JSON value as it was but changes the signed text, so "the same
  // version" is judged on the exact content and not on its meaning.
  EXPECT_EQ(p.install(p.signer.envelope(p.signer.payload(v3) + " ")), "Même version avec un contenu différent");
  // A clock 60 s behind the last reading passes and does not lower the record; 61 s is refused.
  ASSERT_TRUE(p.install(v3, kNow + 1000).starts_with("{"));
  ASSERT_TRUE(p.install(v3, kNow + 940).starts_with("{"));
  EXPECT_EQ(p.state()[3], std::to_string(kNow + 1000));
  // Had the previous call lowered the record to kNow + 940, the next line's kNow + 939 would be
  // only 1 s behind and would pass; repeated small steps could then walk the clock back without
  // limit.
  ASSERT_TRUE(p.install(v3, kNow + 940).starts_with("{"));  // repeated: still the highest reading
  EXPECT_EQ(p.install(v3, kNow + 939), "Recul d’horloge détecté");
  // A corpus older than the installed reference library is refused; an equal one passes.
  ASSERT_TRUE(p.conn.execute("UPDATE reference_remote_state SET installed_version=5 WHERE id=1"));
  // The third argument is the corpus version, here 4 against an installed library at 5. The time
  // stays at kNow + 1000 because kNow itself is 1000 s behind the record and would meet the clock
  // guard.
  EXPECT_EQ(p.install(tk::sample_corpus(kNow - 100, 4, 4), kNow + 1000),
            "Synchronisez les connaissances correspondant à la bibliothèque actuelle");
  // Loading makes the same comparison: release 3, installed earlier with corpus version 2, stops
  // loading once the library is at 5.
  EXPECT_EQ(p.load(), "Synchronisez les connaissances correspondant à cette bibliothèque");
  EXPECT_TRUE(p.install(tk::sample_corpus(kNow - 100, 4, 5), kNow + 1000).starts_with("{"));
  EXPECT_EQ(p.load(), "version 4");
  EXPECT_EQ(p.state()[0], "4");
}

}  // namespace unit_commands_knowledge_release
