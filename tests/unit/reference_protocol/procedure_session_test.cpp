/*
 * Checks the JSON text that a procedure session is written to, key by key. A session built from a
 * parsed fixture is written twice, first with its optional parts empty and then with them filled.
 * The expected strings splice in the raw fixture text, so the document must come back byte for
 * byte after parsing and writing. The filled text is then read again and compared with the session
 * it came from. A second test covers the separate conversion of evidence and amendments to JSON
 * values, where the keys come out sorted.
 */
#include <gtest/gtest.h>

#include <string>

#include "procedure_test_support.hpp"
#include "reference_protocol/procedure/session.hpp"

namespace unit_reference_protocol_procedure_session {
namespace {

using namespace qv::reference_protocol::procedure;

// Amendments, results, evidence, reviewer and review time stay at their defaults, because the
// first expectation below depends on them being empty.
ProcedureSession session_with_fixture() {
  ProcedureSession s;
  s.document = *procedure_document_from_json(procedure_test::fixture("every_block_kind.json"));
  s.state = "draft";
  s.equipment = "CdV 12";
  s.location = "Gare de Lille — voie 2";
  s.created_at = "2024-05-02T08:00:00Z";
  s.updated_at = "2024-05-02T09:30:00Z";
  s.creator = "u-1";
  return s;
}

TEST(ProcedureSessionWriter, MembersInTheirOrderWithTheDocumentWrittenWhole) {
  ProcedureSession s = session_with_fixture();
  const std::string document = procedure_test::fixture("every_block_kind.json");
  // Empty parts are not all treated alike: the amendments key is left out altogether, while
  // results and evidence print as {} and [], and the reviewer fields as null.
  EXPECT_EQ(procedure_session_to_json(s),
            R"({"document":)" + document +
                R"(,"state":"draft","equipment":"CdV 12","location":"Gare de Lille — voie 2",)"
                R"("createdAt":"2024-05-02T08:00:00Z","updatedAt":"2024-05-02T09:30:00Z","creator":"u-1",)"
                R"("results":{},"evidence":[],"reviewer":null,"reviewedAt":null})");

  s.state = "closed";
  s.amendments.push_back({"am-1", "2024-05-03T10:00:00Z", "u-1", "Erreur de saisie", "Valeur \"1,5\" corrigée"});
  // The expected text has step10 ahead of step2, so result keys do not follow numeric order. An
  // unset optional prints as null, whereas an empty observation stays "".
  s.results["step10"] = {"done", "1,52", "V", "", std::nullopt};
  s.results["step2"] = {"done", std::nullopt, std::nullopt, "RAS", "Oui"};
  s.evidence.push_back({"ev-1", "b-evidence", "photo.png", "image/png", "abc", "iVBORw0KGgo="});
  s.reviewer = "u-2";
  s.reviewed_at = "2024-05-03T11:00:00Z";
  // The leading bracket shows that this overload appends to the string and keeps what it held. It
  // must be cut off again with substr(1) before the text is parsed.
  std::string out = "[";
  procedure_session_to_json(out, s);
  EXPECT_EQ(out,
            R"([{"amendments":[{"id":"am-1","at":"2024-05-03T10:00:00Z","author":"u-1","reason":"Erreur de saisie",)"
            R"("text":"Valeur \"1,5\" corrigée"}],"document":)" +
                document +
                R"(,"state":"closed","equipment":"CdV 12","location":"Gare de Lille — voie 2",)"
                R"("createdAt":"2024-05-02T08:00:00Z","updatedAt":"2024-05-02T09:30:00Z","creator":"u-1",)"
                R"("results":{"step10":{"status":"done","value":"1,52","unit":"V","observation":"","branch":null},)"
                R"("step2":{"status":"done","value":null,"unit":null,"observation":"RAS","branch":"Oui"}},)"
                R"("evidence":[{"id":"ev-1","blockId":"b-evidence","name":"photo.png","mime":"image/png",)"
                R"("sha256":"abc","data":"iVBORw0KGgo="}],"reviewer":"u-2","reviewedAt":"2024-05-03T11:00:00Z"})");

  // What the writer wrote reads back to the same session.
  auto back = qv::json::from_json<ProcedureSession>(out.substr(1));
  // A fatal check, since the next line dereferences the result.
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, s);
}

// These values print with sorted keys, so blockId precedes id here, while the session writer above
// puts id first for the same record.
TEST(ProcedureSessionWriter, ValuesOfEvidenceAndAmendmentsPrintInByteOrder) {
  Evidence e{"ev-1", "b1", "photo.png", "image/png", "abc", ""};
  EXPECT_EQ(qv::json::to_text(evidence_to_value(e)),
            R"({"blockId":"b1","data":"","id":"ev-1","mime":"image/png","name":"photo.png","sha256":"abc"})");
  Amendment a{"am-1", "2024-05-03T10:00:00Z", "u-1", "r", "t"};
  EXPECT_EQ(qv::json::to_text(amendment_to_value(a)),
            R"({"at":"2024-05-03T10:00:00Z","author":"u-1","id":"am-1","reason":"r","text":"t"})");
}

}  // namespace

}  // namespace unit_reference_protocol_procedure_session
