// The change authorisation: creation, identity, trash and restore, the transition table, the closed-book
// rule and the agent scope, each row answering its code; then the label and the lift resolution.

#include "protocol/cahier_vt/authorization.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "book_fixture.hpp"
#include "protocol/cahier_vt/validation.hpp"

namespace unit_protocol_cahier_vt_authorization {
namespace {

using namespace qv::protocol::cahier_vt;
using qv::protocol::cahier_vt::testing::fixture_book;
using std::chrono::system_clock;
using Role = ProjectRole;

// 2024-03-10T00:00:00Z
const system_clock::time_point kTrashed = system_clock::time_point(std::chrono::seconds(1'710'028'800));
// The same instant as kTrashed, as book text. The two must move together, because the restore rows
// measure the age of the trash from this text to a `now` computed from kTrashed.
constexpr const char* kTrashedText = "2024-03-10T00:00:00+00:00";

// The fixture with every completeness gap filled.
CahierVt complete_book() {
  // Closing refuses the bare fixture with kIncomplete and accepts this book, so the edits below
  // are what separates the two rows "execution to closed, incomplete" and "execution to closed,
  // complete".
  CahierVt b = fixture_book();
  b.header.responsible.date = "2024-03-04";
  b.fiches[0].records["u2"].date = "2024-03-02";
  b.fiches[1].installations[1].name = "MARTIN";
  b.fiches[1].installations[1].date = "2024-03-02";
  // One material entry is kept or created, and it needs an id of its own. The agreement test later
  // copies this entry as the model for a second one, "m2".
  b.fiches[2].material.resize(1);
  b.fiches[2].material[0].id = "m1";
  // Removed last, so the sheet indexes 0 to 2 used above and throughout the tests keep their
  // meaning. A fixture with fewer than four sheets would break the tests that index sheet 2 of
  // this book.
  b.fiches.pop_back();
  return b;
}

// A book that may be created: in preparation, with no reserve and no sheet. The rest of the
// fixture stays. The creation test spoils one property at a time, so a refusal there points to
// that property alone.
CahierVt blank_book(std::string creator) {
  CahierVt b = fixture_book();
  b.state = "preparation";
  b.creator = std::move(creator);
  b.reserves.clear();
  b.fiches.clear();
  return b;
}

// The signer is a parameter because the account making the change matters: a new lift signed "mgr"
// passes when "mgr" acts, and one signed by another account answers kSignatureForged.
Lift lift_by(std::string signer) {
  Lift l{"2024-03-12", "DURAND", "Responsable", "JDU", ""};
  l.signed_by = std::move(signer);
  return l;
}

// The lift of reserve 1 re-signs row 1 of the group sheet, its cell op-b turned to `value`.
std::function<void(CahierVt&)> resign_row_1(std::string value) {
  // Captured by copy: the returned function is stored in the case table and runs long after the
  // parameter is gone.
  return [value](CahierVt& b) {
    Installation& row = b.fiches[1].installations[0];
    row.cells["op-b"] = value;
    // Binds the cell to reserve 1. This binding alone does not open a closed row: the re-signing
    // is accepted only where the stored cell cited "R1", and refused as kClosed where it did not.
    row.lifted["op-b"] = 1;
    row.name = "DURAND";
    row.date = "2024-03-12";
    row.visa = "JDU";
    // Must be the account that acts in the rows using this helper, "mgr", since the signature is
    // new in the changed book.
    row.signed_by = "mgr";
    row.signed_name = "Jean DURAND";
    row.signed_at = "2024-03-12T09:00:00Z";
  };
}

// One row of the table. `before` shapes the stored book, then the new book is copied from it and
// `change` is applied to the copy, so whatever `before` does appears on both sides and is not
// itself a change.
struct Case {
  std::string name;
  std::function<void(CahierVt& stored)> before;  // the stored book
  std::function<void(CahierVt& next)> change;    // the new book, from the stored one
  std::string actor;
  Role role;
  // Empty when the change is accepted, otherwise the one code that must be answered, even where
  // the change breaks several rules.
  std::optional<CahierRule> code;
  // Placed last with a default so that rows can leave it out. One hour after kTrashed lies well
  // within the restore period; only rows about that period give their own instant.
  system_clock::time_point now = kTrashed + std::chrono::hours(1);
};

void none(CahierVt&) {}
auto state(std::string s) {
  return [s](CahierVt& b) { b.state = s; };
}
// Takes the text as it is, readable or not: "hier" gives a stored trash date that cannot be read,
// and restoring that book answers kInvalid.
auto trashed(std::string at = kTrashedText) {
  return [at](CahierVt& b) { b.trashed_at = at; };
}
// Runs `a` before `b`, and the order counts. In then(closed_complete, state("archived")) the first
// step replaces the whole book, so the reverse order would lose the archived state.
auto then(std::function<void(CahierVt&)> a, std::function<void(CahierVt&)> b) {
  return [a, b](CahierVt& x) {
    a(x);
    b(x);
  };
}
// Saving a book also moves its update time, so trash, restore and a lift in a closed book must
// tolerate it. The same edit alone on a book that stays in the trash is refused with kTrashed.
void touch(CahierVt& b) { b.updated_at = "2024-03-20T08:00:00Z"; }
void restore(CahierVt& b) {
  // Clearing the date is what makes the change a restore. With the date still there, the book
  // counts as being in the trash.
  b.trashed_at.reset();
  touch(b);
}
// Lifts reserve 1 and turns the pointage that cited it into "C", signed by the manager.
void lift_reserve_1(CahierVt& b) {
  // Reserve 1 is reached by position, as the first entry of the list, and its pointage as "u2" on
  // the first sheet.
  b.reserves[0].lift = lift_by("mgr");
  Record& r = b.fiches[0].records["u2"];
  // The right side is built in full before it is assigned, so r.measure is still the old measure
  // when read. It has to be carried over: a closed book refuses the same lift when the measure
  // becomes "12 V". The final 1 binds the pointage to reserve 1.
  r = Record{"C", "DURAND", "2024-03-12", "JDU", r.measure, "mgr", "Jean DURAND", "2024-03-12T09:00:00Z", 1};
  touch(b);
}

// The expected codes also fix which rule speaks first. Setting createdAt to "x" breaks both
// validity and identity and must answer kInvalid; changing one digit leaves a readable date and
// answers kIdentityImmutable.
TEST(CahierVtAuthorization, TransitionTrashRestoreClosedAndAgentRows) {
  using namespace std::chrono_literals;
  // Replaces the whole stored book, so it has to come first inside then(). The complete book is
  // used so that a refusal in these rows comes from the closed state and not from a gap.
  const auto closed_complete = [](CahierVt& s) {
    s = complete_book();
    s.state = "closed";
  };
  // Appends a sheet owned by agent-1 as the last one, which the rows using it reach with back()
  // and pop_back(). It is the counterpart of sheet 1, which agent-1 also owns but which has
  // content: the agent may rename or remove the first and not the second.
  const auto with_own_empty_sheet = [](CahierVt& s) {
    Fiche own = s.fiches[2];
    own.id = "f-own";
    own.created_by = "agent-1";
    s.fiches.push_back(own);
  };
  // The restore period is 30 days, 2,592,000 s, with the end excluded. A book trashed at 0.5 s and
  // restored at 2,592,000.4 s has an age of 2,591,999.9 s and passes; dropping the fraction of the
  // trash date would give 2,592,000.4 s and a refusal. Exactly 2,592,000 s is expired. A trash
  // date one hour ahead of `now` gives a negative age and still restores.
  const std::vector<Case> cases = {
      // Identity.
      {"createdAt changed by one character", none, [](CahierVt& b) { b.created_at[3] = '5'; }, "mgr", Role::kVtManager,
       CahierRule::kIdentityImmutable},
      {"previousEdition set", none, [](CahierVt& b) { b.previous_edition = "cahier-0"; }, "mgr",
       Role::kOrganisationManager, CahierRule::kIdentityImmutable},
      {"an invalid book before anything", none, [](CahierVt& b) { b.created_at = "x"; }, "agent-1", Role::kAgent,
       CahierRule::kInvalid},
      // Trash.
      {"trash by the creator as VT manager", none, then(trashed(), touch), "mgr", Role::kVtManager, std::nullopt},
      {"trash by the creator as agent", none, trashed(), "mgr", Role::kAgent, CahierRule::kCreatorRequired},
      {"trash by another VT manager", none, trashed(), "mgr-2", Role::kVtManager, CahierRule::kCreatorRequired},
      {"trash by an organisation manager", none, trashed(), "boss", Role::kOrganisationManager, std::nullopt},
      {"trash of a closed book", closed_complete, trashed(), "mgr", Role::kVtManager, CahierRule::kClosedNotDeletable},
      {"trash of an archived book", then(closed_complete, state("archived")), trashed(), "mgr",
       Role::kOrganisationManager, CahierRule::kClosedNotDeletable},
      {"trash that edits a sheet", none, then(trashed(), [](CahierVt& b) { b.fiches[0].observations = "x"; }), "mgr",
       Role::kVtManager, CahierRule::kTrashOnly},
      {"trash that changes the state", none, then(trashed(), state("preparation")), "mgr", Role::kVtManager,
       CahierRule::kTrashOnly},
      // In the trash.
      {"in the trash, updatedAt changed", trashed(), touch, "mgr", Role::kOrganisationManager, CahierRule::kTrashed},
      {"in the trash, unchanged", trashed(), none, "mgr", Role::kVtManager, std::nullopt},
      // Restore.
      {"restore after 2,591,999.9 s", trashed("2024-03-10T00:00:00.5+00:00"), restore, "mgr", Role::kVtManager,
       std::nullopt, kTrashed + 2'592'000'400ms},
      {"restore at 2,592,000 s", trashed(), restore, "mgr", Role::kVtManager, CahierRule::kTrashExpired,
       kTrashed + 2'592'000s},
      {"restore of a book trashed in the future", trashed("2024-03-10T01:00:00+00:00"), restore, "mgr",
       Role::kVtManager, std::nullopt, kTrashed},
      {"restore, trash date unreadable", trashed("hier"), restore, "mgr", Role::kVtManager, CahierRule::kInvalid},
      {"restore that changes the title", trashed(), then(restore, [](CahierVt& b) { b.header.title = "Autre"; }), "mgr",
       Role::kVtManager, CahierRule::kRestoreOnly},
      {"restore by an agent", trashed(), restore, "mgr", Role::kAgent, CahierRule::kCreatorRequired},
      {"restore by an organisation manager", trashed(), restore, "boss", Role::kOrganisationManager, std::nullopt},
      // Responsible.
      {"responsible set by an agent", none, [](CahierVt& b) { b.responsible = "agent-1"; }, "agent-1", Role::kAgent,
       CahierRule::kCreatorRequired},
      {"responsible set by another VT manager", none, [](CahierVt& b) { b.responsible = "mgr-2"; }, "mgr-2",
       Role::kVtManager, CahierRule::kCreatorRequired},
      {"responsible set by an organisation manager", none, [](CahierVt& b) { b.responsible = "mgr-2"; }, "boss",
       Role::kOrganisationManager, std::nullopt},
      // The transition table.
      {"preparation to execution", state("preparation"), state("execution"), "mgr", Role::kVtManager, std::nullopt},
      {"preparation to closed", state("preparation"), state("closed"), "mgr", Role::kVtManager,
       CahierRule::kInvalidTransition},
      {"preparation to archived", state("preparation"), state("archived"), "mgr", Role::kOrganisationManager,
       CahierRule::kInvalidTransition},
      {"preparation to execution by an agent", state("preparation"), state("execution"), "agent-1", Role::kAgent,
       CahierRule::kManagerRequired},
      {"execution to preparation", none, state("preparation"), "mgr", Role::kVtManager, std::nullopt},
      {"execution to closed, incomplete", none, state("closed"), "mgr", Role::kVtManager, CahierRule::kIncomplete},
      {"execution to closed, complete", [](CahierVt& s) { s = complete_book(); }, state("closed"), "mgr",
       Role::kVtManager, std::nullopt},
      {"execution to closed by an agent", [](CahierVt& s) { s = complete_book(); }, state("closed"), "agent-1",
       Role::kAgent, CahierRule::kManagerRequired},
      {"execution to archived", [](CahierVt& s) { s = complete_book(); }, state("archived"), "mgr", Role::kVtManager,
       CahierRule::kInvalidTransition},
      {"closed to execution by an organisation manager", closed_complete, state("execution"), "boss",
       Role::kOrganisationManager, CahierRule::kClosed},
      {"closed to preparation by an agent", closed_complete, state("preparation"), "agent-1", Role::kAgent,
       CahierRule::kClosed},
      {"closed to archived by an agent", closed_complete, state("archived"), "agent-1", Role::kAgent,
       CahierRule::kManagerRequired},
      {"closed to archived by a VT manager", closed_complete, state("archived"), "mgr", Role::kVtManager, std::nullopt},
      {"archived to closed by a VT manager", then(closed_complete, state("archived")), state("closed"), "mgr",
       Role::kVtManager, std::nullopt},
      {"a stored state of another word, kept", state("draft"), state("draft"), "mgr", Role::kVtManager, CahierRule::kInvalid},
      // The closed book.
      {"closed: a reserve lifted and its pointage resolved", closed_complete, lift_reserve_1, "mgr", Role::kVtManager,
       std::nullopt},
      {"closed: the lift and a reserve observation", closed_complete,
       then(lift_reserve_1, [](CahierVt& b) { b.reserves[1].observations = "x"; }), "mgr", Role::kVtManager,
       CahierRule::kClosed},
      {"closed: the lift and reserve 2 unlifted", closed_complete,
       then(lift_reserve_1, [](CahierVt& b) { b.reserves[1].lift.reset(); }), "mgr", Role::kVtManager, CahierRule::kClosed},
      // A lifted reserve's pointage is compared by its neutral form: a bare "C" is that form, a pointage of
      // another reserve's lift is not touched by this one.
      {"closed: the lift also resolves a bare C pointage",
       then(closed_complete, [](CahierVt& s) { s.fiches[0].records["u1"] = Record{"C", "", "", ""}; }),
       then(lift_reserve_1,
            [](CahierVt& b) {
              // The stored u1 is "C" with no signer and no binding, the new one is signed and
              // bound to reserve 1. Both reduce to the same neutral form once reserve 1 is lifted,
              // so the closed book accepts the added signature.
              b.fiches[0].records["u1"] =
                  Record{"C", "DURAND", "2024-03-12", "JDU", "", "mgr", "Jean DURAND", "2024-03-12T09:00:00Z", 1};
            }),
       "mgr", Role::kVtManager, std::nullopt},
      {"closed: reserve 1 lifted, its pointage turned NC and bound to reserve 2", closed_complete,
       [](CahierVt& b) {
         // The lift itself is valid here. The refusal comes from u2, which cited reserve 1 but now
         // reads "NC" and is bound to reserve 2, a reserve this change does not lift, so it is
         // compared as it stands.
         b.reserves[0].lift = lift_by("mgr");
         b.fiches[0].records["u2"].value = "NC";
         b.fiches[0].records["u2"].lifted_reserve = 2;
         touch(b);
       },
       "mgr", Role::kVtManager, CahierRule::kClosed},
      {"closed: a row lifted earlier by reserve 2 keeps its signer through reserve 1's lift",
       then(closed_complete, [](CahierVt& s) { s.fiches[1].installations[0].lifted["op-a"] = 2; }),
       then(lift_reserve_1, [](CahierVt& b) { b.fiches[1].installations[0].name = "AUTRE"; }), "mgr",
       Role::kVtManager, CahierRule::kClosed},
      // A row whose cell cited the lifted reserve is re-signed by the lift: its cell, name, date, visa and signer
      // are the lift's, and nothing else of the row changes.
      {"closed: the lift re-signs a row that cited it",
       then(closed_complete, [](CahierVt& s) { s.fiches[1].installations[0].cells["op-b"] = "R1"; }),
       then(lift_reserve_1, resign_row_1("C")), "mgr", Role::kVtManager, std::nullopt},
      {"closed: the lift re-signs a row that cited it, with another label",
       then(closed_complete, [](CahierVt& s) { s.fiches[1].installations[0].cells["op-b"] = "R1"; }),
       then(lift_reserve_1, then(resign_row_1("C"), [](CahierVt& b) { b.fiches[1].installations[0].label = "C9"; })),
       "mgr", Role::kVtManager, CahierRule::kClosed},
      {"closed: the lift re-signs a row that did not cite it", closed_complete, then(lift_reserve_1, resign_row_1("C")),
       "mgr", Role::kVtManager, CahierRule::kClosed},
      {"closed: the lift and another pointage changed, signed", closed_complete,
       then(lift_reserve_1,
            [](CahierVt& b) {
              b.fiches[0].records["u1"] =
                  Record{"NC", "DURAND", "2024-03-12", "JDU", "", "mgr", "Jean DURAND", "2024-03-12T09:00:00Z"};
            }),
       "mgr", Role::kVtManager, CahierRule::kClosed},
      {"closed: the lift and its pointage's measure changed", closed_complete,
       then(lift_reserve_1, [](CahierVt& b) { b.fiches[0].records["u2"].measure = "12 V"; }), "mgr",
       Role::kVtManager, CahierRule::kClosed},
      {"closed: a pointage changed without a lift", closed_complete,
       [](CahierVt& b) { b.fiches[0].records["u1"].value = "NC"; }, "mgr", Role::kOrganisationManager, CahierRule::kClosed},
      {"closed: a sheet's centre", closed_complete, [](CahierVt& b) { b.fiches[0].centre = "Centre Nord"; }, "mgr",
       Role::kOrganisationManager, CahierRule::kClosed},
      {"closed: a sheet's approval", closed_complete,
       [](CahierVt& b) { b.fiches[0].approval = Signatory{"D", "R", "", ""}; }, "mgr", Role::kOrganisationManager,
       CahierRule::kClosed},
      {"closed: a sheet's planned date", closed_complete, [](CahierVt& b) { b.fiches[0].planned_date = "2024-03-09"; },
       "mgr", Role::kOrganisationManager, CahierRule::kClosed},
      {"closed: the cover page", closed_complete, [](CahierVt& b) { b.header.title = "Autre"; }, "mgr",
       Role::kOrganisationManager, CahierRule::kClosed},
      {"closed: a photo added", closed_complete,
       [](CahierVt& b) {
         // Photos are left out of the closed-book comparison, so one can be added without a lift.
         // A reserve's observations are not left out: the row that edits them answers kClosed.
         b.reserves[0].photos.push_back(PhotoRef{"p1", "photo.jpg"});
       },
       "mgr", Role::kVtManager, std::nullopt},
      {"closed: the lift signed in another's name", closed_complete,
       [](CahierVt& b) {
         // Starts from the change accepted above and alters only the signer, so the code shows
         // that a permitted lift in a closed book still goes through the signature check.
         lift_reserve_1(b);
         b.reserves[0].lift->signed_by = "agent-1";
       },
       "mgr", Role::kVtManager, CahierRule::kSignatureForged},
      // The agent in a book whose state stays.
      {"agent: fills a pointage of another's sheet", none,
       [](CahierVt& b) { b.fiches[0].records["u1"] = Record{"NC", "DUPONT", "2024-03-05", "AD", "", "agent-1"}; },
       "agent-1", Role::kAgent, std::nullopt},
      {"agent: adds a sheet created by someone else", none,
       [](CahierVt& b) {
         // The copy keeps the creator of the sheet it was made from. The added sheet therefore
         // claims an author other than the actor, which counts as a forged signature and not as a
         // missing manager right.
         b.fiches.push_back(b.fiches[2]);
         b.fiches.back().id = "f-new";
       },
       "agent-1", Role::kAgent, CahierRule::kSignatureForged},
      {"agent: adds a sheet of his own", none,
       [](CahierVt& b) {
         b.fiches.push_back(b.fiches[2]);
         b.fiches.back().id = "f-new";
         // The only difference from the refused row above: the new sheet names the acting agent as
         // its creator.
         b.fiches.back().created_by = "agent-1";
       },
       "agent-1", Role::kAgent, std::nullopt},
      {"agent: removes a reserve", none,
       [](CahierVt& b) {
         // The pointage u2 cited this reserve, so it is changed along with it and no citation of a
         // removed reserve stays behind. The answer is then about the agent's rights.
         b.reserves.erase(b.reserves.begin());
         b.fiches[0].records["u2"].value = "C";
       },
       "agent-1", Role::kAgent, CahierRule::kManagerRequired},
      {"agent: renumbers a reserve", none,
       [](CahierVt& b) {
         // The number and its citation move together, "R1" becoming "R3", so the renumbering stays
         // consistent and only the agent's lack of the right is tested.
         b.reserves[0].number = 3;
         b.fiches[0].records["u2"].value = "R3";
       },
       "agent-1", Role::kAgent, CahierRule::kManagerRequired},
      {"agent: adds a reserve", none,
       [](CahierVt& b) {
         // Agents may add reserves but neither remove nor renumber them, as the two rows above
         // show.
         b.reserves.push_back(Reserve{"res-3", 3, "Boîtier ouvert", ""});
       },
       "agent-1", Role::kAgent, std::nullopt},
      {"agent: removes a lift", none, [](CahierVt& b) { b.reserves[1].lift.reset(); }, "agent-1", Role::kAgent,
       CahierRule::kManagerRequired},
      {"VT manager: removes a lift another account signed",
       [](CahierVt& s) { s.reserves[1].lift->signed_by = "agent-2"; }, [](CahierVt& b) { b.reserves[1].lift.reset(); },
       "mgr", Role::kVtManager, std::nullopt},
      {"agent: changes the cover title", none, [](CahierVt& b) { b.header.title = "Autre"; }, "agent-1", Role::kAgent,
       CahierRule::kManagerRequired},
      {"agent: changes another's sheet identification", none,
       [](CahierVt& b) { b.fiches[0].identification = "Poste B"; }, "agent-1", Role::kAgent, CahierRule::kManagerRequired},
      // Each field of another's sheet frame is the manager's, one by one.
      {"agent: changes another's sheet centre", none, [](CahierVt& b) { b.fiches[0].centre = "Centre Nord"; },
       "agent-1", Role::kAgent, CahierRule::kManagerRequired},
      {"agent: changes another's sheet approval", none,
       [](CahierVt& b) { b.fiches[0].approval = Signatory{"D", "R", "", ""}; }, "agent-1", Role::kAgent,
       CahierRule::kManagerRequired},
      {"agent: changes another's sheet planned date", none,
       [](CahierVt& b) { b.fiches[0].planned_date = "2024-03-09"; }, "agent-1", Role::kAgent, CahierRule::kManagerRequired},
      {"agent: changes another's sheet template title", none,
       [](CahierVt& b) { b.fiches[0].template_title = "Autre"; }, "agent-1", Role::kAgent, CahierRule::kManagerRequired},
      {"agent: removes his own sheet without content", with_own_empty_sheet, [](CahierVt& b) { b.fiches.pop_back(); },
       "agent-1", Role::kAgent, std::nullopt},
      {"agent: renames his own sheet without content", with_own_empty_sheet,
       [](CahierVt& b) { b.fiches.back().identification = "Relais 2"; }, "agent-1", Role::kAgent, std::nullopt},
      {"agent: removes his own sheet with content", none, [](CahierVt& b) { b.fiches.erase(b.fiches.begin() + 1); },
       "agent-1", Role::kAgent, CahierRule::kManagerRequired},
      {"agent: renames his own sheet with content", none, [](CahierVt& b) { b.fiches[1].identification = "Signaux D"; },
       "agent-1", Role::kAgent, CahierRule::kManagerRequired},
      {"agent: fills his own sheet with content", none,
       [](CahierVt& b) {
         b.fiches[1].installations[1].name = "DUPONT";
         // Signing is what makes the fill acceptable: the next row sets the same name without a
         // signer and answers kSignatureForged.
         b.fiches[1].installations[1].signed_by = "agent-1";
       },
       "agent-1", Role::kAgent, std::nullopt},
      {"agent: fills a row without signing it", none, [](CahierVt& b) { b.fiches[1].installations[1].name = "DUPONT"; },
       "agent-1", Role::kAgent, CahierRule::kSignatureForged},
      {"agent: changes the signatures", none, [](CahierVt& b) { b.signatures["AD"] = "data:image/png;base64,"; },
       "agent-1", Role::kAgent, std::nullopt},
      {"manager: changes the cover title", none, [](CahierVt& b) { b.header.title = "Autre"; }, "mgr", Role::kVtManager,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a new fixture, so no edit carries over to the next one.
    CahierVt stored = fixture_book();
    c.before(stored);
    // Copied after `before` has run. Copying earlier would make the preparation of the stored book
    // look like part of the change.
    CahierVt next = stored;
    c.change(next);
    // On a mismatch the validation message of the new book is printed too, which tells an
    // unexpected kInvalid apart from a wrong rule.
    EXPECT_EQ(check_cahier_change(next, &stored, c.actor, c.role, c.now), c.code)
        << validate_cahier_vt(next).value_or("");
  }
}

// A creation is a change with no stored book, passed as nullptr. The actor is "mgr" in each row,
// so only the book and the role vary.
TEST(CahierVtAuthorization, Creation) {
  const auto now = kTrashed;
  struct Row {
    std::string name;
    CahierVt book;
    Role role;
    std::optional<CahierRule> code;
  };
  CahierVt in_execution = blank_book("mgr");
  in_execution.state = "execution";
  CahierVt with_reserve = blank_book("mgr");
  with_reserve.reserves.push_back(Reserve{"res-1", 1, "Câble", ""});
  CahierVt invalid = blank_book("mgr");
  // Makes the book invalid. Paired with the agent role below, it shows that validity is answered
  // before the role: kInvalid here, kProjectManagerRequired for an agent with a valid blank book.
  invalid.kind = "VT";
  CahierVt trashed_book = blank_book("mgr");
  // A book cannot be created already in the trash, even with a readable date.
  trashed_book.trashed_at = kTrashedText;
  const std::vector<Row> rows = {
      {"invalid, even for an agent", invalid, Role::kAgent, CahierRule::kInvalid},
      {"by an agent", blank_book("mgr"), Role::kAgent, CahierRule::kProjectManagerRequired},
      {"in execution", in_execution, Role::kVtManager, CahierRule::kInvalidCreation},
      {"with a reserve", with_reserve, Role::kVtManager, CahierRule::kInvalidCreation},
      {"in the trash", trashed_book, Role::kVtManager, CahierRule::kInvalidCreation},
      {"for another creator", blank_book("mgr-2"), Role::kVtManager, CahierRule::kInvalidCreation},
      {"blank, by an organisation manager", blank_book("mgr"), Role::kOrganisationManager, std::nullopt},
  };
  // The row name is printed with a failure, as the loop sets no trace.
  for (const auto& r : rows) EXPECT_EQ(check_cahier_change(r.book, nullptr, "mgr", r.role, now), r.code) << r.name;
}

TEST(CahierVtAuthorization, MissionContextReachesTheSignatureCheck) {
  CahierVt stored = fixture_book();
  CahierVt next = stored;
  // Signed by agent-1 while "mgr" submits the change, so the signature is foreign to the actor and
  // needs the mission context to vouch for it.
  Record agents{"C", "DUPONT", "2024-03-05", "AD", "", "agent-1"};
  next.fiches[0].records["u3"] = agents;
  MissionSignedItems context;
  // The attestation ties sheet id, control key and record together, and has to be in the context
  // before the change is authorised.
  attest_pointage(context, "f-unit", "u3", agents);
  EXPECT_EQ(authorize_cahier_change(next, &stored, "mgr", Role::kVtManager, kTrashed, context), std::nullopt);
  // The same books, actor and role without the context are refused, which proves that the
  // attestation alone made the difference.
  EXPECT_EQ(check_cahier_change(next, &stored, "mgr", Role::kVtManager, kTrashed), CahierRule::kSignatureForged);
}

TEST(CahierVtAuthorization, FormsAgreeWithTheRules) {
  CahierVt stored = complete_book();
  CahierVt next = stored;
  lift_reserve_1(next);
  // The set names the reserves being lifted. It is passed for both books, because the stored
  // citation and the new signed "C" each have to be reduced to the neutral form before they can
  // match.
  EXPECT_EQ(closed_book_form(next, {1}), closed_book_form(stored, {1}));
  // Reserve 2 is not in the set, and its observations stay in the form, so this one edit must
  // separate the two books.
  next.reserves[1].observations = "x";
  EXPECT_NE(closed_book_form(next, {1}), closed_book_form(stored, {1}));

  // Pointages, reserves and the update time are open to the form that limits agents, so wiping
  // them leaves it equal. The identification of a sheet belongs to the frame and changes it.
  CahierVt agent = stored;
  agent.fiches[0].records.clear();
  agent.reserves.clear();
  agent.updated_at = "2025-01-01T00:00:00Z";
  EXPECT_EQ(agent_scope_form(agent), agent_scope_form(stored));
  agent.fiches[0].identification = "autre";
  EXPECT_NE(agent_scope_form(agent), agent_scope_form(stored));

  CahierVt t = stored;
  t.trashed_at = kTrashedText;
  // Not a date, and the forms still match: trash_form leaves out the update time altogether, along
  // with the trash date.
  t.updated_at = "x";
  EXPECT_EQ(trash_form(t), trash_form(stored));
}

TEST(CahierVtAuthorization, Label) {
  // Only the two fields that make up the label are set; the rest of the book keeps its defaults.
  auto label = [](std::string number, std::string indice) {
    CahierVt b;
    b.header.number = std::move(number);
    b.header.indice = std::move(indice);
    return cahier_vt_label(b);
  };
  // Both parts are trimmed before being joined with a dash. An indice that is blank after trimming
  // drops the dash, giving "12", while an empty number keeps it, giving "-A".
  EXPECT_EQ(label(" 12 ", " B "), "12-B");
  EXPECT_EQ(label("12", "   "), "12");
  EXPECT_EQ(label("", "A"), "-A");
  // Trimming covers Unicode spaces, here a no-break space in front and an ideographic space
  // behind. The ordinary space inside "VT 12" stays.
  EXPECT_EQ(label("\u00A0VT 12\u3000", ""), "VT 12");
}

TEST(CahierVtAuthorization, ResolveLiftedPointages) {
  CahierVt b = fixture_book();
  // Forms of a citation, resolved against lifted reserve 12. Outer spaces, a lower-case r and a
  // leading zero are accepted, so " r12 " and "R012" become "C". A trailing letter, an inner space
  // or a missing number makes the text no citation, and "R13" cites a reserve that is not lifted;
  // these stay as written.
  const std::vector<std::string> values = {"R12", " r12 ", "R012", "R12a", "R 12", "R", "R13"};
  const std::vector<std::string> want = {"C", "C", "C", "R12a", "R 12", "R", "R13"};
  // Removes the fixture's own pointages so that the sheet holds just the keys k0 to k6.
  b.fiches[0].records.clear();
  for (std::size_t i = 0; i < values.size(); ++i) {
    Record r{values[i], "N", "", ""};
    // Differs from the reserve lifted below, so "R12" turning into "C" shows that the value
    // decides and not the binding. The 13 must also survive unchanged.
    r.lifted_reserve = 13;  // not consulted
    b.fiches[0].records["k" + std::to_string(i)] = r;
    // The same texts go into the cells of a group sheet row, because citations there follow the
    // same rule as pointages.
    b.fiches[1].installations[0].cells["k" + std::to_string(i)] = values[i];
  }
  // Generic sheets are outside the resolution: this "R12" must still read "R12" afterwards,
  // although reserve 12 is lifted.
  b.generics[0].records["k0"] = Record{"R12", "N", "", ""};
  resolve_lifted_pointages(b, {12});
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string key = "k" + std::to_string(i);
    EXPECT_EQ(b.fiches[0].records[key].value, want[i]) << values[i];
    // Only the value is rewritten. The name stays, and signing the resolved pointage is not part
    // of this function.
    EXPECT_EQ(b.fiches[0].records[key].name, "N");
    EXPECT_EQ(b.fiches[0].records[key].lifted_reserve, 13u);
    EXPECT_EQ(b.fiches[1].installations[0].cells[key], want[i]) << values[i];
  }
  EXPECT_EQ(b.generics[0].records["k0"].value, "R12");
}

}  // namespace

namespace {

// The rules compare books field by field in place; the forms built as copies are the reference. Both
// must agree on every change below.
TEST(CahierVtAuthorization, InPlaceComparisonsAgreeWithTheForms) {
  using Change = std::function<void(CahierVt&)>;
  // No expected result is written beside a change: the forms supply it. A new entry therefore only
  // needs to be a change to complete_book(), and it is tried against the agent scope, the closed
  // book, and the closed book with a lift.
  const std::vector<std::pair<std::string, Change>> changes = {
      {"nothing", [](CahierVt&) {}},
      {"updatedAt", [](CahierVt& b) { b.updated_at = "2025-01-01T00:00:00Z"; }},
      {"sheet observations", [](CahierVt& b) { b.fiches[0].observations = "vu"; }},
      {"sheet done date", [](CahierVt& b) { b.fiches[0].done_date = "2024-03-09"; }},
      {"sheet controls flag", [](CahierVt& b) { b.fiches[0].controls_moe = true; }},
      {"sheet material",
       [](CahierVt& b) {
         b.fiches[2].material.push_back(b.fiches[2].material[0]);
         // Gives the copied entry an id of its own, so the two entries stay distinct.
         b.fiches[2].material.back().id = "m2";
       }},
      {"sheet material kind", [](CahierVt& b) { b.fiches[2].material_kind = "new"; }},
      {"sheet identification", [](CahierVt& b) { b.fiches[2].identification = "Autre"; }},
      {"sheet planned date", [](CahierVt& b) { b.fiches[2].planned_date = "2024-03-09"; }},
      {"sheet approval",
       [](CahierVt& b) {
         b.fiches[2].approval = Signatory{"D", "R", "", ""};
       }},
      {"sheet order", [](CahierVt& b) { std::swap(b.fiches[1], b.fiches[2]); }},
      {"row label", [](CahierVt& b) { b.fiches[1].installations[0].label = "C9"; }},
      {"row id", [](CahierVt& b) { b.fiches[1].installations[0].id = "row-9"; }},
      {"row lifted entry", [](CahierVt& b) { b.fiches[1].installations[0].lifted["op-a"] = 2; }},
      {"row removed", [](CahierVt& b) { b.fiches[1].installations.pop_back(); }},
      {"reserve photo",
       [](CahierVt& b) {
         b.reserves[0].photos.push_back(PhotoRef{"p1", "x.jpg"});
       }},
      {"reserve blocking", [](CahierVt& b) { b.reserves[0].blocking = false; }},
      {"reserve observations", [](CahierVt& b) { b.reserves[0].observations = "x"; }},
      {"reserve order", [](CahierVt& b) { std::swap(b.reserves[0], b.reserves[1]); }},
      {"signature", [](CahierVt& b) { b.signatures["AD"] = "data:image/png;base64,"; }},
      {"generic sheet", [](CahierVt& b) { b.generics[0].template_title = "Autre"; }},
      {"cover page", [](CahierVt& b) { b.header.zone = "poste"; }},
      {"aide-memoire", [](CahierVt& b) { b.aide_memoire[0].title = "Autre"; }},
      {"last sheet removed", [](CahierVt& b) { b.fiches.pop_back(); }},
      {"sheet added at the end",
       [](CahierVt& b) {
         // The standard allows push_back to take an element of the same vector, even when the
         // vector has to grow.
         b.fiches.push_back(b.fiches[2]);
         b.fiches.back().id = "f-rel2";
       }},
      {"pointage under another key",
       [](CahierVt& b) {
         // The record moves to another key with its content intact, so a comparison that looked at
         // the records without their keys would miss it.
         b.fiches[0].records["u3"] = b.fiches[0].records["u1"];
         b.fiches[0].records.erase("u1");
       }},
      {"pointage bound to reserve 2", [](CahierVt& b) { b.fiches[0].records["u1"].lifted_reserve = 2; }},
      {"pointage bound to reserve 1", [](CahierVt& b) { b.fiches[0].records["u1"].lifted_reserve = 1; }},
      {"pointage bound to reserve 1 and changed",
       [](CahierVt& b) {
         // Bound to reserve 1 and altered as well. The empty set and the set {1} may treat this
         // pointage differently, and the in-place comparison has to follow the form in both.
         b.fiches[0].records["u1"].lifted_reserve = 1;
         b.fiches[0].records["u1"].value = "NC";
       }},
      {"row cell bound to reserve 1", [](CahierVt& b) { b.fiches[1].installations[0].lifted["op-a"] = 1; }},
      {"row cell bound to reserve 1, its signer changed",
       [](CahierVt& b) {
         // A row can be tied to a reserve through its `lifted` entry, as here, or through a cell
         // that cites it, as in the next change. Both are tried with a changed signer, since the
         // row's signature is shared by its cells.
         b.fiches[1].installations[0].lifted["op-a"] = 1;
         b.fiches[1].installations[0].name = "AUTRE";
       }},
      {"row cell citing reserve 1, its signer changed",
       [](CahierVt& b) {
         b.fiches[1].installations[0].cells["op-a"] = "R1";
         b.fiches[1].installations[0].name = "AUTRE";
       }},
  };
  // Sheets created by the actor are outside the frame the agent must respect, so they are dropped
  // from both forms before comparing. The form is taken by value, which lets it be trimmed and
  // returned without touching the caller's.
  const auto without_own = [](CahierVt form, const std::string& actor) {
    std::erase_if(form.fiches, [&](const Fiche& f) { return f.created_by == actor; });
    return form;
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Built anew for each change, because the state of both books and the lift of reserve 1 are
    // written into them further down.
    CahierVt stored = complete_book();
    CahierVt next = stored;
    change(next);
    // "nobody" leaves all sheets in the comparison, while "mgr" also exercises the removal of the
    // actor's own sheets.
    for (const std::string actor : {"nobody", "mgr"}) {
      const bool forms_equal =
          without_own(agent_scope_form(next), actor) == without_own(agent_scope_form(stored), actor);
      // Neither actor owns a sheet with content in the stored book, so the forms alone decide.
      EXPECT_EQ(check_agent_scope(next, stored, actor) == std::nullopt, forms_equal) << actor;
    }
    // A closed book that this change lifts nothing in: refused exactly when the closed-book forms differ.
    stored.state = next.state = "closed";
    // Both books were set to closed together, so the state itself is no transition. With an empty
    // set no pointage is neutralised, and a binding to reserve 1 or 2 counts as it stands.
    const bool closed_equal = closed_book_form(next, {}) == closed_book_form(stored, {});
    // Equal forms must be accepted and different ones must answer kClosed. A change that trips
    // another rule first would fail here, so entries in the list have to stay valid and free of
    // signature problems.
    EXPECT_EQ(check_cahier_change(next, &stored, "mgr", Role::kVtManager, kTrashed),
              closed_equal ? std::nullopt : std::optional<CahierRule>(CahierRule::kClosed));
    // The same with reserve 1 lifted by the change and its pointage resolved.
    lift_reserve_1(next);
    // Now `next` carries the listed change and the lift together. Since the lift and its pointage
    // are neutral for {1}, any difference left between the forms comes from the listed change.
    const bool lifted_equal = closed_book_form(next, {1}) == closed_book_form(stored, {1});
    EXPECT_EQ(check_cahier_change(next, &stored, "mgr", Role::kVtManager, kTrashed),
              lifted_equal ? std::nullopt : std::optional<CahierRule>(CahierRule::kClosed));
  }
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_authorization
