// The catalogue actions of ns1_change on a migrated profile: import with and without resume key, review,
// repair, cancel, delete, publish and rollback, their refusals, and the one audit row of each success.

#include <string>

#include <gtest/gtest.h>

#include "unit/commands/ns1/fixture.hpp"

namespace qv::ns1_test {
namespace unit_commands_ns1_catalogue {

namespace {

// Storage refusals keep one general text, so a test can tell that a lookup failed but not which
// one. The leading word is the error code that outcome() in the fixture puts before the message.
const std::string kStorage = "Storage Impossible d’effectuer cette opération. Réessayez.";

// Builds the text outcome() gives for a validation refusal, so a test compares kind and message in
// one string.
std::string validation(std::string_view m) { return "Validation " + std::string(m); }

// The resume key makes an import repeatable: the first call creates the version and the second
// only finds it again.
TEST_F(Ns1Test, ImportStoresADraftOnceForItsResumeKey) {
  as(kAdmin);
  json e = extraction(default_rows());
  // The sent row claims a qualification and a material; the payload checks below show that both
  // claims are dropped on import.
  e["rows"][0]["qualified"] = true;
  e["rows"][0]["identity"] = "m-1";
  const std::string token = "6f1c1f0e-3a4b-4c5d-8e9f-0a1b2c3d4e5f";
  const json first = change_ok("import", import_data(e, token));
  const std::string id = first["id"];
  // A first import answers the id alone; the "resumed" member appears only when a key is met
  // again.
  EXPECT_EQ(first.size(), 1u);
  // The same key answers the same version, whatever else the data holds, and writes nothing.
  json other = import_data(extraction({row("z", "Z9")}), token);
  // The other data holds a single row z, so an answer with the first id proves that the key
  // decides before the content. The expected text is built with dump(), which sorts members: id,
  // then resumed.
  EXPECT_EQ(change("import", other), ("ok " + json{{"id", id}, {"resumed", true}}.dump()));
  EXPECT_EQ(count("SELECT count(*) FROM ns1_versions"), 1);
  EXPECT_EQ(audits("ns1_import"), 1);
  // An import's audit row names no entity, unlike those of publish and repair, which carry a
  // version id.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='ns1_import' AND entity_id IS NULL"), 1);

  // Both counters start at 1: revision follows the edits of one version, extraction_revision
  // numbers the versions made from the same source.
  EXPECT_EQ(text("SELECT status||'|'||revision||'|'||extraction_revision||'|'||source_sha||'|'||created_by FROM "
                 "ns1_versions"),
            std::string("draft|1|1|") + kFileSha + "|" + kAdmin);
  // Nothing imported is qualified nor tied to a material.
  const json payload = json::parse(text("SELECT payload FROM ns1_versions"));
  EXPECT_EQ(payload["rows"][0]["qualified"], false);
  EXPECT_TRUE(payload["rows"][0]["identity"].is_null());
  // The snapshot copies the document, edition and file rows seeded by the fixture. Both sides are
  // parsed, so member order does not matter here.
  EXPECT_EQ(json::parse(text("SELECT source_snapshot FROM ns1_versions")),
            json::parse(R"({"document":"doc1","number":"MT02438","title":"Nomenclature NS1","edition":"Édition 2024",)"
                        R"("metadata":{"year":2024},"file":"nomenclature.pdf","date":"2024-03-01"})"));
  // This one is compared as raw text, so member order is part of the check: organization comes
  // first, whereas dump() of the policy sent would sort expires to the front.
  EXPECT_EQ(text("SELECT policy FROM ns1_versions"),
            R"({"organization":"SNCF Réseau","expires":"","external_forbidden":true,"provenance":"Achat"})");
  EXPECT_EQ(text("SELECT version_id FROM ns1_import_tokens WHERE token='" + token + "'"), id);

  // Without a key (empty, or not a text) the import is a plain one, at the next extraction revision.
  for (const json& t : {json(""), json(12)}) {
    // Each pass imports the same rows again without a usable key, so two further versions are
    // created rather than resumed.
    json d = import_data(extraction(default_rows()));
    d["token"] = t;
    EXPECT_EQ(change("import", d).substr(0, 3), "ok ");
  }
  // The inner query fixes the order before group_concat joins the values: 1 for the keyed import,
  // then 2 and 3 for the two plain ones.
  EXPECT_EQ(text("SELECT group_concat(extraction_revision,',') FROM (SELECT extraction_revision FROM ns1_versions "
                 "ORDER BY extraction_revision)"),
            "1,2,3");
  // Only the UUID key was recorded; the empty and the numeric one left no row.
  EXPECT_EQ(count("SELECT count(*) FROM ns1_import_tokens"), 1);
}

// Every case starts from an import that would pass and spoils one thing, so the message answered
// belongs to that one rule.
TEST_F(Ns1Test, ImportRefusals) {
  as(kAdmin);
  // Replaces one top-level member of a valid import; a null value stays present as null instead of
  // being removed.
  auto with = [](const char* key, json value) {
    json d = import_data(extraction(default_rows()));
    d[key] = std::move(value);
    return d;
  };
  // Does the same one level down, on the only row of the extraction.
  auto row_with = [](const char* key, json value) {
    json r = row("k1", "A1");
    r[key] = std::move(value);
    return import_data(extraction({r}));
  };
  // An organisation of two spaces is refused as blank, which shows that the text is trimmed before
  // it is tested.
  json bad_policy = policy();
  bad_policy["organization"] = "  ";
  // The member is removed altogether, since the row must fail for lacking its states and not for a
  // wrong value in them.
  json no_states = row("k1", "A1");
  no_states.erase("states");
  struct Case {
    const char* name;
    json data;
    std::string expected;
  } cases[] = {
      {"token not a UUID", with("token", "abc"), validation(kBadTokenMessage)},
      {"unknown edition", with("edition", "ed9"), kStorage},
      {"file of another edition", with("file", "file9"), kStorage},
      {"other digest", with("sha", std::string(64, 'f')), validation(kSourceShaMessage)},
      {"digest not a text", with("sha", 1), validation(kSourceShaMessage)},
      {"no extraction", with("extraction", nullptr), validation(kBadExtractionMessage)},
      {"row without kind", [] { json d = import_data(extraction(default_rows())); d["extraction"]["rows"][1].erase("kind"); return d; }(), validation(kBadExtractionMessage)},
      {"row without states", import_data(extraction({no_states})), validation(protocol::ns1::kBadRowMessage)},
      {"row on page 13 of 12", row_with("page", 13), validation(protocol::ns1::kBadRowMessage)},
      {"row on board 1", row_with("board", 1), validation(protocol::ns1::kBadRowMessage)},
      {"no policy", with("policy", nullptr), validation(kBadPolicyMessage)},
      {"blank organisation", with("policy", bad_policy), validation(protocol::ns1::kPolicyScopeMessage)},
      {"data not an object", json::array(), kStorage},
  };
  // The case name is added to a failure, because the loop gives each case the same source line.
  for (const auto& c : cases) EXPECT_EQ(change("import", c.data), c.expected) << c.name;
  // The row count is the subject here: 10,001 rows, each well formed, are refused as too large.
  json big = extraction({});
  big["rows"] = json::array();
  for (int i = 0; i < 10'001; ++i) big["rows"].push_back(row("k" + std::to_string(i), "A"));
  EXPECT_EQ(change("import", import_data(big)), validation(protocol::ns1::kTooLargeImportMessage));

  // The technician sends the data that succeeds for an administrator, so the refusal can only come
  // from the role.
  as(kTech);
  EXPECT_EQ(change("import", import_data(extraction(default_rows()))), "Forbidden " + std::string(kAdminRequiredMessage));
  // Checked once after all the refusals: not one of them left a version or an audit row behind.
  EXPECT_EQ(count("SELECT count(*) FROM ns1_versions"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action LIKE 'ns1_%'"), 0);
}

// Names are matched without folding case or trimming spaces, and an unlisted word gets the same
// answer as the empty name.
TEST_F(Ns1Test, ActionNamesAreExact) {
  as(kAdmin);
  for (const char* name : {"Import", "IMPORT", "import ", "", "archive"})
    EXPECT_EQ(change(name, json::object()), validation(kUnknownActionMessage)) << name;
  // A data value that is not an object has no member: "delete" looks up the empty id.
  EXPECT_EQ(change("delete", nullptr), kStorage);
  // Neither an unknown action nor a failed lookup is recorded.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action LIKE 'ns1_%'"), 0);
}

// The steps build on one draft, first at revision 1 and then at 2, so their order matters: each
// refusal must leave the revision alone for the next step to reach its own rule.
TEST_F(Ns1Test, ReviewChecksEvidenceAndRevision) {
  as(kAdmin);
  const std::string id = change_ok("import", import_data(extraction(default_rows())))["id"];
  // Changes the designation of A2 while its raw cells keep the extracted text. The difference
  // between the two is a correction, and without a review note the refusal names board 2 and
  // marker A2.
  json edited = extraction(default_rows());
  edited["rows"][1]["cells"][0] = "Éclisse collée";
  EXPECT_EQ(change("review", {{"id", id}, {"revision", 1}, {"extraction", edited}}),
            validation("Planche 2, repère A2 : justifiez la correction ou l’exclusion dans la note de contrôle avant "
                       "d’enregistrer."));
  // Here the raw cells change instead. They are the evidence of what was extracted, so a review
  // may not touch them, with or without a note.
  json moved = extraction(default_rows());
  moved["rows"][0]["raw"][0] = "autre";
  EXPECT_EQ(change("review", {{"id", id}, {"revision", 1}, {"extraction", moved}}), validation(protocol::ns1::kEvidenceMessage));
  // Drops row k3. The boards are taken from the three-row extraction, because extraction() would
  // otherwise write a count of 2 and the boards would differ as well as the rows.
  json fewer = extraction({row("k1", "A1"), row("k2", "A2")});
  fewer["boards"] = extraction(default_rows())["boards"];
  EXPECT_EQ(change("review", {{"id", id}, {"revision", 1}, {"extraction", fewer}}),
            validation(protocol::ns1::kCoverageLockedMessage));
  EXPECT_EQ(change("review", {{"id", id}, {"revision", 1}, {"extraction", 3}}), validation(kBadExtractionMessage));

  // The same edit passes once its row carries a note, and the revision goes from 1 to 2.
  edited["rows"][1]["review_note"] = "Coquille de l’extraction";
  EXPECT_EQ(change("review", {{"id", id}, {"revision", 1}, {"extraction", edited}}), "ok {\"revision\":2}");
  // A second review from the same revision has lost the race; a fractional revision counts as none.
  EXPECT_EQ(change("review", {{"id", id}, {"revision", 1}, {"extraction", edited}}), validation(kReviewConflictMessage));
  // 2.0 equals the current revision in value, yet it is stored as a floating-point number and only
  // an integer is accepted.
  EXPECT_EQ(change("review", {{"id", id}, {"revision", 2.0}, {"extraction", edited}}), validation(kReviewConflictMessage));
  EXPECT_EQ(change("review", {{"id", "nope"}, {"revision", 2}, {"extraction", edited}}), kStorage);
  // Of all the attempts so far, the single accepted review is recorded.
  EXPECT_EQ(audits("ns1_review"), 1);
  EXPECT_EQ(count("SELECT revision FROM ns1_versions"), 2);

  // Without the qualification right the admin cannot review.
  exec(std::string("DELETE FROM reference_validation_permissions"));
  // Revision 2 is current and the data is the accepted one, so only the deleted right can explain
  // this refusal.
  EXPECT_EQ(change("review", {{"id", id}, {"revision", 2}, {"extraction", edited}}),
            "Forbidden " + std::string(kQualificationMessage));

  // Cancelling still works here: it needs the administrator role but not the qualification right.
  change_ok("cancel", {{"id", id}});
  // The right is given back so that the last refusal comes from the cancelled status and not from
  // the missing permission.
  exec(std::string("INSERT INTO reference_validation_permissions VALUES('") + kAdmin + "','" + kAdmin + "','x')");
  EXPECT_EQ(change("review", {{"id", id}, {"revision", 2}, {"extraction", edited}}), validation(kNotEditableMessage));
}

// The parent is a published version, which review could not edit; repair leaves it in place and
// opens a new draft beside it.
TEST_F(Ns1Test, RepairMakesANewDraftFromAnyVersion) {
  as(kAdmin);
  const std::string parent = publish(default_rows());
  // The rows are sent qualified and one names a material, to show which of the two survives the
  // repair.
  json e = qualified(extraction(default_rows()));
  e["rows"][0]["identity"] = "kept";
  // A reason made only of white space counts as none.
  EXPECT_EQ(change("repair", {{"id", parent}, {"reason", " \n"}, {"extraction", e}}), validation(kReasonMessage));
  EXPECT_EQ(change("repair", {{"id", parent}, {"reason", "x"}, {"extraction", "?"}}), validation(kBadRepairMessage));
  EXPECT_EQ(change("repair", {{"id", "nope"}, {"reason", "x"}, {"extraction", e}}), kStorage);
  // The spaces around this reason are deliberate; the extractor text below shows what becomes of
  // them.
  const std::string id = change_ok("repair", {{"id", parent}, {"reason", " colonnes décalées "}, {"extraction", e}})["id"];
  const json payload = json::parse(text("SELECT payload FROM ns1_versions WHERE id='" + id + "'"));
  // The extractor sent, layout-3, is replaced by a trace of the parent and the reason. The reason
  // is kept untrimmed, hence the two spaces after the last semicolon and the one at the end.
  EXPECT_EQ(payload["extractor"], "manual-layout-1; parent=" + parent + ";  colonnes décalées ");
  // Qualification must be earned again on the new draft, but the identity is kept, where an import
  // would have cleared it.
  EXPECT_EQ(payload["rows"][0]["qualified"], false);
  EXPECT_EQ(payload["rows"][0]["identity"], "kept");
  // The new draft starts at revision 1 although its parent had been reviewed up to 2, and takes
  // the next extraction number, 2.
  EXPECT_EQ(text("SELECT status||'|'||revision||'|'||extraction_revision FROM ns1_versions WHERE id='" + id + "'"),
            "draft|1|2");
  // The repair data holds no source, policy or digest; one distinct value over both versions shows
  // that they are copied from the parent.
  EXPECT_EQ(count("SELECT count(DISTINCT source_snapshot||policy||source_sha) FROM ns1_versions"), 1);
  // The audit row points to the repaired parent, not to the draft that came out of it.
  EXPECT_EQ(text("SELECT entity_id FROM audit_events WHERE action='ns1_repair'"), parent);
}

// Cancel is lenient and answers ok whatever the id, while delete checks both that the version
// exists and that it is not published.
TEST_F(Ns1Test, CancelAndDelete) {
  as(kAdmin);
  const std::string published = publish(default_rows());
  const std::string token = "0d6b4b2a-1111-4222-8333-444455556666";
  const std::string draft = change_ok("import", import_data(extraction(default_rows()), token))["id"];

  EXPECT_EQ(change("cancel", {{"id", draft}}), "ok {}");
  EXPECT_EQ(change("cancel", {{"id", draft}}), "ok {}");  // again: still cancelled, recorded again
  EXPECT_EQ(audits("ns1_cancel"), 2);
  // An unknown id or a published version is answered as done, and nothing changes.
  EXPECT_EQ(change("cancel", {{"id", "nope"}}), "ok {}");
  EXPECT_EQ(change("cancel", {{"id", published}}), "ok {}");
  // Four calls, four audit rows: the repeated, the unknown and the published case are recorded
  // like the first.
  EXPECT_EQ(audits("ns1_cancel"), 4);
  // Ordering by rowid gives creation order, so the published version comes first and the draft
  // second.
  EXPECT_EQ(text("SELECT group_concat(status,',') FROM (SELECT status FROM ns1_versions ORDER BY rowid)"),
            "published,cancelled");

  EXPECT_EQ(change("delete", {{"id", published}}), validation(kPublishedDeleteMessage));
  EXPECT_EQ(change("delete", {{"id", "nope"}}), kStorage);
  EXPECT_EQ(change("delete", {{"id", draft}}), "ok {}");
  // Deleting the draft also removes its resume key; the published version was imported without
  // one.
  EXPECT_EQ(count("SELECT count(*) FROM ns1_import_tokens"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ns1_versions"), 1);
  // The key of a deleted version is free again.
  EXPECT_EQ(change("import", import_data(extraction(default_rows()), token)).find("resumed"), std::string::npos);

  as(kTech);
  // The administrator got ok for this very id above, so the role is what makes the difference.
  EXPECT_EQ(change("cancel", {{"id", published}}), "Forbidden " + std::string(kAdminRequiredMessage));
}

// Five rows go in, of which three are materials, one is reserved and one is excluded, and only the
// three become published rows.
TEST_F(Ns1Test, PublishWritesRowsAndMaterials) {
  as(kAdmin);
  std::vector<json> rows = default_rows();
  rows.push_back(row("k4", "R1", "reserved"));
  json excluded = row("k5", "X1", "excluded_incomplete");
  // The exclusion needs its reason: review asks for a note on an excluded row as it does on a
  // corrected one.
  excluded["review_note"] = "illisible";
  rows.push_back(excluded);
  const std::string id = change_ok("import", import_data(extraction(rows)))["id"];
  // The revision is right but an import leaves its rows unqualified, so publication stops there.
  EXPECT_EQ(change("publish", {{"id", id}, {"revision", 1}}), validation(protocol::ns1::kUnqualifiedMessage));
  change_ok("review", {{"id", id}, {"revision", 1}, {"extraction", qualified(extraction(rows))}});
  // After the review the draft stands at 2. A stale 1, a floating-point 2.0, a text and a null are
  // all refused alike.
  for (const json& revision : {json(1), json(2.0), json("2"), json(nullptr)})
    EXPECT_EQ(change("publish", {{"id", id}, {"revision", revision}}), validation(kNotPublishableMessage)) << revision;
  EXPECT_EQ(change("publish", {{"id", id}, {"revision", 2}}), ("ok " + json{{"id", id}}.dump()));
  // The identical call fails the second time, because the version is no longer a draft.
  EXPECT_EQ(change("publish", {{"id", id}, {"revision", 2}}), validation(kNotPublishableMessage));

  // Only the material rows, each a new material, with the search text of its thirteen cells.
  EXPECT_EQ(count("SELECT count(*) FROM ns1_rows"), 3);
  EXPECT_EQ(count("SELECT count(DISTINCT material_id) FROM ns1_rows"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM ns1_materials"), 3);
  // The search text is in lower case, without accents, with hyphens turned into spaces and empty
  // cells left out: "Éclisse isolée", "NS1-A1", "A1", "C-k1", "2", "0" give "eclisse isolee ns1 a1
  // a1 c k1 2 0".
  EXPECT_EQ(text("SELECT designation||'|'||ns1||'|'||marker||'|'||code||'|'||family||'|'||search_text FROM ns1_rows "
                 "WHERE source_key='k1'"),
            "Éclisse isolée|NS1-A1|A1|C-k1|Éclissage|eclisse isolee ns1 a1 a1 c k1 2 0");
  EXPECT_EQ(json::parse(text("SELECT payload FROM ns1_rows WHERE source_key='k1'"))["qualified"], true);
  // Publishing also makes the version the active one of its catalogue.
  EXPECT_EQ(text("SELECT active_version FROM ns1_catalogs"), id);
  EXPECT_EQ(text("SELECT entity_id FROM audit_events WHERE action='ns1_publish'"), id);
}

TEST_F(Ns1Test, PublishCoverageRefusals) {
  as(kAdmin);
  // Writes the payload straight into a fresh draft, so that publish meets content that import or
  // review might have refused. The revision stays at 1. The dump is placed inside a quoted SQL
  // text, so the payload must hold no plain apostrophe.
  auto attempt = [&](json e) {
    const std::string id = change_ok("import", import_data(extraction(default_rows())))["id"];
    exec("UPDATE ns1_versions SET payload='" + e.dump() + "' WHERE id='" + id + "'");
    return change("publish", {{"id", id}, {"revision", 1}});
  };
  // The extraction lists two boards. Expecting 1 contradicts the list and expecting 3 leaves one
  // missing, and the two cases have separate messages.
  json one = qualified(extraction(default_rows()));
  one["expected"] = 1;
  json three = qualified(extraction(default_rows()));
  three["expected"] = 3;
  json columns = qualified(extraction(default_rows()));
  // Changes the third value of board 2 from 13 to 12, which is answered like a missing board.
  columns["boards"][1][2] = 12;
  json incomplete = qualified(extraction(default_rows()));
  // The row keeps qualified set to true, but its kind alone is enough to block publication.
  incomplete["rows"][0]["kind"] = "incomplete";
  EXPECT_EQ(attempt(one), validation(protocol::ns1::kIncompleteReportMessage));
  EXPECT_EQ(attempt(three), validation(protocol::ns1::kMissingBoardsMessage));
  EXPECT_EQ(attempt(columns), validation(protocol::ns1::kMissingBoardsMessage));
  EXPECT_EQ(attempt(incomplete), validation(protocol::ns1::kUnqualifiedMessage));
  EXPECT_EQ(attempt(json{{"rows", 1}}), validation(kUnreadableStoredMessage));
  EXPECT_EQ(count("SELECT count(*) FROM ns1_rows"), 0);
  EXPECT_EQ(audits("ns1_publish"), 0);
}

// A second publication must say, row by row, whether a known marker continues its material or
// starts a new one.
TEST_F(Ns1Test, SecondPublicationMatchesMaterials) {
  as(kAdmin);
  const std::string first = publish(default_rows());
  const std::string a1_material = text("SELECT material_id FROM ns1_rows WHERE marker='A1'");
  // The identities travel in the review because import clears them. Each draft ends at revision 2,
  // which the publish calls below rely on.
  auto draft = [&](json e) {
    const std::string id = change_ok("import", import_data(extraction(default_rows())))["id"];
    change_ok("review", {{"id", id}, {"revision", 1}, {"extraction", e}});
    return id;
  };
  // The same markers without identity nor note: known markers.
  const std::string plain = draft(qualified(extraction(default_rows())));
  EXPECT_EQ(change("publish", {{"id", plain}, {"revision", 2}}), validation(kComparisonMessage));
  // The confirmation must be the boolean true; the number 1 counts as absent.
  EXPECT_EQ(change("publish", {{"id", plain}, {"revision", 2}, {"comparisonReviewed", 1}}), validation(kComparisonMessage));
  EXPECT_EQ(change("publish", {{"id", plain}, {"revision", 2}, {"comparisonReviewed", true}}), validation(kKnownMarkerMessage));

  // Two rows claiming one material, or an unknown material, are refused.
  json twice = qualified(extraction(default_rows()));
  // Rows A1 and A2 both claim the material of A1.
  twice["rows"][0]["identity"] = a1_material;
  twice["rows"][1]["identity"] = a1_material;
  const std::string ambiguous = draft(twice);
  EXPECT_EQ(change("publish", {{"id", ambiguous}, {"revision", 2}, {"comparisonReviewed", true}}), validation(kIdentityMessage));
  json unknown = qualified(extraction(default_rows()));
  unknown["rows"][0]["identity"] = "m-404";
  const std::string lost = draft(unknown);
  EXPECT_EQ(change("publish", {{"id", lost}, {"revision", 2}, {"comparisonReviewed", true}}), validation(kIdentityMessage));

  // Identities continue materials; a review note justifies a new one.
  json matched = qualified(extraction(default_rows()));
  // The three rows cover the accepted choices: A1 and 12B continue their materials, while A2
  // explains in its note why it gets a new one.
  matched["rows"][0]["identity"] = a1_material;
  matched["rows"][1]["review_note"] = "Nouvelle identité : matériel remplacé";
  matched["rows"][2]["identity"] = text("SELECT material_id FROM ns1_rows WHERE marker='12B'");
  const std::string second = draft(matched);
  EXPECT_EQ(change("publish", {{"id", second}, {"revision", 2}, {"comparisonReviewed", true}}),
            ("ok " + json{{"id", second}}.dump()));
  EXPECT_EQ(text("SELECT material_id FROM ns1_rows WHERE version_id='" + second + "' AND marker='A1'"), a1_material);
  // Three materials from the first publication plus the new one for A2 make 4.
  EXPECT_EQ(count("SELECT count(*) FROM ns1_materials"), 4);
  EXPECT_EQ(text("SELECT active_version FROM ns1_catalogs"), second);

  // Rollback: only to a published version.
  EXPECT_EQ(change("rollback", {{"id", first}}), "ok {}");
  EXPECT_EQ(text("SELECT active_version FROM ns1_catalogs"), first);
  // plain was refused publication and is still a draft, so it cannot become active. The cancelled
  // version below gets the same answer.
  EXPECT_EQ(change("rollback", {{"id", plain}}), validation(kUnknownPublicationMessage));
  change_ok("cancel", {{"id", lost}});
  EXPECT_EQ(change("rollback", {{"id", lost}}), validation(kUnknownPublicationMessage));
  EXPECT_EQ(audits("ns1_rollback"), 1);
  // Published rows and versions stay as they were written.
  EXPECT_FALSE(db->execute("UPDATE ns1_rows SET family='x'"));
  EXPECT_FALSE(db->execute("DELETE FROM ns1_versions WHERE id=?1", first));
}

}  // namespace
}  // namespace unit_commands_ns1_catalogue
}  // namespace qv::ns1_test
