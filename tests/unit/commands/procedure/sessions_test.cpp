// Procedure session commands on a migrated profile with a signed-in user and a moved clock: start on a
// cached published revision, saves through the life cycle, listing, every refusal; and the evidence folder
// export against the documentary server's fake.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/central_session.hpp"
#include "cloud/documentary_client.hpp"
#include "cloud/platform_call.hpp"
#include "commands/procedure/sessions.hpp"
#include "database/procedure_cache/cache.hpp"
#include "domain/time.hpp"
#include "fakes/loopback_server.hpp"
#include "platform/peers.hpp"
#include "reference_protocol/procedure/metadata.hpp"
#include "router/router.hpp"
#include "support/procedure_documents.hpp"
#include "support/save_dialog_double.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_procedure_sessions {
namespace {

using nlohmann::json;
namespace cmd = qv::commands::procedure;
namespace cache = qv::database::procedure_cache;
namespace proc = qv::reference_protocol::procedure;

// The fixture inserts the project row under this identifier, and every session of these tests is
// started in it.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
// Must equal the identifier the base fixture signs in with: a started session is expected to carry
// it as creator, and tests sign in with it again to return to that creator.
const std::string kUser = "00000000-0000-4000-8000-0000000000a1";

// Folds success into "ok", so a table can hold accepted and refused cases in the same message
// column.
std::string error_of(const qv::Result<json>& r) { return r ? "ok" : r.error().message(); }

// Every block of the sample procedure answered.
void complete_every_block(proc::ProcedureSession& s) {
  // The entries are positional: the fourth member is the observation and the fifth the branch
  // choice. The choice must be one the block offers, here "Oui", and the measure 11,2 uses a
  // decimal comma and lies within the sample's bounds.
  s.results["b-branch"] = proc::ResultEntry{"done", {}, {}, "Ouvert", "Oui"};
  s.results["b-step"] = proc::ResultEntry{"done", {}, {}, "", {}};
  s.results["b-measure"] = proc::ResultEntry{"done", "11,2", "V", "", {}};
}

// Fixture for the session commands. It adds one active project and one published, cached revision
// to the signed-in store; each test then starts a session and passes the revision it expects to
// every save. An accepted save raises that revision by one and a refused one leaves it, so tests
// can follow it by counting acceptances.
class Sessions : public qv::maps_test::SignedIn {
 protected:
  // The base set-up comes first because it provides the database and clock used here. The document
  // must be assigned before `publish`, which writes whatever `document` holds at that moment.
  void SetUp() override {
    SignedIn::SetUp();
    exec("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES('" +
         kProject + "','P','1','active','{}','" + kUser + "','t','t')");
    document = procedure_docs::valid_document("proc-1", "rev-1");
    publish("published", 0);
  }

  // Times are relative to the test clock, so ages are exact. A negative argument gives a future
  // time: `at(-2)` is two seconds ahead.
  std::string at(std::int64_t seconds_ago) const {
    return qv::time::format_rfc3339(clock.wall() - std::chrono::seconds(seconds_ago));
  }

  // The catalogue checked `age` seconds ago, listing the revision in `state`, and the revision cached.
  void publish(const std::string& state, std::int64_t age) {
    // The same text is hashed for the catalogue item and handed to the install, so the listed
    // digest and the cached package agree. Calling this again replaces the catalogue, which is how
    // tests change the state or the age of the revision.
    const std::string envelope = "enveloppe";
    json item = {{"id", "rev-1"}, {"state", state}, {"sha256", qv::sha256_hex(envelope)},
                 {"document", proc::procedure_metadata_json(document)}};
    ASSERT_TRUE(cache::store_procedure_catalog_envelope(*db, json{{"checkedAt", at(age)}, {"items", {item}}}));
    // Pictures are keyed by the SHA-256 of their own bytes.
    proc::FetchedImages images;
    const std::string picture = procedure_docs::png_bytes();
    images[qv::sha256_hex(picture)] = picture;
    ASSERT_TRUE(cache::install_procedure_package(*db, "rev-1", envelope, document, images));
  }

  // The location is fixed here; the test of the start limits calls the command directly in order
  // to vary it.
  qv::Result<json> start(std::string equipment = "CdV 12") {
    return cmd::procedure_session_start(*state, kProject, "rev-1", equipment, "Voie 2");
  }
  // `expected` is the revision the caller believes is stored. A test that repeats a stale number
  // gets the conflict refusal.
  qv::Result<json> save(const std::string& id, std::int64_t expected, const proc::ProcedureSession& s) {
    return cmd::procedure_session_save(*state, id, expected, s);
  }
  // Dereferences the parse result without testing it, so pass only the reply of a successful start
  // or save.
  static proc::ProcedureSession session_of(const json& reply) {
    return *proc::procedure_session_from_value_ref(reply.at("session"));
  }

