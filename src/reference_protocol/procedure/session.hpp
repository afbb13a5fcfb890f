#pragma once
// The written form of a procedure session: the document followed, the results entered, the evidence
// attached, the amendments made after closing, and the review. The compact text is the session's stored
// payload and the data of its replicated record; the rules of the session's content are checked before it
// is stored, not here.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "reference_protocol/procedure/document.hpp"

namespace qv::reference_protocol::procedure {

// The closed sets of a session's words. The record keeps the words as they were written; the rules read them
// once into these (none: a word outside the set), so that every decision on them is a checked switch.
enum class SessionState : std::uint8_t { kDraft, kSubmitted, kValidated, kClosed, kReviewRequired };
inline constexpr std::array<std::string_view, 5> kSessionStateWords = {"draft", "submitted", "validated", "closed",
                                                                        "review_required"};
enum class ResultStatus : std::uint8_t {
  kPending,
  kBlocked,
  kDone,
  kNotDone,
  kInProgress,
  kNonConforming,
  kNotApplicable,
};
inline constexpr std::array<std::string_view, 7> kResultStatusWords = {
    "pending", "blocked", "done", "not_done", "in_progress", "non_conforming", "not_applicable"};

std::optional<SessionState> session_state(std::string_view word);
std::optional<ResultStatus> result_status(std::string_view word);
constexpr std::string_view word_of(SessionState state) { return kSessionStateWords[static_cast<std::size_t>(state)]; }

// The result of one block; every key is always written, a none as null.
struct ResultEntry {
  std::string status;
  std::optional<std::string> value;  // decimal text
  std::optional<std::string> unit;
  std::string observation;
  std::optional<std::string> branch;  // the choice taken at a branch block
  bool operator==(const ResultEntry&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ResultEntry", field("status", &ResultEntry::status), field("value", &ResultEntry::value),
                  field("unit", &ResultEntry::unit), field("observation", &ResultEntry::observation),
                  field("branch", &ResultEntry::branch));
  }
};

struct Evidence {
  std::string id;
  std::string block_id;
  std::string name;
  std::string mime;
  std::string sha256;
  std::string data;  // the file as the record keeps it (base64)
  bool operator==(const Evidence&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Evidence", field("id", &Evidence::id), field("blockId", &Evidence::block_id),
                  field("name", &Evidence::name), field("mime", &Evidence::mime), field("sha256", &Evidence::sha256),
                  field("data", &Evidence::data));
  }
};

struct Amendment {
  std::string id;
  std::string at;
  std::string author;
  std::string reason;
  std::string text;
  bool operator==(const Amendment&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Amendment", field("id", &Amendment::id), field("at", &Amendment::at),
                  field("author", &Amendment::author), field("reason", &Amendment::reason),
                  field("text", &Amendment::text));
  }
};

struct ProcedureSession {
  std::vector<Amendment> amendments;  // left out when empty
  Document document;
  std::string state;
  std::string equipment;
  std::string location;
  std::string created_at;
  std::string updated_at;
  std::string creator;
  std::map<std::string, ResultEntry> results;  // by block id, in byte order of the keys
  std::vector<Evidence> evidence;
  std::optional<std::string> reviewer;     // written as null when none
  std::optional<std::string> reviewed_at;  // written as null when none
  bool operator==(const ProcedureSession&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ProcedureSession",
                  field("amendments", &ProcedureSession::amendments, kDefault | kOmitDefault),
                  field("document", &ProcedureSession::document), field("state", &ProcedureSession::state),
                  field("equipment", &ProcedureSession::equipment), field("location", &ProcedureSession::location),
                  field("createdAt", &ProcedureSession::created_at),
                  field("updatedAt", &ProcedureSession::updated_at), field("creator", &ProcedureSession::creator),
                  field("results", &ProcedureSession::results), field("evidence", &ProcedureSession::evidence),
                  field("reviewer", &ProcedureSession::reviewer),
                  field("reviewedAt", &ProcedureSession::reviewed_at));
  }
};

// A read failure: the reader's message, with " at line L column C" when read from JSON text.
using SessionReadResult = std::expected<ProcedureSession, std::string>;

// The four readers give the same verdicts, except that only text (and content buffered from text) refuses a
// key given twice; a parsed value kept the last occurrence.
SessionReadResult procedure_session_from_json(std::string_view text);
// A value the reader takes over (texts, the embedded document's pictures included, are moved out).
SessionReadResult procedure_session_from_value(nlohmann::json&& value);
// A value the reader only borrows (the command argument): everything copied, the value left unchanged.
SessionReadResult procedure_session_from_value_ref(const nlohmann::json& value);
// Content buffered before its kind was known (a replication payload whose "data" came first).
SessionReadResult procedure_session_from_content(qv::json::Content&& content);

// The session as a generic value: keys print in byte order at every level.
nlohmann::json procedure_session_to_value(const ProcedureSession& session);

// Appends the session as compact text: members in the order above, the document by its own writer. With
// an in-memory buffer it cannot fail.
void procedure_session_to_json(std::string& out, const ProcedureSession& session);
std::string procedure_session_to_json(const ProcedureSession& session);

// In-memory values: key-sorted maps, so printed later their keys come out in byte order.
nlohmann::json evidence_to_value(const Evidence& evidence);
nlohmann::json amendment_to_value(const Amendment& amendment);

}  // namespace qv::reference_protocol::procedure
