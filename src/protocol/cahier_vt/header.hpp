#pragma once
// The cover page of a VT book ("page de garde") and the two lists that stand beside it: `Header` with its
// `Party` (client, contract holders) and `Signatory` (préparation, responsable des VT, contresignature MOE,
// and the approval of a sheet) records, the reference documents of pièce 1 (`ReferenceDoc`) and the
// aide-memoire entries of pièce 2 (`AideMemoire`).
//
// Plain data: reading checks the JSON shape and kinds only. Lengths, dates, hashes and identifiers are
// judged with the whole book by its validation. Texts are kept as received (no trimming, no case folding);
// the empty text is a value, distinct from an absent optional text.

#include <optional>
#include <string>
#include <vector>

#include "protocol/cahier_vt/io.hpp"

namespace qv::protocol::cahier_vt {

// A company named on the cover page. `company_id` and `logo_hash` are the directory's `id` and
// `logo_hash` when the company was chosen there, held as plain texts; absent ones are written as null.
struct Party {
  std::optional<std::string> company_id;
  std::string name;
  std::optional<std::string> logo_hash;
  bool operator==(const Party&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Party", field("companyId", &Party::company_id), field("name", &Party::name),
                  field("logoHash", &Party::logo_hash));
  }
};

// A person who signs: four required texts; `date` and `visa` stay empty while unsigned.
struct Signatory {
  std::string name;
  std::string function;
  std::string date;
  std::string visa;
  bool operator==(const Signatory&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Signatory", field("name", &Signatory::name), field("function", &Signatory::function),
                  field("date", &Signatory::date), field("visa", &Signatory::visa));
  }
};

// 22 fields, 14 required. `establishmentId`, `logoHash` and `moe` keep their places in the array form and
// are written as null when absent; `client`, `holders`, `market`, `zone` and `phase` may be cut off the end
// of the array and are left out on writing when absent or empty, so that what is left out reads back
// as itself.
struct Header {
  std::string title;
  std::string number;
  std::string indice;
  std::string edition_date;
  std::optional<std::string> establishment_id;
  std::string establishment;
  std::optional<std::string> logo_hash;
  std::string uo;
  std::string chantier;
  std::string line;
  std::string location;
  std::string centre;
  std::string perimeter;
  bool external_control = false;
  Signatory preparation;
  Signatory responsible;
  std::optional<Signatory> moe;
  std::optional<Party> client;
  std::vector<Party> holders;
  std::string market;
  std::string zone;
  std::string phase;
  bool operator==(const Header&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    constexpr unsigned kLeftOutWhenEmpty = kDefault | kOmitDefault;
    return record("Header", field("title", &Header::title), field("number", &Header::number),
                  field("indice", &Header::indice), field("editionDate", &Header::edition_date),
                  field("establishmentId", &Header::establishment_id),
                  field("establishment", &Header::establishment), field("logoHash", &Header::logo_hash),
                  field("uo", &Header::uo), field("chantier", &Header::chantier), field("line", &Header::line),
                  field("location", &Header::location), field("centre", &Header::centre),
                  field("perimeter", &Header::perimeter), field("externalControl", &Header::external_control),
                  field("preparation", &Header::preparation), field("responsible", &Header::responsible),
                  field("moe", &Header::moe), field("client", &Header::client, kLeftOutWhenEmpty),
                  field("holders", &Header::holders, kLeftOutWhenEmpty),
                  field("market", &Header::market, kLeftOutWhenEmpty),
                  field("zone", &Header::zone, kLeftOutWhenEmpty), field("phase", &Header::phase, kLeftOutWhenEmpty));
  }
};

// One row of pièce 1. Only `label` may be missing (the empty text), and it is left out when empty; so a
// short array [id] or [id, label] is refused at `document`, position 2.
struct ReferenceDoc {
  std::string id;
  std::string label;
  std::string document;
  std::string edition_date;
  std::string index;
  std::string rectificatif;
  bool operator==(const ReferenceDoc&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ReferenceDoc", field("id", &ReferenceDoc::id),
                  field("label", &ReferenceDoc::label, kDefault | kOmitDefault),
                  field("document", &ReferenceDoc::document), field("editionDate", &ReferenceDoc::edition_date),
                  field("index", &ReferenceDoc::index), field("rectificatif", &ReferenceDoc::rectificatif));
  }
};

// One row of pièce 2: five required texts, always written.
struct AideMemoire {
  std::string id;
  std::string identifier;
  std::string version;
  std::string version_date;
  std::string title;
  bool operator==(const AideMemoire&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("AideMemoire", field("id", &AideMemoire::id), field("identifier", &AideMemoire::identifier),
                  field("version", &AideMemoire::version), field("versionDate", &AideMemoire::version_date),
                  field("title", &AideMemoire::title));
  }
};

QV_CAHIER_VT_RECORD_IO(party, Party);
QV_CAHIER_VT_RECORD_IO(signatory, Signatory);
QV_CAHIER_VT_RECORD_IO(header, Header);
QV_CAHIER_VT_RECORD_IO(reference_doc, ReferenceDoc);
QV_CAHIER_VT_RECORD_IO(aide_memoire, AideMemoire);
QV_CAHIER_VT_LIST_IO(reference_doc, ReferenceDoc);
QV_CAHIER_VT_LIST_IO(aide_memoire, AideMemoire);

}  // namespace qv::protocol::cahier_vt

// Compiled once, in header.cpp.
QV_JSON_COMPILED_APART(qv::protocol::cahier_vt::Header)
