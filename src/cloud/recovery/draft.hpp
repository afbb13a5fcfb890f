#pragma once
// The crash-recovery draft of a form (`Draft`) and its file format: one compact JSON object, keys in declared
// order (id, projectId, kind, sheetId, revision, sequence, inputs, recordedAt), absent values written as null,
// inputs in byte order of their names. Reading takes the keys in any order or the array of the eight values,
// refuses an unknown or repeated key, and keeps the later of two equal input names. Under an encrypted profile
// the file is sealed (read with read_sealed_object, written with write_sealed_object).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"
#include "domain/closed_set.hpp"
#include "domain/json/json.hpp"

namespace qv::cloud {

inline constexpr std::string_view kRecoveryDraftsDir = "recovery-drafts";
// The most content a draft file may hold once unsealed.
inline constexpr std::uint64_t kDraftReadLimit = 16'781'312;

// The kinds of a draft, the family of form it belongs to (a draft without kind belongs to a project's own
// forms). The draft and the ticket keep the word; the commands read it once into this (none: a word outside
// the set).
enum class DraftKind : std::uint8_t { kGeo, kNs1, kProject, kCompany };
inline constexpr std::array<std::string_view, 4> kDraftKindWords = {"geo", "ns1", "project", "company"};
constexpr std::optional<DraftKind> draft_kind(std::string_view word) { return word_in<DraftKind>(word, kDraftKindWords); }
// The same of a kind that may be absent: none when it is.
constexpr std::optional<DraftKind> draft_kind_of(const std::optional<std::string>& word) {
  return word ? draft_kind(std::string_view(*word)) : std::nullopt;
}

struct Draft {
  std::string id;
  std::string project_id;
  std::optional<std::string> kind;
  std::optional<std::string> sheet_id;
  std::optional<std::int64_t> revision;
  std::uint64_t sequence = 0;
  std::map<std::string, std::string> inputs;
  std::string recorded_at;
  bool operator==(const Draft&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Draft", field("id", &Draft::id), field("projectId", &Draft::project_id),
                  field("kind", &Draft::kind, kDefault), field("sheetId", &Draft::sheet_id, kDefault),
                  field("revision", &Draft::revision, kDefault), field("sequence", &Draft::sequence),
                  field("inputs", &Draft::inputs), field("recordedAt", &Draft::recorded_at));
  }
};

// A draft file's content; an unreadable one is the storage error of cloud_error_from_json (logged).
Result<Draft> read_draft(std::span<const std::uint8_t> content);
std::string write_draft(const Draft& draft);
// `draft_digest`: hex SHA-256 of the compact [sheetId|null, revision|null, inputs].
std::string draft_digest(const std::optional<std::string>& sheet_id, std::optional<std::int64_t> revision,
                         const std::map<std::string, std::string>& inputs);
// The inputs as compact JSON, names in byte order.
std::string inputs_json(const std::map<std::string, std::string>& inputs);

}  // namespace qv::cloud
