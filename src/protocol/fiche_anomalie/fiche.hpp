#pragma once
// The anomaly sheet (`FicheAnomalie`, "FA") and its member records: the reserve it was raised from
// (`ReserveLink`), the MOE's decision (`Decision`), its closure (`Closure`) and the signatures of its steps
// (`Signature`). Stored as the compact text of `fiche_anomalie_to_json` in `fiches_anomalie.payload`,
// replicated as the data of the entity kind `fiche_anomalie`, and received as the argument `fa` of `fa_save`.
//
// Reading checks keys, shapes and JSON kinds only; the words, ranges and lengths are judged afterwards by
// `validate_fiche_anomalie` (rules.hpp). Every reader takes the object form and the array form. The roads
// differ only where their sources must: JSON text and buffered content meet members in source order and
// refuse a repeated key; a parsed value meets its keys in ascending byte order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/closed_set.hpp"
#include "domain/json/json.hpp"
#include "domain/json/record_io.hpp"

namespace qv::protocol::fiche_anomalie {

using ReadError = qv::json::ReadError;
template <class T>
using ReadResult = qv::json::ReadResult<T>;

// Fields written only when they differ from their initial value, and read as that value when absent.
inline constexpr unsigned kLeftOutWhenEmpty = qv::json::kDefault | qv::json::kOmitDefault;

// One signed step: who, in which function, which day ("%Y-%m-%d"), under which account (empty for the
// signatures the system derives itself). `account` is written only when it is not empty.
struct Signature {
  std::string name;
  std::string function;
  std::string date;
  std::string account;
  bool operator==(const Signature&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Signature", field("name", &Signature::name), field("function", &Signature::function),
                  field("date", &Signature::date), field("account", &Signature::account, kLeftOutWhenEmpty));
  }
};

struct Closure {
  std::string observation;
  Signature signature;
  bool operator==(const Closure&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Closure", field("observation", &Closure::observation),
                  field("signature", &Closure::signature));
  }
};

// The VT-book reserve a sheet was raised from.
struct ReserveLink {
  std::string cahier_id;
  std::string reserve_id;
  std::uint32_t reserve_number = 0;
  std::string cahier_title;
  bool operator==(const ReserveLink&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ReserveLink", field("cahierId", &ReserveLink::cahier_id),
                  field("reserveId", &ReserveLink::reserve_id), field("reserveNumber", &ReserveLink::reserve_number),
                  field("cahierTitle", &ReserveLink::cahier_title, kDefault));
  }
};

// The MOE's decision. Nothing is required; an unset study flag is written as null.
struct Decision {
  std::optional<bool> study_required;
  std::string study_date;
  std::string study_by;
  std::string observations;
  std::string decision;
  bool operator==(const Decision&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Decision", field("studyRequired", &Decision::study_required, kDefault),
                  field("studyDate", &Decision::study_date, kDefault), field("studyBy", &Decision::study_by, kDefault),
                  field("observations", &Decision::observations, kDefault),
                  field("decision", &Decision::decision, kDefault));
  }
};

// The status words of a sheet, in their life order.
inline constexpr std::string_view kStatusToSend = "a_envoyer";
inline constexpr std::string_view kStatusSent = "envoyee";
inline constexpr std::string_view kStatusAcknowledged = "ar_moe";
inline constexpr std::string_view kStatusClosed = "cloturee";
inline constexpr std::string_view kStatusCancelled = "annulee";
// The same set as an enum: the sheet keeps the word, the rules read it once into this.
enum class SheetStatus : std::uint8_t { kToSend, kSent, kAcknowledged, kClosed, kCancelled };
inline constexpr std::array<std::string_view, 5> kSheetStatusWords = {kStatusToSend, kStatusSent, kStatusAcknowledged,
                                                                      kStatusClosed, kStatusCancelled};
constexpr std::optional<SheetStatus> sheet_status(std::string_view word) {
  return word_in<SheetStatus>(word, kSheetStatusWords);
}

// The origin words: where the anomaly was found.
inline constexpr std::string_view kOriginVt = "VT";
inline constexpr std::string_view kOriginTests = "Essais";
inline constexpr std::string_view kOriginChecks = "Contrôles";