  // To test another document, change this member, call `publish` again, and only then start: a
  // session embeds the document as it was cached at its start.
  proc::Document document;
};

// Accepted steps take the stored revision from 1 to 5: start 1, answers 2, submission 3, close 4,
// first amendment 5. The refused saves in between reuse the current number, since they must not
// consume one.
TEST_F(Sessions, StartSaveListThroughTheLifeCycle) {
  auto started = start();
  ASSERT_TRUE(started) << started.error().diagnostic();
  EXPECT_EQ((*started)["revision"], 1);
  // The reply of the start says "pending", whereas the listing at the end of this test gives null
  // for the same session.
  EXPECT_EQ((*started)["sync"], "pending");
  const std::string id = (*started)["id"];
  proc::ProcedureSession s = session_of(*started);
  EXPECT_EQ(s.state, "draft");
  EXPECT_EQ(s.creator, kUser);
  // The session embeds the cached document with its picture restored.
  EXPECT_FALSE(s.document.sections[0].blocks[3].image->data.empty());
  // The start itself writes the first journal row, so the journal count later equals the revision.
  EXPECT_EQ(count("SELECT count(*) FROM procedure_session_events"), 1);

  complete_every_block(s);
  // A recognisably old time, so that a save keeping the caller's value would show up in the
  // comparison below.
  s.updated_at = "2000-01-01T00:00:00+00:00";
  auto saved = save(id, 1, s);
  ASSERT_TRUE(saved) << saved.error().diagnostic();
  EXPECT_EQ((*saved)["revision"], 2);
  // Evaluations are part of the save's reply: 11,2 V is judged against the bounds of the measure
  // block.
  EXPECT_EQ((*saved)["evaluations"]["b-measure"]["withinBounds"], true);
  // The program's time, not the page's; the journal row carries the same.
  EXPECT_NE(session_of(*saved).updated_at, "2000-01-01T00:00:00+00:00");
  EXPECT_EQ(text("SELECT created_at FROM procedure_session_events WHERE revision=2"), session_of(*saved).updated_at);
  // The same expected revision again is a conflict.
  EXPECT_EQ(error_of(save(id, 1, s)), "Conflit de session : recharger avant de poursuivre");

  // Submission is possible because every block was answered above and the revision is still
  // published.
  s.state = "submitted";
  ASSERT_TRUE(save(id, 2, s));
  // The local save never validates.
  s.state = "validated";
  // The refusal leaves the row at revision 3, which is why the close further down still expects 3.
  EXPECT_EQ(error_of(save(id, 3, s)), "Modification ou transition de session interdite");

  // Validated elsewhere (as a received state would be), then closed here, then amended one entry per save.
  proc::ProcedureSession validated = s;
  // Local saves cannot produce this state, so the payload is built here and written straight to
  // the table.
  validated.state = "validated";
  validated.reviewer = "u-2";
  // Only the payload changes; the revision column stays at 3. The JSON is placed between single
  // quotes in the statement, so the session's texts must hold no apostrophe.
  exec("UPDATE procedure_sessions SET payload='" + proc::procedure_session_to_json(validated) + "' WHERE id='" + id + "'");
  s = validated;
  s.state = "closed";
  auto closed = save(id, 3, s);
  ASSERT_TRUE(closed) << closed.error().diagnostic();
  s = session_of(*closed);
  // The members are identifier, time, author, reason and text, in that order.
  s.amendments.push_back({"am1", at(0), kUser, "Erreur de saisie", "Valeur corrigée"});
  auto amended = save(id, 4, s);
  ASSERT_TRUE(amended) << amended.error().diagnostic();
  s = session_of(*amended);
  EXPECT_EQ(s.amendments.size(), 1u);
  // Two entries added to the one already stored: the close allows a session to grow by a single
  // amendment per save, so both are refused together.
  s.amendments.push_back({"am2", at(0), kUser, "r", "t"});
  s.amendments.push_back({"am3", at(0), kUser, "r", "t"});
  EXPECT_EQ(error_of(save(id, 5, s)), "Modification ou transition de session interdite");

  // `s` now holds two amendments that were never stored, but its `updated_at` still comes from the
  // last accepted save, so it can be compared with the listed row.
  auto listed = cmd::procedure_sessions(*state, kProject);
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  const json& items = (*listed)["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ((*listed)["unreadable"], json::array());
  EXPECT_EQ(items[0]["revision"], 5);
  EXPECT_EQ(items[0]["sync"], nullptr) << "an unbound profile queues nothing";
  // The row's time of the last save, the same text as the stored session's own.
  EXPECT_EQ(items[0]["updatedAt"], s.updated_at);
  EXPECT_EQ(items[0]["updatedAt"], items[0]["session"]["updatedAt"]);
  // One row for the start and one for each of the four accepted saves. The conflict, the attempt
  // to validate and the double amendment left no row.
  EXPECT_EQ(count("SELECT count(*) FROM procedure_session_events"), 5);
}

// The limit is inclusive: 86,400 seconds is exactly 24 hours and passes, one second more does not.
// A check dated two seconds in the future is refused with the same message as one that is too old.
TEST_F(Sessions, TheCatalogueMustBeRecentAtTheStart) {
  struct Case {
    std::int64_t age;
    const char* message;
  } cases[] = {
      {86'400, "ok"},
      {86'401, "Actualiser le catalogue avant d’ouvrir une session : preuve de validité de moins de 24 heures requise."},
      {-2, "Actualiser le catalogue avant d’ouvrir une session : preuve de validité de moins de 24 heures requise."},
  };
  for (const auto& c : cases) {
    // Each case stores a fresh catalogue over the previous one, so only the age differs between
    // the starts.
    publish("published", c.age);
    EXPECT_EQ(error_of(start()), c.message) << c.age;
  }
}

// The cases share one store and run in table order, each leaving its changes to the next. The
// accepted draft save raises the session to revision 2, so later cases expect 2; the damaged
// payload is reused by the listing case. Moving or inserting a case means checking the ones after
// it.
TEST_F(Sessions, EveryRefusalOfTheCommands) {
  auto first = start();
  ASSERT_TRUE(first);
  const std::string id = (*first)["id"];
  // Copied before any case runs, so each save begins from the content of a fresh start, even after
  // the stored payload has been damaged.
  const proc::ProcedureSession stored = session_of(*first);

  struct Case {
    const char* name;
    std::function<std::string()> run;
    const char* message;
  } cases[] = {
      {"blank equipment", [&] { return error_of(start("   ")); }, "Contexte de session incomplet"},
      {"revision withdrawn",
       [&] {
         // The catalogue is fresh here, so the state of the revision is the only ground for
         // refusing the start.
         publish("withdrawn", 0);
         return error_of(start());
       },
       "Version publiée active requise"},
      {"no checkedAt",
       [&] {
         // `EXPECT_TRUE` is needed because the `ASSERT_` macros return without a value, which does
         // not compile in a lambda returning a string. The list is also empty, yet the missing
         // check time is what gets reported: it is examined before the revision is looked up.
         EXPECT_TRUE(cache::store_procedure_catalog_envelope(*db, json{{"items", json::array()}}));
         return error_of(start());
       },
       "Actualiser le catalogue"},
      {"checkedAt not a date",
       [&] {
         // As above, the unreadable date is reported ahead of the revision missing from the empty
         // list.
         EXPECT_TRUE(cache::store_procedure_catalog_envelope(*db, json{{"checkedAt", "hier"}, {"items", json::array()}}));
         return error_of(start());
       },
       "Date invalide"},
      {"revision not cached",
       [&] {
         // The two previous cases stored empty catalogues, so the revision is published again
         // before its cached document is removed. The catalogue alone does not suffice for a
         // start.
         publish("published", 0);
         exec("DELETE FROM procedure_document_cache");
         return error_of(start());
       },
       "Paquet de mode opératoire invalide. Copie locale conservée."},
      {"picture missing from the cache",
       [&] {
         // Publishing reinstalls the document deleted by the previous case; then only the picture
         // is missing. A document whose picture cannot be restored is refused like an absent one.
         publish("published", 0);
         exec("DELETE FROM procedure_image_refs; DELETE FROM procedure_image_cache");
         return error_of(start());
       },
       "Paquet de mode opératoire invalide. Copie locale conservée."},
      {"submitting a withdrawn revision",
       [&] {
         // The answers are still those of a fresh start, yet the withdrawn revision is what gets
         // reported. The next case saves the same session as a draft and succeeds, so withdrawal
         // blocks submission but not work in progress.
         publish("withdrawn", 0);
         auto s = stored;
         s.state = "submitted";
         return error_of(save(id, 1, s));
       },
       "Version retirée ou remplacée : revue requise"},
      {"saving a draft of a withdrawn revision", [&] { return error_of(save(id, 1, stored)); }, "ok"},
      {"content refused",
       [&] {
         // Expects revision 2, reached by the draft save just before. The result is marked blocked
         // and carries no observation.
         auto s = stored;
         s.results["b-step"] = proc::ResultEntry{"blocked", {}, {}, "", {}};
         return error_of(save(id, 2, s));
       },
       "Contrôles, mesures ou justificatifs incomplets ou invalides"},
      {"another creator",
       [&] {
         // The creator cannot be changed through a save, even by the user who is the creator.
         auto s = stored;
         s.creator = "u-9";
         return error_of(save(id, 2, s));
       },
       "Modification ou transition de session interdite"},
      {"stored payload unreadable",
       [&] {
         // The damaged row stays in place for the listing case that follows.
         exec("UPDATE procedure_sessions SET payload='{' WHERE id='" + id + "'");
         return error_of(save(id, 2, stored));
       },
       "Session illisible"},
      {"a listing with one unreadable payload: named, with the refusal of its save",
       [&] {
         // One unreadable session does not fail the listing: it is left out of `items` and
         // reported with its identifier and the message a save of it would give. The lambda
         // answers "nommée" when all of this holds, otherwise the full reply for diagnosis.
         auto listed = cmd::procedure_sessions(*state, kProject);
         if (!listed) return error_of(listed);
         const json named = json::array({{{"id", id}, {"refusal", "Session illisible"}}});
         return (*listed)["items"].empty() && (*listed)["unreadable"] == named ? std::string("nommée") : listed->dump();
       },
       "nommée"},
      {"an unknown session", [&] { return error_of(save("inconnue", 1, stored)); },
       "Impossible d’effectuer cette opération. Réessayez."},
      {"a project no longer reachable",
       [&] {
         // The tombstone remains for the last case.
         exec("INSERT INTO project_tombstones VALUES('" + kProject + "')");
         return error_of(cmd::procedure_sessions(*state, kProject));
       },
       "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
       "conservées."},
      {"a reader starting",
       [&] {
         // The project is still unreachable at this point, but the answer concerns the role, so
         // the role is checked first.
         sign_in("reader", "00000000-0000-4000-8000-0000000000b2");
         return error_of(start());
       },
       "Le compte lecteur est en consultation seule."},
  };
  // The lambdas run here and not while the table is built, so their changes to the store follow
  // the table order.
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.message) << c.name;
}

// Only the session's creator saves it: another technician sending the same session, creator unchanged, is refused.
// A submission needs its revision published in the stored catalogue, however old that catalogue is; a
// catalogue that is gone, null, or lists no items, holds no published revision.
TEST_F(Sessions, ASubmissionNeedsItsRevisionInTheStoredCatalogue) {
  auto first = start();
  ASSERT_TRUE(first) << first.error().diagnostic();
  const std::string id = (*first)["id"];
  proc::ProcedureSession submitted = session_of(*first);
  // Every block is answered so that the catalogue is the only possible ground for refusal.
  complete_every_block(submitted);
  submitted.state = "submitted";
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"no stored catalogue", [&] { exec("DELETE FROM procedure_catalog_cache"); }},
      {"a stored catalogue that is null",
       [&] { EXPECT_TRUE(cache::store_procedure_catalog_envelope(*db, json(nullptr))); }},
      {"a catalogue without items",
       [&] { EXPECT_TRUE(cache::store_procedure_catalog_envelope(*db, json{{"checkedAt", at(0)}})); }},
      {"items that are not a list",
       [&] {
         // The inner braces hold pairs whose first member is a string, so the library builds an
         // object, not an array. It has the identifier and state of a published item, which shows
         // that a lone item is not accepted in place of a list.
         EXPECT_TRUE(cache::store_procedure_catalog_envelope(
             *db, json{{"checkedAt", at(0)}, {"items", {{"id", "rev-1"}, {"state", "published"}}}}));
       }},
  };
  for (const auto& c : cases) {
    c.arrange();
    // The expected revision stays 1 throughout, because no refusal writes the session.
    EXPECT_EQ(error_of(save(id, 1, submitted)), "Version retirée ou remplacée : revue requise") << c.name;
  }
  // Published again, two days old: the submission goes through.
  publish("published", 2 * 86'400);
  // A catalogue 172,800 seconds old would be refused at a start, whose limit is 86,400; a
  // submission reads the state of the revision and not the age of the list.
  EXPECT_EQ(error_of(save(id, 1, submitted)), "ok");
}

// The session content is the same in both saves and only the signed-in account changes, so the
// refusal depends on who saves and not on what the payload claims.
TEST_F(Sessions, OnlyTheCreatorSavesTheSession) {
  auto started = start();
  ASSERT_TRUE(started);
  const std::string id = (*started)["id"];
  const proc::ProcedureSession s = session_of(*started);
  sign_in("technician", "00000000-0000-4000-8000-0000000000c3");
  EXPECT_EQ(error_of(save(id, 1, s)), "Modification ou transition de session interdite");
  EXPECT_EQ(count("SELECT revision FROM procedure_sessions"), 1);
  // Signing the creator in again shows that the refused attempt left revision 1 usable.
  sign_in("technician", kUser);
  EXPECT_EQ(error_of(save(id, 1, s)), "ok");
}

// The save is a change of the session's project: the project must still be reachable and open, and the reader
// role is refused; each refusal leaves the stored session as it was, and the project reopened takes the save.
TEST_F(Sessions, ASaveNeedsItsProjectEditable) {
  auto started = start();
  ASSERT_TRUE(started);
  const std::string id = (*started)["id"];
  proc::ProcedureSession s = session_of(*started);
  // Makes the saved session differ from the stored one, so that a write slipping through a refusal
  // would change the payload compared below.
  s.location = "Voie 3";
  const std::string stored = text("SELECT payload FROM procedure_sessions WHERE id='" + id + "'");
  // `undo` restores an editable project after each case, so every refusal is caused by its own
  // setup alone.
  struct Case {
    const char* name;
    std::string setup, undo;
    const char* message;
  } cases[] = {
      {"an archived project", "UPDATE projects SET status='archived'", "UPDATE projects SET status='active'",
       "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
      {"a completed project", "UPDATE projects SET status='completed'", "UPDATE projects SET status='active'",
       "Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
      {"a project no longer reachable", "INSERT INTO project_tombstones VALUES('" + kProject + "')",
       "DELETE FROM project_tombstones",
       "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
       "conservées."},
  };
  for (const auto& c : cases) {
    exec(c.setup);
    EXPECT_EQ(error_of(save(id, 1, s)), c.message) << c.name;
    // The message alone would not prove that nothing was written, so the whole stored payload is
    // compared.
    EXPECT_EQ(text("SELECT payload FROM procedure_sessions WHERE id='" + id + "'"), stored) << c.name;
    exec(c.undo);
  }
  // Signed in under the creator's own identifier, so the role is the only thing that can refuse
  // this save.
  sign_in("reader", kUser);
  EXPECT_EQ(error_of(save(id, 1, s)), "Le compte lecteur est en consultation seule.");
  sign_in("technician", kUser);
  // Still expecting revision 1: the refusals before it did not advance the row.
  EXPECT_EQ(error_of(save(id, 1, s)), "ok");
}

// The context limits of a start: each text at its limit in two-byte letters, then one byte above; the creator is
// the signed-in user's identifier.
TEST_F(Sessions, EachStartLimitAtItsLimitAndOneByteAbove) {
  auto run = [&](std::string equipment, std::string location) {
    return error_of(cmd::procedure_session_start(*state, kProject, "rev-1", equipment, location));
  };
  // "é" takes two bytes in UTF-8. 500 bytes are 250 letters; 501 are the same 250 and one "e". The
  // second text has only 251 characters, so its refusal shows that the limit counts bytes.
  auto letters = [](std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes / 2; ++i) out += "é";
    if (bytes % 2) out += "e";
    return out;
  };
  const std::string refused = "Contexte de session incomplet";
  EXPECT_EQ(run(letters(500), "Voie 2"), "ok");
  EXPECT_EQ(run(letters(501), "Voie 2"), refused);
  EXPECT_EQ(run("CdV 12", letters(500)), "ok");
  EXPECT_EQ(run("CdV 12", letters(501)), refused);
  EXPECT_EQ(run("CdV 12", ""), "ok") << "the location may be empty";
  // The identifier becomes the session's creator, which has its own limit of 100 bytes; the
  // context texts stay short so that it alone is tested.
  sign_in("technician", std::string(100, 'u'));
  EXPECT_EQ(run("CdV 12", "Voie 2"), "ok");
  sign_in("technician", std::string(101, 'u'));
  EXPECT_EQ(run("CdV 12", "Voie 2"), refused);
  // One session for each "ok" above: equipment at its limit, location at its limit, empty
  // location, and user identifier at its limit.
  EXPECT_EQ(count("SELECT count(*) FROM procedure_sessions"), 4);
}

// Each content limit of a saved draft, at its limit then one above; a refusal writes nothing.
TEST_F(Sessions, EachContentLimitThroughTheSave) {
  auto started = start();
  ASSERT_TRUE(started);
  const std::string id = (*started)["id"];
  const proc::ProcedureSession stored = session_of(*started);
  // Builds a picture attached to `b-step`. `name_bytes` must be at least 9, the length of
  // "photo.png", since the subtraction is unsigned. For the size cases, 400,000 characters come
  // from 300,000 bytes and 400,004 from 300,003, so neither needs Base64 padding.
  auto evidence = [](std::string id, std::size_t name_bytes = 9, std::size_t data_chars = 0) {
    // `data_chars` Base64 characters (a multiple of 4) hold 3/4 as many bytes of a PNG.
    const std::string bytes = procedure_docs::png_bytes(data_chars ? data_chars / 4 * 3 : 40);
    std::string name = "photo.png" + std::string(name_bytes - 9, 'x');
    // Digest and Base64 come from the same bytes, so an item is refused for its size or number and
    // not for an inconsistency.
    return proc::Evidence{std::move(id), "b-step", std::move(name), "image/png", qv::sha256_hex(bytes),
                          procedure_docs::base64_of(bytes)};
  };
  struct Case {
    const char* name;
    std::function<void(proc::ProcedureSession&)> change;
    bool accepted;
  } cases[] = {
      {"an observation of 8,000 bytes",
       [](auto& s) { s.results["b-step"] = proc::ResultEntry{"pending", {}, {}, std::string(8000, 'o'), {}}; }, true},
      {"an observation of 8,001 bytes",
       [](auto& s) { s.results["b-step"] = proc::ResultEntry{"pending", {}, {}, std::string(8001, 'o'), {}}; }, false},
      {"12 evidence items",
       [&](auto& s) {
         // The twelve items differ only by identifier: the same picture may be attached several
         // times.
         for (int i = 0; i < 12; ++i) s.evidence.push_back(evidence("e" + std::to_string(i)));
       },
       true},
      {"13 evidence items",
       [&](auto& s) {
         for (int i = 0; i < 13; ++i) s.evidence.push_back(evidence("e" + std::to_string(i)));
       },
       false},
      {"an evidence name of 200 bytes", [&](auto& s) { s.evidence.push_back(evidence("e1", 200)); }, true},
      {"an evidence name of 201 bytes", [&](auto& s) { s.evidence.push_back(evidence("e1", 201)); }, false},
      {"evidence data of 400,000 characters", [&](auto& s) { s.evidence.push_back(evidence("e1", 9, 400'000)); },
       true},
      {"evidence data of 400,004 characters", [&](auto& s) { s.evidence.push_back(evidence("e1", 9, 400'004)); },
       false},
  };
  // Follows the stored revision. Four of the eight cases are accepted, so it ends at 5.
  std::int64_t revision = 1;
  for (const auto& c : cases) {
    // Each case starts from the original draft, so evidence accepted earlier does not count
    // towards the limits of the next case.
    proc::ProcedureSession s = stored;
    c.change(s);
    const std::string outcome = error_of(save(id, revision, s));
    EXPECT_EQ(outcome, c.accepted ? "ok" : "Contrôles, mesures ou justificatifs incomplets ou invalides") << c.name;
    if (outcome == "ok") ++revision;
    // After a refusal the stored revision must equal the unchanged counter; after an acceptance it
    // must have grown by exactly one.
    EXPECT_EQ(count("SELECT revision FROM procedure_sessions"), revision) << c.name;
  }
}

// A closed session grows by one amendment per save; each of its texts at its limit, then one byte above.
TEST_F(Sessions, EachAmendmentLimitThroughTheSave) {
  auto started = start();
  ASSERT_TRUE(started);
  const std::string id = (*started)["id"];
  proc::ProcedureSession closed = session_of(*started);
  complete_every_block(closed);
  // Written directly to the table because a draft cannot reach the closed state without a review
  // made elsewhere. The row keeps revision 1, where the counter below begins.
  closed.state = "closed";
  closed.reviewer = "u-2";
  exec("UPDATE procedure_sessions SET payload='" + proc::procedure_session_to_json(closed) + "' WHERE id='" + id + "'");

  struct Case {
    const char* name;
    std::size_t reason_bytes, text_bytes;
    bool accepted;
  } cases[] = {
      {"a reason of 1,000 bytes", 1000, 10, true},
      {"a reason of 1,001 bytes", 1001, 10, false},
      {"a text of 4,000 bytes", 10, 4000, true},
      {"a text of 4,001 bytes", 10, 4001, false},
  };
  std::int64_t revision = 1;
  int n = 0;
  for (const auto& c : cases) {
    // Built on the last accepted session, so the new amendment is the only difference. A refused
    // amendment is dropped with this copy; otherwise the next case would add two at once and fail
    // for another reason.
    proc::ProcedureSession s = closed;
    // The counter also grows on refused cases, so every amendment has its own identifier.
    s.amendments.push_back({"am" + std::to_string(++n), at(0), kUser, std::string(c.reason_bytes, 'r'),
                            std::string(c.text_bytes, 't')});
    auto saved = save(id, revision, s);
    EXPECT_EQ(error_of(saved), c.accepted ? "ok" : "Contrôles, mesures ou justificatifs incomplets ou invalides")
        << c.name;
    if (saved) {
      ++revision;
      // The next amendment must extend what was stored, including the time set by the program, so
      // the reply replaces the local copy.
      closed = session_of(*saved);
    }
  }
  // The two texts at their limits were kept and the two above were not.
  EXPECT_EQ(closed.amendments.size(), 2u);
}

// The local save produces draft, submitted or closed only: asking for a review from a draft is refused, although
// the transition itself is one the rules allow.
TEST_F(Sessions, TheLocalSaveNeverAsksForReview) {
  auto started = start();
  ASSERT_TRUE(started);
  proc::ProcedureSession s = session_of(*started);
  s.state = "review_required";
  // The answer is the refusal of the transition, and the count below confirms that the draft was
  // not rewritten.
  EXPECT_EQ(error_of(save((*started)["id"], 1, s)), "Modification ou transition de session interdite");
  EXPECT_EQ(count("SELECT revision FROM procedure_sessions"), 1);
}

// A validated session is closed with nothing else changed: each member the close must keep is its own row,
// refused with the stored session untouched; the bare close is then taken.
TEST_F(Sessions, AValidatedSessionClosesWithNothingElseChanged) {
  auto started = start();
  ASSERT_TRUE(started);
  const std::string id = (*started)["id"];
  proc::ProcedureSession validated = session_of(*started);
  complete_every_block(validated);
  validated.state = "validated";
  validated.reviewer = "u-2";
  // Sixty seconds ago, so that the `at(30)` of the "reviewedAt" case is a different time.
  validated.reviewed_at = at(60);
  exec("UPDATE procedure_sessions SET payload='" + proc::procedure_session_to_json(validated) + "' WHERE id='" + id + "'");
  const std::string picture = procedure_docs::png_bytes(40);
  // A well-formed item with matching digest: the close is refused because evidence was added and
  // not because the item is invalid.
  const proc::Evidence photo{"e1", "b-step", "photo.png", "image/png", qv::sha256_hex(picture),
                             procedure_docs::base64_of(picture)};

  // Each change is applied on top of the move to "closed", so a row that passed would mean the
  // close ignores that member.
  struct Case {
    const char* member;
    std::function<void(proc::ProcedureSession&)> change;
  } cases[] = {
      {"results", [](auto& s) { s.results["b-step"].observation = "Vu"; }},
      {"evidence", [&](auto& s) { s.evidence.push_back(photo); }},
      {"reviewer", [](auto& s) { s.reviewer = "u-3"; }},
      {"reviewer removed", [](auto& s) { s.reviewer.reset(); }},
      {"reviewedAt", [&](auto& s) { s.reviewed_at = at(30); }},
      {"equipment", [](auto& s) { s.equipment = "CdV 13"; }},
      {"location", [](auto& s) { s.location = "Voie 3"; }},
  };
  const std::string stored = text("SELECT payload FROM procedure_sessions WHERE id='" + id + "'");
  for (const auto& c : cases) {
    proc::ProcedureSession s = validated;
    s.state = "closed";
    c.change(s);
    EXPECT_EQ(error_of(save(id, 1, s)), "Modification ou transition de session interdite") << c.member;
    // Compared after every case, so a partial write is attributed to the member that caused it.
    EXPECT_EQ(text("SELECT payload FROM procedure_sessions WHERE id='" + id + "'"), stored) << c.member;
  }
  proc::ProcedureSession closed = validated;
  closed.state = "closed";
  // Revision 1 is still current after seven refusals, and the close without other changes is
  // accepted.
  EXPECT_EQ(error_of(save(id, 1, closed)), "ok");
}

// While a session is a draft its content may change but never its review: the reviewer and the review time are
// each refused on their own.
TEST_F(Sessions, ADraftSaveKeepsTheReview) {
  auto started = start();
  ASSERT_TRUE(started);
  const std::string id = (*started)["id"];
  const proc::ProcedureSession draft = session_of(*started);
  struct Case {
    const char* member;
    std::function<void(proc::ProcedureSession&)> change;
  } cases[] = {
      {"reviewer", [](auto& s) { s.reviewer = "u-2"; }},
      {"reviewedAt", [&](auto& s) { s.reviewed_at = at(0); }},
  };
  for (const auto& c : cases) {
    // Both states a draft can move to locally are tried, giving four refusals in all; keeping the
    // review applies to the submission as well as to the plain save.
    for (const char* next : {"draft", "submitted"}) {
      proc::ProcedureSession s = draft;
      s.state = next;
      // Complete answers prevent the submission from being refused for missing content, which
      // would hide the rule under test.
      complete_every_block(s);
      c.change(s);
      EXPECT_EQ(error_of(save(id, 1, s)), "Modification ou transition de session interdite") << c.member << " " << next;
    }
  }
  EXPECT_EQ(count("SELECT revision FROM procedure_sessions"), 1);
}

// A branch result holds the choice it names: a choice of the longest length a document allows (500 bytes) is
// taken.
TEST_F(Sessions, ABranchChoiceOfTheLongestLengthIsTaken) {
  const std::string longest(500, 'c');
  // Changed before publishing again, so the catalogue metadata and the cached document both hold
  // the long choice when the session is started.
  document.sections[0].blocks[0].choices = {"Oui", longest};
  publish("published", 0);
  auto started = start();
  ASSERT_TRUE(started) << started.error().diagnostic();
  proc::ProcedureSession s = session_of(*started);
  // The choice is compared with those of the embedded document, so the same 500-byte string is
  // used on both sides. "Fermé" is only the observation.
  s.results["b-branch"] = proc::ResultEntry{"done", {}, {}, "Fermé", longest};
  EXPECT_EQ(error_of(save((*started)["id"], 1, s)), "ok");
}

// ---- The evidence folder export ----

class FixedCentralSession : public qv::cloud::CentralSessionSource {
 public:
  // Answers fixed credentials without any sign-in; "jeton" is the token the server should receive
  // after "Bearer".
  qv::Result<qv::cloud::CentralCredentials> central_session(qv::App&) override {
    return qv::cloud::CentralCredentials{"jeton", "preuve", ""};
  }
};

// The documentary server's export path: the answer the test sets, the requests kept.
class ExportServer {
 public:
  // The handler runs on the server's thread while the test reads and sets the same members, hence
  // the lock. It reads the answer at each request, so a test can change it between two exports.
  // The route is registered before the server starts.
  ExportServer() {
    server_.server().Post("/v1/procedure-sessions/export", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      authorizations_.push_back(req.get_header_value("Authorization"));
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.start();
  }
  // Status and body change under one lock, so a request cannot see the new status with the old
  // body.
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  // A reply carrying `pdf`, with its digest and revision unless told otherwise.
  void reply(const std::string& pdf, std::int64_t revision, std::function<void(json&)> change = {}) {
    // The digest is computed before `change` runs, so a test can spoil one member and leave the
    // others consistent.
    json v = {{"pdfBase64", procedure_docs::base64_of(pdf)}, {"sha256", qv::sha256_hex(pdf)}, {"revision", revision}};
    if (change) change(v);
    answer(200, v.dump());
  }
  // Returns a copy taken under the lock, so the caller can read it while the server goes on
  // recording.
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> authorizations() {
    std::lock_guard lock(mutex_);
    return authorizations_;
  }
  std::string url() const { return server_.url(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  std::vector<std::string> authorizations_;
  int status_ = 200;
  std::string body_ = "{}";
  // Declared last and therefore destroyed first, before the mutex and the lists that its handler
  // uses.
  qv::fakes::LoopbackServer server_;
};

// A save dialog that signs another account in while it is open.
class SwitchingDialog final : public qv::platform::SaveDialog {
 public:
  explicit SwitchingDialog(std::filesystem::path p) : path_(std::move(p)) {}
  // The session generation moves before the choice is returned, so the export resumes with a valid
  // path but under a session that is no longer the one it began with.
  qv::Result<qv::platform::SaveDialogChoice> choose(const qv::platform::SaveDialogRequest&) override {
    qv::cloud::bump_session_generation();
    return qv::platform::SaveDialogChoice::chosen(path_);
  }

 private:
  std::filesystem::path path_;
};

// Fixture for the export: a session at local revision 1, known to the platform at revision 7. The
// two numbers differ on purpose, so a test can tell which one is sent and which one is compared
// with the argument. The base tests run on an unbound profile; this one binds it.
class SessionExport : public Sessions {
 protected:
  void SetUp() override {
    Sessions::SetUp();
    // Started while the profile is still unbound, so no entry for it waits in the outbox; a
    // waiting entry would refuse every export.
    auto started = start();
    ASSERT_TRUE(started);
    id = (*started)["id"];
    // Synchronised at revision 7 on the platform, nothing left in the outbox, the profile bound.
    exec("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub','55555555-5555-4555-8555-555555555555',"
         "'66666666-6666-4666-8666-666666666666','dev')");
    // The export needs this row: without it the session counts as never synchronised. Its revision
    // is the one the server's reply must repeat.
    exec("INSERT INTO sync_bases VALUES('procedure_session','" + id + "','{\"revision\":7}')");
    // The bound profile reaches the project through its grant.
    exec("INSERT INTO project_access_grants VALUES('" + kProject + "',1,1," + std::to_string(clock.unix_seconds()) +
         "," + std::to_string(clock.unix_seconds() + 86'400) + ",NULL)");
    // The application refers to objects owned by the fixture, so they must outlive the calls made
    // through it. A test replacing one, such as the dialog, keeps its substitute alive in the same
    // way.
    app.state = state.get();
    peers.documentary_base = server.url();
    app.peers = &peers;
    app.central_sessions = &central;
    app.save_dialog = &dialog;
    dialog.answer(qv::platform::SaveDialogChoice::chosen(target()));
  }
  // The upper-case extension is deliberate: the check for ".pdf" must accept it.
  std::filesystem::path target() const { return folder.path() / "Dossier.PDF"; }
  // `expected` is the local revision, 1 after the start, and not the 7 known to the platform.
  qv::Result<json> run(std::int64_t expected = 1) { return cmd::export_session(app, id, expected, {}); }

  std::string id;
  qv::App app;
  qv::platform::PeerSettings peers;
  FixedCentralSession central;
  qv::testing::ScriptedSaveDialog dialog;
  ExportServer server;
  qv::test::TempDir folder{"export"};
  const std::string pdf = "%PDF-1.4\nun dossier de preuves\n%%EOF";
};

TEST_F(SessionExport, AVerifiedPdfIsWrittenWhereTheUserChose) {
  // The reply must carry revision 7, the synchronised one, for the export to accept it.
  server.reply(pdf, 7);
  auto r = run();
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_EQ(*r, json(target().string()));
  std::ifstream f(target(), std::ios::binary);
  // Read in binary mode, so the comparison covers the exact bytes, line ends included.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), pdf);
  // The body names the synchronised revision, not the argument.
  auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // Compared as raw text, so the order of the keys, alphabetical here, is part of the expectation.
  EXPECT_EQ(bodies[0], R"({"expectedRevision":7,"organizationId":"66666666-6666-4666-8666-666666666666",)"
                          R"("projectId":")" + kProject + R"(","sessionId":")" + id + R"("})");
  EXPECT_EQ(server.authorizations()[0], "Bearer jeton");
  ASSERT_EQ(dialog.requests().size(), 1u);
  EXPECT_EQ(dialog.requests()[0].proposed_name, "Dossier-" + id + ".pdf");
  // Cancelling answers null.
  dialog.answer(qv::platform::SaveDialogChoice::cancelled());
  auto cancelled = run();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());
}

// Cases run in order on one store. The server's faults come first; the last two are faults of the
// local state, and the server is then still set to the "%PDF" reply. Their own messages show that
// local state is examined before the PDF is.
TEST_F(SessionExport, EachFailureAnswersItsMessage) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
  } cases[] = {
      {"status 403", [&] { server.answer(403, "{}"); },
       "Export refusé ou indisponible. Synchronisez le dossier et vérifiez vos droits."},
      {"status 500", [&] { server.answer(500, "{}"); },
       "Export refusé ou indisponible. Synchronisez le dossier et vérifiez vos droits."},
      {"not JSON", [&] { server.answer(200, "<html>"); }, "Réponse d’export invalide."},
      {"a JSON array", [&] { server.answer(200, "[]"); }, "Intégrité du PDF non vérifiée."},
      {"no pdfBase64", [&] { server.reply(pdf, 7, [](json& v) { v.erase("pdfBase64"); }); },
       "Intégrité du PDF non vérifiée."},
      {"bad Base64", [&] { server.reply(pdf, 7, [](json& v) { v["pdfBase64"] = "JVBERi0x\nNA=="; }); },
       "PDF invalide."},
      {"wrong digest", [&] { server.reply(pdf, 7, [](json& v) { v["sha256"] = std::string(64, 'a'); }); },
       "Intégrité du PDF non vérifiée."},
      {"upper-case digest",
       [&] {
         // The digest is right except for its letter case, so the comparison is exact and accepts
         // lower-case hexadecimal only.
         server.reply(pdf, 7, [](json& v) {
           std::string s = v["sha256"];
           for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
           v["sha256"] = s;
         });
       },
       "Intégrité du PDF non vérifiée."},
      {"revision 7.0", [&] { server.reply(pdf, 7, [](json& v) { v["revision"] = 7.0; }); },
       "Intégrité du PDF non vérifiée."},
      {"another revision", [&] { server.reply(pdf, 6); }, "Intégrité du PDF non vérifiée."},
      {"not a PDF", [&] { server.reply("%PDF", 7); }, "Intégrité du PDF non vérifiée."},
      {"a local change waiting",
       [&] {
         // A pending entry for this session means that the platform does not hold the latest local
         // content.
         exec("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
              "VALUES('op','" + id + "','" + kProject + "','procedure_session','{}','pending','t')");
       },
       "Synchronisez puis rouvrez le dossier avant son export."},
      {"never synchronised",
       [&] {
         // The entry of the previous case is first marked as superseded, so it no longer blocks;
         // the missing base is then the only obstacle.
         exec("UPDATE sync_outbox SET status='superseded'; DELETE FROM sync_bases");
       },
       "Synchronisez le dossier avant son export."},
  };
  for (const auto& c : cases) {
    c.arrange();
    EXPECT_EQ(error_of(run()), c.message) << c.name;
    // No failure may leave a file behind, not even an empty or partial one at the chosen path.
    EXPECT_FALSE(std::filesystem::exists(target())) << c.name;
  }
  // The argument revision must be the local one.
  exec("INSERT INTO sync_bases VALUES('procedure_session','" + id + "','{\"revision\":7}')");
  // The base is back and the outbox entry no longer counts, so only the argument, 0 against a
  // local revision of 1, causes this refusal.
  EXPECT_EQ(error_of(run(0)), "Synchronisez puis rouvrez le dossier avant son export.");
}

TEST_F(SessionExport, AnAccountChangeWhileTheDialogIsOpenWritesNothing) {
  server.reply(pdf, 7);
  // The server's reply is valid and the path acceptable, so the change of session during the
  // dialog is the only reason to stop.
  SwitchingDialog switching(target());
  app.save_dialog = &switching;
  EXPECT_EQ(error_of(run()), "Dossier ou profil changé ; export annulé.");
  EXPECT_FALSE(std::filesystem::exists(target()));
  // A chosen name without the .pdf extension is refused.
  app.save_dialog = &dialog;
  // The name contains ".pdf" but ends in ".txt": the end of the name is what counts.
  dialog.answer(qv::platform::SaveDialogChoice::chosen(folder.path() / "Dossier.pdf.txt"));
  EXPECT_EQ(error_of(run()), "Le fichier doit se terminer par .pdf.");
}

// A fault that stops the save (here the dialog itself, as a memory or library failure would) answers the
// export's own text through the command, not the router's neutral one, and writes nothing.
TEST_F(SessionExport, AFaultWhileSavingAnswersTheExportsOwnText) {
  server.reply(pdf, 7);
  // The exception is thrown from inside the dialog, after the export has begun, and must be turned
  // into an ordinary failure by the command.
  dialog.while_open = [] { throw std::runtime_error("dialogue perdu"); };
  // Goes through the router by command name, unlike `run()`, because the form of the failure given
  // to the page is what is tested.
  auto r = qv::router::call_blocking(app, "procedure_session_export", {{"id", id}, {"expectedRevision", 1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(qv::router::failure_json(r.error()), R"({"code":"Validation","message":"Export interrompu."})");
  EXPECT_FALSE(std::filesystem::exists(target()));
  // The same command answers its path once the dialog answers again.
  dialog.while_open = nullptr;
  auto saved = qv::router::call_blocking(app, "procedure_session_export", {{"id", id}, {"expectedRevision", 1}});
  ASSERT_TRUE(saved) << qv::router::failure_json(saved.error());
  // The router answers serialised JSON, so the expected path is serialised too, quotes included.
  EXPECT_EQ(*saved, json(target().string()).dump());
}

TEST_F(SessionExport, PdfSizeLimits) {
  // The limit is 134,217,728 bytes (128 MiB) for the decoded PDF, and the five bytes of "%PDF-"
  // count towards it. In Base64 this is 178,956,972 characters, so the limit on the reply must
  // leave room for that.
  std::string largest = "%PDF-" + std::string(134'217'728 - 5, 'x');
  server.reply(largest, 7);
  auto accepted = run();
  ASSERT_TRUE(accepted) << accepted.error().diagnostic();
  largest.push_back('x');
  // `reply` computes the digest again for the longer text, so the single byte above the limit is
  // the only fault.
  server.reply(largest, 7);
  EXPECT_EQ(error_of(run()), "Intégrité du PDF non vérifiée.");
}

}  // namespace

}  // namespace unit_commands_procedure_sessions
