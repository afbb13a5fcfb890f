// Signature authorship: forged and foreign signatures refused, mission-attested content and the lift
// follow-up accepted.

#include "protocol/cahier_vt/signatures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "book_fixture.hpp"

namespace unit_protocol_cahier_vt_signatures {
namespace {

using namespace qv::protocol::cahier_vt;
using qv::protocol::cahier_vt::testing::fixture_book;

// Record takes value, name, date and visa in that order, and the signer is set afterwards. Name
// and visa stay fixed, so two records made here differ only in value, signer and date, and a case
// can vary one of these alone.
Record pointed(std::string value, std::string signer, std::string date = "2024-03-05") {
  Record r{std::move(value), "DUPONT", std::move(date), "JDU"};
  r.signed_by = std::move(signer);
  return r;
}

// Date, name, function and visa are the same each time, so two lifts made here differ only in
// their signer.
Lift lift_by(std::string signer) {
  Lift l{"2024-03-05", "DURAND", "Responsable", "JDU", ""};
  l.signed_by = std::move(signer);
  return l;
}

// The stored u2 becomes agent-1's "C" that the lift of reserve 2 marked, and the change removes that lift:
// answers the new u2, for the case to set.
Record& reopen_reserve_2(CahierVt& next, CahierVt& stored) {
  // The stored record has to carry the mark 2, because the way back from "C" to "R2" is accepted
  // only when the reopened reserve is the one that marked it. The signer is agent-1, not the
  // actor, which makes this another's pointage.
  Record marked = pointed("C", "agent-1");
  marked.lifted_reserve = 2;
  stored.fiches[0].records["u2"] = marked;
  // reserves[1] holds reserve 2. Only next loses the lift, so the comparison of the two books
  // shows a reopening.
  next.reserves[1].lift.reset();
  // This is a reference into next's map, so it must not be used once u2 is erased. Until a case
  // assigns it, next still holds the fixture's own u2 and not the "C" that was stored.
  return next.fiches[0].records["u2"];
}

// The change receives both books and the context, because the outcome depends on what was stored
// and attested before, not on the new book alone. An empty code means that the change is accepted.
struct Case {
  std::string name;
  std::function<void(CahierVt& next, CahierVt& stored, MissionSignedItems& context)> change;
  std::optional<CahierRule> code;
  std::string actor = "mgr";
};

// The table tells two refusals apart. kSignatureForged answers new content whose signer is neither
// the actor nor backed by an attestation; kSignedByOther answers the actor changing or removing
// content stored under someone else.
TEST(CahierVtSignatures, Table) {
  // The stored book's pointage u2 cites R1 and is agent-1's; row-1 is agent-1's; reserve 2's lift is mgr's.
  const std::vector<Case> cases = {
      {"nothing changed", [](CahierVt&, CahierVt&, MissionSignedItems&) {}, std::nullopt},
      {"a pointage signed by the actor",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) { n.fiches[0].records["u3"] = pointed("C", "mgr"); }, std::nullopt},
      {"a pointage without signer",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) { n.fiches[0].records["u3"] = pointed("C", ""); },
       CahierRule::kSignatureForged},
      {"an agent's pointage attested, renumbered since",
       [](CahierVt& n, CahierVt&, MissionSignedItems& c) {
         // The attested form keeps "R" without its number, so "R3" attested and "R5" submitted
         // compare equal. Reserves can thus be renumbered between the attestation and the book
         // without voiding the agent's signature.
         attest_pointage(c, "f-unit", "u3", pointed("R3", "agent-1"));
         n.fiches[0].records["u3"] = pointed("R5", "agent-1");
       },
       std::nullopt},
      {"an agent's pointage attested with another date",
       [](CahierVt& n, CahierVt&, MissionSignedItems& c) {
         // Unlike the reserve number, the date belongs to the attested form, so one day of
         // difference leaves this record without a matching attestation.
         attest_pointage(c, "f-unit", "u3", pointed("R3", "agent-1"));
         n.fiches[0].records["u3"] = pointed("R3", "agent-1", "2024-03-06");
       },
       CahierRule::kSignatureForged},
      {"attested under another sheet",
       [](CahierVt& n, CahierVt&, MissionSignedItems& c) {
         // An attestation holds for one sheet: the same operation and record attested under f-rel
         // do not cover f-unit, which is the sheet of fiches[0].
         attest_pointage(c, "f-rel", "u3", pointed("R3", "agent-1"));
         n.fiches[0].records["u3"] = pointed("R3", "agent-1");
       },
       CahierRule::kSignatureForged},
      {"once stored, renumbering another's pointage",
       [](CahierVt& n, CahierVt& s, MissionSignedItems& c) {
         attest_pointage(c, "f-unit", "u3", pointed("R3", "agent-1"));
         // With the record already in the stored book, the attestation no longer helps: going from
         // "R3" to "R5" is now a change to another's pointage, although both have the same
         // attested form.
         s.fiches[0].records["u3"] = pointed("R3", "agent-1");
         n.fiches[0].records["u3"] = pointed("R5", "agent-1");
       },
       CahierRule::kSignedByOther},
      {"the lift follow-up of another's pointage",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         // The follow-up needs three things to agree: reserve 1 gets its lift in this very change,
         // the stored u2 cites R1, and the new "C" carries the mark 1. Only then may the actor
         // replace agent-1's pointage with one of his own.
         n.reserves[0].lift = lift_by("mgr");
         Record r = pointed("C", "mgr");
         r.lifted_reserve = 1;
         n.fiches[0].records["u2"] = r;
       },
       std::nullopt},
      {"the follow-up of a pointage that cited another reserve",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         // The stored value now cites reserve 9 while the lift and the mark name reserve 1, so the
         // lift gives no right over this pointage.
         s.fiches[0].records["u2"].value = "R9";
         n.reserves[0].lift = lift_by("mgr");
         Record r = pointed("C", "mgr");
         r.lifted_reserve = 1;
         n.fiches[0].records["u2"] = r;
       },
       CahierRule::kSignedByOther},
      {"the follow-up with another measure",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         n.reserves[0].lift = lift_by("mgr");
         Record r = pointed("C", "mgr");
         r.lifted_reserve = 1;
         // A follow-up may turn the citation into "C" but not bring in a measure that the stored
         // pointage did not have.
         r.measure = "12 V";
         n.fiches[0].records["u2"] = r;
       },
       CahierRule::kSignedByOther},
      {"removing another's pointage on a lift",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         // The lift of the cited reserve allows its pointage to be marked "C", not to be deleted.
         n.reserves[0].lift = lift_by("mgr");
         n.fiches[0].records.erase("u2");
       },
       CahierRule::kSignedByOther},
      {"removing another's pointage that sorts before one kept",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) { n.fiches[0].records.erase("u1"); }, CahierRule::kSignedByOther},
      {"the follow-up for a reserve lifted before",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         // Reserve 2 is already lifted in the stored book, so this change contains no new lift,
         // and the mark 2 alone does not open the follow-up.
         s.fiches[0].records["u2"].value = "R2";
         Record r = pointed("C", "mgr");
         r.lifted_reserve = 2;
         n.fiches[0].records["u2"] = r;
       },
       CahierRule::kSignedByOther},
      // Reserve 2 is lifted in the stored book; u2 becomes agent-1's "C" that the lift marked.
      {"reopening: another's C goes back to R2 under its stamp",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) { reopen_reserve_2(n, s) = pointed("R2", "agent-1"); },
       std::nullopt},
      {"reopening, the stamp changed on the way",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         // The value returns to "R2" as it should, but the date moves from 5 to 6 March. A
         // reopening has to give back agent-1's stamp unchanged.
         reopen_reserve_2(n, s) = pointed("R2", "agent-1", "2024-03-06");
       },
       CahierRule::kSignatureForged},
      {"reopening, the mark kept",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         // The assignment replaces the whole record and so clears the mark; it has to be set again
         // afterwards to test a reopened pointage that still claims a lift.
         Record& r = reopen_reserve_2(n, s);
         r = pointed("R2", "agent-1");
         r.lifted_reserve = 2;
       },
       CahierRule::kSignatureForged},
      {"back to R2 while reserve 2 stays lifted",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         reopen_reserve_2(n, s) = pointed("R2", "agent-1");
         // This puts back the lift that the helper has just removed, so it must come after the
         // call. Reserve 2 is then lifted in both books and nothing is reopened.
         n.reserves[1].lift = s.reserves[1].lift;
       },
       CahierRule::kSignatureForged},
      {"reopening reserve 2, a C marked by reserve 1 turned back",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         reopen_reserve_2(n, s) = pointed("R2", "agent-1");
         // These edits also follow the call, which writes the stored u2 with mark 2. Reserve 1 is
         // lifted in both books, so the only reopening is that of reserve 2, which does not match
         // the mark 1.
         s.fiches[0].records["u2"].lifted_reserve = 1;
         s.reserves[0].lift = lift_by("mgr");
         n.reserves[0].lift = lift_by("mgr");
       },
       CahierRule::kSignatureForged},
      {"reopening, another's C dropped instead",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         reopen_reserve_2(n, s);
         // Reopening allows the value to go back, not the pointage to vanish, as with the removal
         // on a lift above.
         n.fiches[0].records.erase("u2");
       },
       CahierRule::kSignedByOther},
      {"a row's label alone",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) { n.fiches[1].installations[0].label = "C1 bis"; }, std::nullopt},
      {"another's row re-signed, same cells",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         // A row's signature covers its cells: with the cells untouched, the actor may put his own
         // name and date on it.
         n.fiches[1].installations[0].signed_by = "mgr";
         n.fiches[1].installations[0].date = "2024-03-06";
       },
       std::nullopt},
      {"another's row re-signed, one cell C to NC",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         n.fiches[1].installations[0].signed_by = "mgr";
         n.fiches[1].installations[0].cells["op-a"] = "NC";
       },
       CahierRule::kSignedByOther},
      {"an unsigned row taken over with a cell changed and one added",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         // This row has no signer in the fixture, so nobody's content is overwritten and the actor
         // may both change and add cells.
         auto& row = n.fiches[1].installations[1];
         row.cells["op-a"] = "C";
         row.cells["op-c"] = "NC";
         row.signed_by = "mgr";
       },
       std::nullopt},
      {"the actor's own row with a cell changed and one added",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         // The fixture gives this row to agent-1, so the stored side must be handed to the actor
         // too; otherwise the edit would count as a change to another's row.
         s.fiches[1].installations[0].signed_by = "mgr";
         auto& row = n.fiches[1].installations[0];
         row.signed_by = "mgr";
         row.cells["op-a"] = "NC";
         row.cells["op-c"] = "C";
       },
       std::nullopt},
      {"another's row altered, still in the other's name",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) { n.fiches[1].installations[0].cells["op-a"] = "NC"; },
       CahierRule::kSignatureForged},
      {"another's row: a cell that cited the lifted reserve",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         s.fiches[1].installations[0].cells["op-a"] = "R1";
         n.reserves[0].lift = lift_by("mgr");
         auto& row = n.fiches[1].installations[0];
         row.cells["op-a"] = "C";
         // A row records its lifts per cell: lifted["op-a"] = 1 plays the part that lifted_reserve
         // has on a pointage, and the stored cell must cite that same reserve.
         row.lifted["op-a"] = 1;
         row.signed_by = "mgr";
       },
       std::nullopt},
      {"another's row: a cell that cited another reserve",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         // Lift and entry both name reserve 1 but the stored cell cites 9, so the exception for
         // lifted cells does not apply.
         s.fiches[1].installations[0].cells["op-a"] = "R9";
         n.reserves[0].lift = lift_by("mgr");
         auto& row = n.fiches[1].installations[0];
         row.cells["op-a"] = "C";
         row.lifted["op-a"] = 1;
         row.signed_by = "mgr";
       },
       CahierRule::kSignedByOther},
      {"the same without the lifted entry",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         // Everything matches here except the missing entry in lifted, which shows that the new
         // lift alone is not enough.
         s.fiches[1].installations[0].cells["op-a"] = "R1";
         n.reserves[0].lift = lift_by("mgr");
         n.fiches[1].installations[0].cells["op-a"] = "C";
         n.fiches[1].installations[0].signed_by = "mgr";
       },
       CahierRule::kSignedByOther},
      {"another's row: a cell added",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         // Adding a cell to a row signed by someone else is refused just like changing one, even
         // when the actor signs the result.
         n.fiches[1].installations[0].cells["op-c"] = "C";
         n.fiches[1].installations[0].signed_by = "mgr";
       },
       CahierRule::kSignedByOther},
      {"an attested row of an agent",
       [](CahierVt& n, CahierVt&, MissionSignedItems& c) {
         // The row is attested first and altered afterwards. Label and reserve number are left out
         // of the attested form, so renaming "C3" and turning "R2" into "R7" keep the attestation
         // valid.
         Installation row{"row-3", "C3", {{"op-a", "R2"}}, "DUPONT", "2024-03-05", "JDU", "agent-1"};
         attest_installation_row(c, "f-group", row);
         row.label = "C3 renommé";
         row.cells["op-a"] = "R7";
         n.fiches[1].installations.push_back(row);
       },
       std::nullopt},
      {"a new row without cells nor signer",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         // Without a cell or a signer the row claims no work, so there is no authorship to prove.
         n.fiches[1].installations.push_back(Installation{"row-3", "C3"});
       },
       std::nullopt},
      {"a new row with a cell and another signer",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         n.fiches[1].installations.push_back(Installation{"row-3", "C3", {{"op-a", "C"}}, "", "", "", "agent-2"});
       },
       CahierRule::kSignatureForged},
      {"a lift signed by the actor",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) { n.reserves[0].lift = lift_by("mgr"); }, std::nullopt},
      {"a lift signed by another",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) { n.reserves[0].lift = lift_by("agent-1"); },
       CahierRule::kSignatureForged},
      {"another's lift altered",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         // The fixture's lift is the actor's own, so the stored signer is replaced to make it
         // someone else's before next overwrites it.
         s.reserves[1].lift->signed_by = "agent-2";
         n.reserves[1].lift = lift_by("mgr");
       },
       CahierRule::kSignedByOther},
      {"an unsigned stored lift counts as another's",
       [](CahierVt& n, CahierVt& s, MissionSignedItems&) {
         s.reserves[1].lift->signed_by = "";
         n.reserves[1].lift = lift_by("mgr");
       },
       CahierRule::kSignedByOther},
      {"the actor's lift handed to another signer",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) { n.reserves[1].lift->signed_by = "agent-2"; },
       CahierRule::kSignatureForged},
      {"a lift removed, a sheet added and one removed",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         // The lift may go because the actor signed it. The copied sheet carries agent-9's name
         // without attestation and still passes: the record checks compare sheets present in both
         // books, not a sheet that is added or removed whole.
         n.reserves[1].lift.reset();
         n.fiches.erase(n.fiches.begin() + 2);
         Fiche extra = n.fiches[0];
         extra.id = "f-new";
         for (auto& [k, r] : extra.records) r.signed_by = "agent-9";
         n.fiches.push_back(extra);
       },
       std::nullopt},
      {"lift checked before the sheets",
       [](CahierVt& n, CahierVt&, MissionSignedItems&) {
         // Both changes are faulty. Erasing u2 alone would give kSignedByOther, so getting
         // kSignatureForged proves that the lifts are examined first.
         n.reserves[0].lift = lift_by("agent-2");
         n.fiches[0].records.erase("u2");
       },
       CahierRule::kSignatureForged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both books start out identical and fresh for each case, so any difference that the check
    // sees comes from the change.
    CahierVt next = fixture_book(), stored = fixture_book();
    MissionSignedItems context;
    c.change(next, stored, context);
    EXPECT_EQ(check_cahier_signatures(next, stored, c.actor, context), c.code);
  }
}

TEST(CahierVtSignatures, AttestationForms) {
  // The spaces and the lower-case r show that the citation is normalised before its number is
  // dropped: " r12 " becomes "R".
  Record r = pointed(" r12 ", "agent-1");
  EXPECT_EQ(pointage_attestation_form(r),
            R"({"value":"R","name":"DUPONT","date":"2024-03-05","visa":"JDU","signedBy":"agent-1"})");
  // The row has no signer, so the form has no signedBy key at all. The label stays as an empty
  // string, and only the citing cell is reduced: "R3" becomes "R" while "NC" is kept.
  Installation row{"row-1", "C1", {{"a", "R3"}, {"b", "NC"}}, "N", "D", "V"};
  EXPECT_EQ(row_attestation_form(row),
            R"({"id":"row-1","label":"","cells":{"a":"R","b":"NC"},"name":"N","date":"D","visa":"V"})");
  // With an empty context nothing is attested, whatever the sheet or the row.
  MissionSignedItems empty;
  EXPECT_FALSE(is_attested_row(empty, "f", row));
  EXPECT_FALSE(is_attested_pointage(empty, "f", "a", r));
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_signatures