// 24 fields; eight required (number, status, origin, poste, subject, blocking, createdBy, createdAt). The
// optional records and `photos` are left out when absent or empty; every other key is always written.
struct FicheAnomalie {
  std::uint32_t number = 0;
  std::string status;
  std::string origin;
  std::string order_number;
  std::string poste;
  std::string centre;
  std::string installation;
  std::string installation_name;
  std::string reference_docs;
  std::string indice;
  std::string subject;
  std::string description;
  std::string proposals;
  bool blocking = false;
  bool reprise = false;
  std::optional<ReserveLink> reserve;
  std::vector<std::string> photos;
  std::string created_by;
  std::string created_at;
  std::optional<Signature> sent;
  std::optional<Signature> acknowledged;
  std::optional<Decision> decision;
  std::optional<Closure> closure;
  std::string cancel_reason;
  bool operator==(const FicheAnomalie&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record(
        "FicheAnomalie", field("number", &FicheAnomalie::number), field("status", &FicheAnomalie::status),
        field("origin", &FicheAnomalie::origin), field("orderNumber", &FicheAnomalie::order_number, kDefault),
        field("poste", &FicheAnomalie::poste), field("centre", &FicheAnomalie::centre, kDefault),
        field("installation", &FicheAnomalie::installation, kDefault),
        field("installationName", &FicheAnomalie::installation_name, kDefault),
        field("referenceDocs", &FicheAnomalie::reference_docs, kDefault),
        field("indice", &FicheAnomalie::indice, kDefault), field("subject", &FicheAnomalie::subject),
        field("description", &FicheAnomalie::description, kDefault),
        field("proposals", &FicheAnomalie::proposals, kDefault), field("blocking", &FicheAnomalie::blocking),
        field("reprise", &FicheAnomalie::reprise, kDefault),
        field("reserve", &FicheAnomalie::reserve, kLeftOutWhenEmpty),
        field("photos", &FicheAnomalie::photos, kLeftOutWhenEmpty),
        field("createdBy", &FicheAnomalie::created_by), field("createdAt", &FicheAnomalie::created_at),
        field("sent", &FicheAnomalie::sent, kLeftOutWhenEmpty),
        field("acknowledged", &FicheAnomalie::acknowledged, kLeftOutWhenEmpty),
        field("decision", &FicheAnomalie::decision, kLeftOutWhenEmpty),
        field("closure", &FicheAnomalie::closure, kLeftOutWhenEmpty),
        field("cancelReason", &FicheAnomalie::cancel_reason, kDefault));
  }
};

// The argument `fa` of `fa_save`: whatever text carried it, read as a parsed value, its keys met in
// ascending byte order, so that the fault reported is the same on every front.
struct FicheAnomalieArgument {
  FicheAnomalie sheet;
};

}  // namespace qv::protocol::fiche_anomalie

// Compiled once, in fiche.cpp.
QV_JSON_COMPILED_APART(qv::protocol::fiche_anomalie::FicheAnomalie)

namespace qv::json {

template <>
struct Codec<qv::protocol::fiche_anomalie::FicheAnomalieArgument> {
  template <class S>
  static bool read(S& s, qv::protocol::fiche_anomalie::FicheAnomalieArgument& v) {
    nlohmann::json value;
    if (!s.read_any(value)) return false;
    auto sheet = from_value_ref<qv::protocol::fiche_anomalie::FicheAnomalie>(value);
    if (!sheet) return s.fail_custom(std::move(sheet.error().message));
    v.sheet = std::move(*sheet);
    return true;
  }
};

}  // namespace qv::json

namespace qv::protocol::fiche_anomalie {

QV_RECORD_IO_DECLARE(fiche_anomalie, FicheAnomalie);
QV_RECORD_IO_DECLARE(reserve_link, ReserveLink);
QV_RECORD_IO_DECLARE(decision, Decision);
QV_RECORD_IO_DECLARE(closure, Closure);
QV_RECORD_IO_DECLARE(signature, Signature);

}  // namespace qv::protocol::fiche_anomalie
