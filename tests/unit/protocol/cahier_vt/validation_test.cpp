// The book validation and the sheet validation: every message, each from a small change of the fixture
// book, and the limits where an off-by-one would hide.

#include "protocol/cahier_vt/validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "book_fixture.hpp"

namespace unit_protocol_cahier_vt_validation {
namespace {

using namespace qv::protocol::cahier_vt;
using qv::protocol::cahier_vt::testing::fixture_book;

// The change edits a copy of a valid book, so the expected message can come only from that one
// edit.
struct BookCase {
  std::string name;
  std::function<void(CahierVt&)> change;
  std::string message;  // empty: valid
};

// The function is left empty on purpose: messages name a material by its function first and fall
// back on the designation, which is why the expected texts say "Relais X".
Material relay(std::string id) {
  Material m;
  m.id = std::move(id);
  m.designation = "Relais X";
  return m;
}

// Only the id and the label are set; the row has no cells and no signer, which is enough for a
// case that refuses installations as such.
Installation row(std::string id, std::string label) {
  Installation r;
  r.id = std::move(id);
  r.label = std::move(label);
  return r;
}

// Every other case builds on this one: if the fixture itself were faulty, its message could hide
// the one that a case expects.
TEST(CahierVtValidation, TheFixtureBookIsValid) {
  EXPECT_EQ(validate_cahier_vt(fixture_book()), std::nullopt);
  EXPECT_TRUE(is_valid_cahier_vt(fixture_book()));
}

TEST(CahierVtValidation, EachFaultGivesItsMessage) {
  // The lambdas that use this prefix capture it by reference, so it has to be declared in the test
  // body and outlive the table. The prefix alone, with no image data after it, is accepted as a
  // signature.
  const std::string png = "data:image/png;base64,";
  // The book puts the place in front of a message that comes from a sheet: the pièce, the position
  // counted from 1 and the sheet's identification. The sheet validation returns the part after the
  // colon.
  const std::string pw = "pièce 4, fiche 1 (Poste A) : ";
  // Identifiers are shared by the whole book, not kept per pièce: an aide-memoire cannot reuse
  // "ref-1", nor a VT sheet "res-2". The message names the element checked later, so the order of
  // the checks shows in the text. Several cover page fields share one message, which means that a
  // case proves a refusal but not which field caused it.
  const std::vector<BookCase> cases = {
      {"kind in capitals", [](CahierVt& b) { b.kind = "VT"; }, "type de cahier inconnu (VT ou contrôles)"},
      {"kind contrôles with its accent", [](CahierVt& b) { b.kind = "contrôles"; },
       "type de cahier inconnu (VT ou contrôles)"},
      {"kind controles", [](CahierVt& b) { b.kind = "controles"; }, ""},
      {"template", [](CahierVt& b) { b.template_ = "IG"; }, "modèle de cahier inconnu (IG ou marché)"},
      {"template marche", [](CahierVt& b) { b.template_ = "marche"; }, ""},
      {"state trashed", [](CahierVt& b) { b.state = "trashed"; }, "état, créateur ou horodatage du cahier invalide"},
      {"state empty", [](CahierVt& b) { b.state = ""; }, "état, créateur ou horodatage du cahier invalide"},
      {"trashedAt a word", [](CahierVt& b) { b.trashed_at = "hier"; },
       "état, créateur ou horodatage du cahier invalide"},
      {"trashedAt a stamp", [](CahierVt& b) { b.trashed_at = "2024-03-05T10:00:00.5Z"; }, ""},
      {"creator blank", [](CahierVt& b) { b.creator = " \t"; }, "état, créateur ou horodatage du cahier invalide"},
      {"creator of 101 bytes", [](CahierVt& b) { b.creator = std::string(101, 'a'); },
       "état, créateur ou horodatage du cahier invalide"},
      {"creatorName with NUL", [](CahierVt& b) { b.creator_name = std::string("a\0b", 3); },
       "état, créateur ou horodatage du cahier invalide"},
      {"responsible empty", [](CahierVt& b) { b.responsible = ""; }, "état, créateur ou horodatage du cahier invalide"},
      {"createdAt a date only", [](CahierVt& b) { b.created_at = "2024-03-01"; },
       "état, créateur ou horodatage du cahier invalide"},
      {"updatedAt without offset", [](CahierVt& b) { b.updated_at = "2024-03-01T08:00:00"; },
       "état, créateur ou horodatage du cahier invalide"},
      {"previousEdition not an identifier", [](CahierVt& b) { b.previous_edition = "cahier 1"; },
       "état, créateur ou horodatage du cahier invalide"},
      {"title of spaces", [](CahierVt& b) { b.header.title = "   "; },
       "page de garde : nom et numéro du cahier obligatoires"},
      {"number empty", [](CahierVt& b) { b.header.number = ""; },
       "page de garde : nom et numéro du cahier obligatoires"},
      {"centre of 301 bytes", [](CahierVt& b) { b.header.centre = std::string(301, 'c'); },
       "page de garde : un champ est trop long"},
      {"perimeter of 4,000 bytes", [](CahierVt& b) { b.header.perimeter = std::string(4000, 'p'); }, ""},
      {"perimeter of 4,001 bytes", [](CahierVt& b) { b.header.perimeter = std::string(4001, 'p'); },
       "page de garde : un champ est trop long"},
      {"editionDate 30 February", [](CahierVt& b) { b.header.edition_date = "2024-02-30"; },
       "page de garde : date d’édition invalide"},
      {"editionDate empty", [](CahierVt& b) { b.header.edition_date = ""; }, ""},
      {"establishmentId empty", [](CahierVt& b) { b.header.establishment_id = ""; }, ""},
      {"logoHash of 63 digits", [](CahierVt& b) { b.header.logo_hash = std::string(63, 'a'); },
       "page de garde : établissement ou logo invalide"},
      {"logoHash of 64 upper-case digits", [](CahierVt& b) { b.header.logo_hash = std::string(64, 'F'); }, ""},
      {"8 holders",
       [](CahierVt& b) {
         // Eight is the last accepted count; the next case adds one more. The holders are
         // identical, so a repeated holder is no fault either.
         b.header.holders.assign(8, Party{std::nullopt, "Titulaire", std::nullopt});
       },
       ""},
      {"9 holders",
       [](CahierVt& b) {
         b.header.holders.assign(9, Party{std::nullopt, "Titulaire", std::nullopt});
       },
       "page de garde : client, titulaire ou n° de marché invalide"},
      {"client without name",
       [](CahierVt& b) {
         // The id is present and the name is a single space, which counts as missing: texts that
         // are required are tested after trimming, as with the title and the creator.
         b.header.client = Party{"c1", " ", std::nullopt};
       },
       "page de garde : client, titulaire ou n° de marché invalide"},
      {"phase 2.3", [](CahierVt& b) { b.header.phase = "2.3"; },
       "page de garde : client, titulaire ou n° de marché invalide"},
      {"zone poste", [](CahierVt& b) { b.header.zone = "poste"; }, ""},
      {"zone campagne", [](CahierVt& b) { b.header.zone = "campagne"; }, ""},
      {"zone ville", [](CahierVt& b) { b.header.zone = "ville"; },
       "page de garde : client, titulaire ou n° de marché invalide"},
      {"preparation visa of 41 bytes", [](CahierVt& b) { b.header.preparation.visa = std::string(41, 'v'); },
       "page de garde : signataire préparation invalide (date ou visa trop long, 40 caractères maximum)"},
      {"responsible date", [](CahierVt& b) { b.header.responsible.date = "01/03/2024"; },
       "page de garde : signataire responsable des VT invalide (date ou visa trop long, 40 caractères maximum)"},
      {"moe name too long",
       [](CahierVt& b) {
         // The name is 301 bytes long, yet the answer is the text shared by all the faults of a
         // signatory; only the role in it changes.
         b.header.moe = Signatory{std::string(301, 'n'), "", "", ""};
       },
       "page de garde : signataire contresignature MOE invalide (date ou visa trop long, 40 caractères maximum)"},
      {"151 generic sheets", [](CahierVt& b) { b.generics.resize(151, b.generics[0]); },
       "trop d’éléments dans le cahier"},
      {"601 reserves", [](CahierVt& b) { b.reserves.resize(601, b.reserves[0]); }, "trop d’éléments dans le cahier"},
      {"60 signatures",
       [&](CahierVt& b) {
         // Clearing first makes the count exactly 60, whatever signatures the fixture holds.
         b.signatures.clear();
         for (int i = 0; i < 60; ++i) b.signatures["T" + std::to_string(i)] = png;
       },
       ""},
      {"61 signatures, one bad, counted first",
       [&](CahierVt& b) {
         // Key T0 holds "x", which is no image, and the others are valid. The message about the
         // number of signatures shows that the count is checked before the content of any entry.
         for (int i = 0; i < 61; ++i) b.signatures["T" + std::to_string(i)] = i ? png : "x";
       },
       "trop de signatures enregistrées (60 maximum)"},
      {"trigram of 13 letters", [&](CahierVt& b) { b.signatures["ABCDEFGHIJKLM"] = png; },
       "signature enregistrée sans trigramme : renseignez « Mon pointage › Trigramme » puis signez à nouveau"},
      {"trigram blank", [&](CahierVt& b) { b.signatures[" "] = png; },
       "signature enregistrée sans trigramme : renseignez « Mon pointage › Trigramme » puis signez à nouveau"},
      {"visa of 40,001 bytes", [&](CahierVt& b) { b.signatures["PMA"] = png + std::string(40001 - png.size(), 'A'); },
       "signature du visa PMA invalide ou trop lourde"},
      {"visa of 40,000 bytes", [&](CahierVt& b) { b.signatures["PMA"] = png + std::string(40000 - png.size(), 'A'); },
       ""},
      {"visa a JPEG", [](CahierVt& b) { b.signatures["JDU"] = "data:image/jpeg;base64,AAAA"; },
       "signature du visa JDU invalide ou trop lourde"},
      {"reference id twice", [](CahierVt& b) { b.references.push_back(b.references[0]); },
       "pièce 1, ligne 2 : identifiant en double"},
      {"reference id with a period", [](CahierVt& b) { b.references[0].id = "ref.1"; },
       "pièce 1, ligne 1 : identifiant en double"},
      {"reference label too long", [](CahierVt& b) { b.references[0].label = std::string(301, 'l'); },
       "pièce 1, ligne 1 : texte trop long"},
      {"reference date", [](CahierVt& b) { b.references[0].edition_date = "2023-13-01"; },
       "pièce 1, ligne 1 : date d’édition invalide"},
      {"aide-memoire reuses a reference id", [](CahierVt& b) { b.aide_memoire[0].id = "ref-1"; },
       "pièce 2, ligne 1 : identifiant en double"},
      {"aide-memoire title too long",
       [](CahierVt& b) { b.aide_memoire[0].title = std::string(150, '\xC3') + std::string(151, 'a'); },
       "pièce 2, ligne 1 : texte trop long"},
      {"aide-memoire date", [](CahierVt& b) { b.aide_memoire[0].version_date = "2019-06-01x"; },
       "pièce 2, ligne 1 : date de version invalide"},
      {"generic reuses an aide-memoire id", [](CahierVt& b) { b.generics[0].id = "am-1"; },
       "pièce 3, Signaux : identifiant en double"},
      {"generic with a pointage",
       [](CahierVt& b) {
         // The record itself is well formed; it is refused because only a unit sheet may hold
         // pointages. A generic sheet defines the operations, and its results are held by the rows
         // of a group.
         b.generics[0].records["op-a"] = Record{"C", "N", "", ""};
       },
       "pièce 3, Signaux : pointages sur une fiche qui n’est pas unitaire"},
      {"unit sheet in pièce 3", [](CahierVt& b) { b.generics[0].kind = "unit"; },
       "pièce 3, Signaux : type ou identifiant de fiche invalide"},
      {"reserve shares a reference id", [](CahierVt& b) { b.reserves[1].id = "ref-1"; },
       "pièce 5, réserve R2 : numéro ou identifiant en double"},
      {"reserve numbered 0", [](CahierVt& b) { b.reserves[0].number = 0; },
       "pièce 5, réserve R0 : numéro ou identifiant en double"},
      {"reserve number twice", [](CahierVt& b) { b.reserves[1].number = 1; },
       "pièce 5, réserve R1 : numéro ou identifiant en double"},
      {"reserve identification blank", [](CahierVt& b) { b.reserves[0].identification = "\u00A0"; },
       "pièce 5, réserve R1 : l’identification de la réserve est vide"},
      {"reserve identification of 4,000 é",
       [](CahierVt& b) {
         // In UTF-8 each é takes two bytes, so 4,000 of them make 8,000 bytes. The limit applies
         // to bytes, and this text is refused although 4,000 one-byte letters pass.
         std::string t;
         for (int i = 0; i < 4000; ++i) t += "é";
         b.reserves[0].identification = t;
       },
       "pièce 5, réserve R1 : texte trop long (4 000 caractères maximum)"},
      {"7 photos",
       [](CahierVt& b) {
         // The seven photos are each acceptable, so the refusal comes from the count.
         b.reserves[0].photos.assign(7, PhotoRef{"p1", "photo.jpg"});
       },
       "pièce 5, réserve R1 : photos invalides (6 maximum)"},
      {"photo id with a space",
       [](CahierVt& b) {
         // A single photo is within the count, so here the space in the id causes the same
         // message: a photo id must be a plain identifier.
         b.reserves[0].photos = {PhotoRef{"p 1", "photo.jpg"}};
       },
       "pièce 5, réserve R1 : photos invalides (6 maximum)"},
      {"lift with a blank name", [](CahierVt& b) { b.reserves[1].lift->name = "  "; },
       "pièce 5, réserve R2 : levée sans date ou sans nom"},
      {"lift without date", [](CahierVt& b) { b.reserves[1].lift->date = ""; },
       "pièce 5, réserve R2 : levée sans date ou sans nom"},
      {"lift visa too long", [](CahierVt& b) { b.reserves[1].lift->visa = std::string(41, 'v'); },
       "pièce 5, réserve R2 : levée, texte trop long"},
      {"VT sheet reuses a reserve id", [](CahierVt& b) { b.fiches[0].id = "res-2"; }, pw + "identifiant en double"},
      {"VT sheet of kind generic", [](CahierVt& b) { b.fiches[0].kind = "generic"; },
       pw + "type ou identifiant de fiche invalide"},
      {"group bound to a VT sheet", [](CahierVt& b) { b.fiches[1].generic_id = "f-unit"; },
       "pièce 4, fiche 2 (Signaux C) : sa fiche générique a été retirée de la pièce 3"},
      {"row points a removed operation", [](CahierVt& b) { b.fiches[1].installations[1].cells["op-z"] = "C"; },
       "pièce 4, fiche 2 (Signaux C) : C2 pointe une opération supprimée de la fiche générique"},
      {"pointage cites a missing reserve", [](CahierVt& b) { b.fiches[0].records["u1"].value = "R9"; },
       pw + "la case « R9 » cite la réserve R9, absente de la pièce 5"},
      {"cell cites a missing reserve, quoted as stored",
       [](CahierVt& b) { b.fiches[1].installations[0].cells["op-a"] = " r012 "; },
       "pièce 4, fiche 2 (Signaux C) : la case «  r012  » cite la réserve R12, absente de la pièce 5"},
      {"R alone and NC cite nothing",
       [](CahierVt& b) {
         // Neither value has a number after an "R", so there is no reserve to look up in pièce 5.
         // Both are ordinary results and the book stays valid.
         b.fiches[1].installations[0].cells["op-a"] = "R";
         b.fiches[1].installations[0].cells["op-b"] = "NC";
       },
       ""},
      {"an empty book with valid words, stamps and cover page",
       [](CahierVt& b) {
         // The lists have to be emptied together. A group needs its generic sheet and u2 cites
         // reserve 1, so clearing only the generics or only the reserves would leave a reference
         // to something that is gone.
         b.references.clear();
         b.aide_memoire.clear();
         b.generics.clear();
         b.fiches.clear();
         b.reserves.clear();
         b.signatures.clear();
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new book for each case keeps one edit from leaking into the next.
    CahierVt book = fixture_book();
    c.change(book);
    auto got = validate_cahier_vt(book);
    // The message is dereferenced only when the assertion fails, and then it is known to exist. In
    // the other branch value_or turns a missing message into "<valid>", so a fault that went
    // unnoticed is readable in the test output.
    if (c.message.empty())
      EXPECT_EQ(got, std::nullopt) << *got;
    else
      EXPECT_EQ(got.value_or("<valid>"), c.message);
    // The yes-or-no form must agree with the message form on every row of the table.
    EXPECT_EQ(is_valid_cahier_vt(book), c.message.empty());
  }
}

// The base chooses the sheet to be changed, because the same edit is judged by kind: a genericId
// is required on a group and refused on a unit or a releve.
struct SheetCase {
  std::string name;
  int base;  // 0 unit, 1 group, 2 releve, 3 generic
  std::function<void(Fiche&)> change;
  std::string message;
};

// These messages have no "pièce" prefix, since the sheet is validated alone and the book adds the
// place. Links to other parts, such as the generic sheet of a group, are covered by the book
// cases.
TEST(CahierVtSheetValidation, EachCheckGivesItsMessage) {
  const std::vector<SheetCase> cases = {
      {"generic kind among VT sheets", 0, [](Fiche& f) { f.kind = "generic"; },
       "type ou identifiant de fiche invalide"},
      {"id of 64 bytes", 0, [](Fiche& f) { f.id = std::string(64, 'x'); }, ""},
      {"id of 65 bytes", 0, [](Fiche& f) { f.id = std::string(65, 'x'); }, "type ou identifiant de fiche invalide"},
      {"empty id", 0, [](Fiche& f) { f.id = ""; }, "type ou identifiant de fiche invalide"},
      {"template 999", 0, [](Fiche& f) { f.template_ = 999; }, ""},
      {"template 1000", 0, [](Fiche& f) { f.template_ = 1000; }, "type ou identifiant de fiche invalide"},
      {"templateTitle of 301 bytes", 0, [](Fiche& f) { f.template_title = std::string(301, 't'); },
       "identification trop longue (300 caractères maximum)"},
      {"identification of 300 two-byte characters", 0,
       [](Fiche& f) {
         // 300 characters of two bytes make 600 bytes, twice the limit. The text is cleared first
         // so that its length does not depend on the fixture.
         f.identification.clear();
         for (int i = 0; i < 300; ++i) f.identification += "é";
       },
       "identification trop longue (300 caractères maximum)"},
      {"observations of 4,000 bytes", 0, [](Fiche& f) { f.observations = std::string(4000, 'o'); }, ""},
      {"observations with NUL", 0, [](Fiche& f) { f.observations = std::string(1, '\0'); },
       "observations trop longues (4 000 caractères maximum)"},
      {"createdBy of 101 bytes", 0, [](Fiche& f) { f.created_by = std::string(101, 'c'); }, "auteur de fiche invalide"},
      {"centre too long", 0, [](Fiche& f) { f.centre = std::string(301, 'c'); },
       "centre ou approbation de la fiche invalide"},
      {"approval dated wrongly", 2,
       [](Fiche& f) {
         // The date has the right shape but names a day that does not exist in 2024. An approval
         // is checked like any signatory, and its message is shared with the centre.
         f.approval = Signatory{"D", "R", "2024-02-30", ""};
       },
       "centre ou approbation de la fiche invalide"},
      {"plannedDate 30 February", 0, [](Fiche& f) { f.planned_date = "2024-02-30"; },
       "date de remise prévue ou réalisée invalide"},
      {"doneDate with one more character", 0, [](Fiche& f) { f.done_date = "2024-03-01Z"; },
       "date de remise prévue ou réalisée invalide"},
      {"41 sections", 0, [](Fiche& f) { f.sections.resize(41); }, "trop de rubriques (40 maximum)"},
      {"201 installations", 1, [](Fiche& f) { f.installations.resize(201); },
       "trop d’installations (200 maximum par regroupement)"},
      {"1,001 material rows", 2, [](Fiche& f) { f.material.resize(1001); }, "trop de matériels (1 000 maximum)"},
      {"materialKind unknown", 2, [](Fiche& f) { f.material_kind = "old"; }, "nature du relevé invalide"},
      {"121 operations in one section", 0,
       [](Fiche& f) {
         // The pointages go together with the operations they refer to, so that the 121 new
         // operations are the only fault left on the sheet.
         f.records.clear();
         f.sections[0].operations.clear();
         for (int i = 0; i < 121; ++i) f.sections[0].operations.push_back({"o" + std::to_string(i), "Op"});
       },
       "rubrique invalide ou trop d’opérations (120 maximum)"},
      {"120 operations in one section", 0,
       [](Fiche& f) {
         // Here the clearing decides the result: a pointage left on u1 would refer to an operation
         // that no longer exists, and the sheet would be refused instead of accepted with its 120
         // operations.
         f.records.clear();
         f.sections[0].operations.clear();
         for (int i = 0; i < 120; ++i) f.sections[0].operations.push_back({"o" + std::to_string(i), "Op"});
       },
       ""},
      {"operation id in two sections", 0,
       [](Fiche& f) {
         // "u1" is already used in the first section. An operation id must be unique over the
         // whole sheet, because a pointage is found by that id alone and not by its section.
         f.sections.push_back({"Rubrique 2", {{"u1", "Autre"}}});
       },
       "opération en double"},
      {"operation label of spaces", 0, [](Fiche& f) { f.sections[0].operations[0].label = "  "; },
       "une opération n’a pas de libellé"},
      {"tolerance too long", 0, [](Fiche& f) { f.sections[0].operations[0].tolerance = std::string(301, 't'); },
       "libellé ou tolérance d’opération trop long"},
      {"group with sections", 1,
       [](Fiche& f) {
         // The section has no operations and is refused all the same: a group may not have any
         // section, since its operations come from the generic sheet.
         f.sections = {{"R", {}}};
       },
       "un regroupement ou un relevé ne porte pas d’opérations"},
      {"group without genericId", 1, [](Fiche& f) { f.generic_id.reset(); }, "regroupement sans fiche générique"},
      {"group with material", 1, [](Fiche& f) { f.material_kind = "new"; },
       "matériels sur une fiche qui n’est pas un relevé"},
      {"group with a pointage", 1, [](Fiche& f) { f.records["op-a"] = {}; },
       "pointages sur une fiche qui n’est pas unitaire"},
      {"releve with sections", 2,
       [](Fiche& f) {
         // The same empty section is refused on a releve, which lists materials and has no
         // operations either.
         f.sections = {{"R", {}}};
       },
       "un regroupement ou un relevé ne porte pas d’opérations"},
      {"releve with a genericId", 2, [](Fiche& f) { f.generic_id = "gen-1"; },
       "installations sur une fiche qui n’est pas un regroupement"},
      {"releve with a pointage", 2, [](Fiche& f) { f.records["x"] = {}; },
       "pointages sur une fiche qui n’est pas unitaire"},
      {"releve with material and kind new", 2,
       [](Fiche& f) {
         // This is the accepted counterpart of the refusals on other kinds. A material needs no
         // more than an id and a designation here.
         f.material_kind = "new";
         f.material = {relay("m1")};
       },
       ""},
      {"unit with a genericId", 0, [](Fiche& f) { f.generic_id = "gen-1"; },
       "installations sur une fiche qui n’est pas un regroupement"},
      {"unit with materialKind and no rows", 0, [](Fiche& f) { f.material_kind = "function"; },
       "matériels sur une fiche qui n’est pas un relevé"},
      {"generic with an installation", 3, [](Fiche& f) { f.installations = {row("r1", "C1")}; },
       "installations sur une fiche qui n’est pas un regroupement"},
      {"generic with material", 3, [](Fiche& f) { f.material = {relay("m1")}; },
       "matériels sur une fiche qui n’est pas un relevé"},
      {"pointage of an operation no section holds", 0, [](Fiche& f) { f.records["u9"] = {}; },
       "pointage d’une opération supprimée"},
      {"pointage measure of 201 bytes", 0, [](Fiche& f) { f.records["u1"].measure = std::string(201, 'm'); },
       "pointage trop long (valeur, nom ou visa)"},
      {"pointage date", 0, [](Fiche& f) { f.records["u1"].date = "2024-3-32"; }, "date de pointage invalide"},
      {"installation without label, id twice", 1,
       [](Fiche& f) {
         // The blank label makes the message fall back on "sans nom", so the text reads as an
         // installation without name that appears twice. The repeated id is reported and not the
         // blank label.
         f.installations[1].id = "row-1";
         f.installations[1].label = " ";
       },
       "installation sans nom en double"},
      {"installation visa too long", 1, [](Fiche& f) { f.installations[0].visa = std::string(41, 'v'); },
       "installation C1 : libellé, nom ou visa trop long"},
      {"installation date", 1, [](Fiche& f) { f.installations[0].date = "hier"; }, "installation C1 : date invalide"},
      {"installation with 121 cells", 1,
       [](Fiche& f) {
         // The 121 keys come on top of the cells that the row already has. Each key and value
         // would be fine alone; the number of cells makes the row invalid, with the same message
         // as a bad key or an overlong cell.
         for (int i = 0; i < 121; ++i) f.installations[0].cells["k" + std::to_string(i)] = "C";
       },
       "installation C1 : case invalide"},
      {"cell key with a space", 1, [](Fiche& f) { f.installations[0].cells["op a"] = "C"; },
       "installation C1 : case invalide"},
      {"cell of 501 bytes", 1, [](Fiche& f) { f.installations[0].cells["op-a"] = std::string(501, 'c'); },
       "installation C1 : case invalide"},
      {"material id twice, named by its function", 2,
       [](Fiche& f) {
         // Both rows have the id "m1". The second one gets a function, and the message uses it
         // instead of "Relais X", which shows that the later row is reported and that the function
         // comes before the designation.
         f.material = {relay("m1"), relay("m1")};
         f.material[1].function = "Commande";
       },
       "matériel Commande en double"},
      {"material text too long", 2,
       [](Fiche& f) {
         // 301 bytes is one more than the scan may have. The function is empty, so the designation
         // names the row.
         f.material = {relay("m1")};
         f.material[0].scan = std::string(301, 's');
       },
       "matériel Relais X : champ trop long"},
      {"material date", 2,
       [](Fiche& f) {
         // The year, month and day are well formed but 30 February does not exist, so the date is
         // tested against the calendar and not by its shape alone.
         f.material = {relay("m1")};
         f.material[0].function_date = "2024-02-30";
       },
       "matériel Relais X : date invalide"},
      {"material scanSource photo", 2,
       [](Fiche& f) {
         // The materials are replaced by one known row, which must exist before its fields are
         // set.
         f.material = {relay("m1")};
         // A function of one space counts as empty, so the message names the row by its
         // designation.
         f.material[0].function = " ";
         f.material[0].scan_source = "photo";
       },
       "matériel Relais X : origine de lecture invalide"},
      {"material scanSource relais", 2,
       [](Fiche& f) {
         // "relais" is an accepted origin, while "photo" in the case before is not: the field
         // takes words from a fixed set, not free text.
         f.material = {relay("m1")};
         f.material[0].scan_source = "relais";
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CahierVt& book = fixture_book();
    // The sheet is copied out of the book, so the change never touches the fixture. Bases 0 to 2
    // are positions in fiches; 3 has no place there and takes the first generic sheet.
    Fiche sheet = c.base == 3 ? book.generics[0] : book.fiches[c.base];
    c.change(sheet);
    // The flag tells the validation whether the sheet belongs to pièce 3. It has to follow the
    // base: a generic sheet passed as a VT sheet is refused for its kind before anything else.
    auto got = validate_fiche_vt(sheet, c.base == 3);
    if (c.message.empty())
      EXPECT_EQ(got, std::nullopt) << *got;
    else
      EXPECT_EQ(got.value_or("<valid>"), c.message);
  }
}

// Every text limit of a sheet on both sides: the last accepted length, then the first refused one with its
// message.
TEST(CahierVtSheetValidation, EveryTextLimitOnBothSides) {
  // The last accepted length is stored, and the loop derives the refused one from it, so a changed
  // limit is corrected in one place per field.
  struct Limit {
    std::string name;
    int base;  // as in SheetCase
    std::function<void(Fiche&, std::string)> set;
    std::size_t last;
    std::string message;
  };
  // A message may quote the field under test: the expected text for the installation label
  // contains all 301 letters, since the row is named by its label even when that is too long.
  const std::vector<Limit> limits = {
      {"template title", 0, [](Fiche& f, std::string t) { f.template_title = std::move(t); }, 300,
       "identification trop longue (300 caractères maximum)"},
      {"identification", 0, [](Fiche& f, std::string t) { f.identification = std::move(t); }, 300,
       "identification trop longue (300 caractères maximum)"},
      {"observations", 0, [](Fiche& f, std::string t) { f.observations = std::move(t); }, 4000,
       "observations trop longues (4 000 caractères maximum)"},
      {"author", 0, [](Fiche& f, std::string t) { f.created_by = std::move(t); }, 100, "auteur de fiche invalide"},
      {"centre", 0, [](Fiche& f, std::string t) { f.centre = std::move(t); }, 300,
       "centre ou approbation de la fiche invalide"},
      {"section title", 0, [](Fiche& f, std::string t) { f.sections[0].title = std::move(t); }, 300,
       "rubrique invalide ou trop d’opérations (120 maximum)"},
      {"operation label", 0, [](Fiche& f, std::string t) { f.sections[0].operations[0].label = std::move(t); }, 1000,
       "libellé ou tolérance d’opération trop long"},
      {"operation tolerance", 0,
       [](Fiche& f, std::string t) { f.sections[0].operations[0].tolerance = std::move(t); }, 300,
       "libellé ou tolérance d’opération trop long"},
      {"pointage value", 0, [](Fiche& f, std::string t) { f.records["u1"].value = std::move(t); }, 500,
       "pointage trop long (valeur, nom ou visa)"},
      {"pointage measure", 0, [](Fiche& f, std::string t) { f.records["u1"].measure = std::move(t); }, 200,
       "pointage trop long (valeur, nom ou visa)"},
      {"pointage name", 0, [](Fiche& f, std::string t) { f.records["u1"].name = std::move(t); }, 300,
       "pointage trop long (valeur, nom ou visa)"},
      {"pointage visa", 0, [](Fiche& f, std::string t) { f.records["u1"].visa = std::move(t); }, 40,
       "pointage trop long (valeur, nom ou visa)"},
      {"installation label", 1, [](Fiche& f, std::string t) { f.installations[0].label = std::move(t); }, 300,
       "installation " + std::string(301, 'x') + " : libellé, nom ou visa trop long"},
      {"installation name", 1, [](Fiche& f, std::string t) { f.installations[0].name = std::move(t); }, 300,
       "installation C1 : libellé, nom ou visa trop long"},
      {"installation visa", 1, [](Fiche& f, std::string t) { f.installations[0].visa = std::move(t); }, 40,
       "installation C1 : libellé, nom ou visa trop long"},
      {"installation cell", 1, [](Fiche& f, std::string t) { f.installations[0].cells["op-a"] = std::move(t); }, 500,
       "installation C1 : case invalide"},
      {"material scan", 2,
       [](Fiche& f, std::string t) {
         // The relay is created inside the setter because the setter runs on two separate copies,
         // and each needs its own row before scan can be filled.
         f.material = {relay("m1")};
         f.material[0].scan = std::move(t);
       },
       300, "matériel Relais X : champ trop long"},
  };
  for (const auto& l : limits) {
    SCOPED_TRACE(l.name);
    const CahierVt& book = fixture_book();
    // Two copies are needed, since the setter overwrites the field and the two lengths must be
    // judged apart.
    Fiche at = book.fiches[l.base], over = book.fiches[l.base];
    // Every letter is one byte, so the length in letters is also the length in bytes. For a visa
    // with the limit 40, this sheet gets 40 letters and the other one 41.
    l.set(at, std::string(l.last, 'x'));
    l.set(over, std::string(l.last + 1, 'x'));
    const auto accepted = validate_fiche_vt(at, false);
    // Accepting the exact limit catches a comparison that is one too strict; the refusal below
    // catches one that is too loose.
    EXPECT_EQ(accepted, std::nullopt) << accepted.value_or("");
    EXPECT_EQ(validate_fiche_vt(over, false).value_or("<valid>"), l.message);
  }
}

// Every text limit of the book outside its sheets on both sides: the last accepted length, then the first
// refused one with its message.
TEST(CahierVtValidation, EveryBookTextLimitOnBothSides) {
  // There is no base here, as each setter edits the whole book and finds its own field in it.
  struct Limit {
    std::string name;
    std::function<void(CahierVt&, std::string)> set;
    std::size_t last;
    std::string message;
  };
  // Creator, creator name and responsible share this text, although their limits differ: 100, 300
  // and 100 bytes.
  const std::string stamps = "état, créateur ou horodatage du cahier invalide";
  const std::string r1 = "pièce 5, réserve R1 : ";
  // The lift limits are tried on reserve 2 because the fixture's reserve 2 has a lift. The setters
  // go through lift-> and need one to be present.
  const std::string lift = "pièce 5, réserve R2 : levée, texte trop long";
  const std::vector<Limit> limits = {
      {"creator", [](CahierVt& b, std::string t) { b.creator = std::move(t); }, 100, stamps},
      {"creator name", [](CahierVt& b, std::string t) { b.creator_name = std::move(t); }, 300, stamps},
      {"responsible", [](CahierVt& b, std::string t) { b.responsible = std::move(t); }, 100, stamps},
      {"establishment id", [](CahierVt& b, std::string t) { b.header.establishment_id = std::move(t); }, 100,
       "page de garde : établissement ou logo invalide"},
      {"market", [](CahierVt& b, std::string t) { b.header.market = std::move(t); }, 300,
       "page de garde : client, titulaire ou n° de marché invalide"},
      {"reserve identification", [](CahierVt& b, std::string t) { b.reserves[0].identification = std::move(t); },
       4000, r1 + "texte trop long (4 000 caractères maximum)"},
      {"reserve observations", [](CahierVt& b, std::string t) { b.reserves[0].observations = std::move(t); }, 4000,
       r1 + "texte trop long (4 000 caractères maximum)"},
      {"photo name", [](CahierVt& b, std::string t) { b.reserves[0].photos = {PhotoRef{"p1", std::move(t)}}; }, 200,
       r1 + "photos invalides (6 maximum)"},
      {"lift name", [](CahierVt& b, std::string t) { b.reserves[1].lift->name = std::move(t); }, 300, lift},
      {"lift function", [](CahierVt& b, std::string t) { b.reserves[1].lift->function = std::move(t); }, 300, lift},
      {"lift visa", [](CahierVt& b, std::string t) { b.reserves[1].lift->visa = std::move(t); }, 40, lift},
      {"lift observations", [](CahierVt& b, std::string t) { b.reserves[1].lift->observations = std::move(t); },
       4000, lift},
  };
  for (const auto& l : limits) {
    SCOPED_TRACE(l.name);
    // The fixture is built twice so that the accepted and the refused text never meet in the same
    // book.
    CahierVt at = fixture_book(), over = fixture_book();
    l.set(at, std::string(l.last, 'x'));
    // With the limit 300 for the market, the first book gets 300 letters and this one 301. The
    // other fields stay valid, so the message can only concern the field that was set.
    l.set(over, std::string(l.last + 1, 'x'));
    const auto accepted = validate_cahier_vt(at);
    EXPECT_EQ(accepted, std::nullopt) << accepted.value_or("");
    EXPECT_EQ(validate_cahier_vt(over).value_or("<valid>"), l.message);
  }
}

// A citation is one "R" in either case followed by digits up to the end, with outer white space
// ignored, including the wide space U+2003. Leading zeros do not count: "R007" is reserve 7. The
// largest 32-bit value, 4294967295, is still read, and the next number gives no citation instead
// of wrapping round to 0. A sign, an inner space or a trailing letter makes the text an ordinary
// value.
TEST(CahierVtValidation, ReserveCitations) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"R12", 12},
      {" r12\t", 12},
      {"R007", 7},
      {"R4294967295", 4294967295u},
      {"R4294967296", std::nullopt},
      {"R", std::nullopt},
      {"R-3", std::nullopt},
      {"R 3", std::nullopt},
      {"RA", std::nullopt},
      {"R12a", std::nullopt},
      {"C", std::nullopt},
      {"", std::nullopt},
      {"\u2003R5\u2003", 5},
  };
  // The optional results are compared directly, so "no citation" and "reserve 0" could not be
  // confused. The text is printed on failure, as this loop has no trace of its own.
  for (const auto& [text, want] : cases) EXPECT_EQ(reserve_reference_number(text), want) << text;
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_validation
