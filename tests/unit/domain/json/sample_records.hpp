/*
 * Pairs plain value structs with constexpr descriptions of their JSON form, which from_json,
 * to_json and to_value work from, so a type needs no reading or writing code of its own. The order
 * of the field() calls sets the order of the written keys, and the flags on a field settle whether
 * its key may be missing and whether a default is left out. The types nest: Operation and State
 * carry a Payload, which holds a Project or a Sheet, and Receipt may carry a State. The equality
 * operators let tests compare a record with what was read back.
 */
#pragma once
// Records shaped like the replication envelope and the VT book, declared the way every record of the
// system declares itself; shared by the tests, the fuzz target and the benchmark.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/json/json.hpp"

namespace qv::json::sample {

using TextMap = std::map<std::string, std::string>;

// Field order matters for reading as well as writing: a Company is also accepted as an array by
// position, so ["<uuid>","b"] gives id first and name second.
struct Company {
  Uuid id;
  std::string name;
  bool operator==(const Company&) const = default;
  static constexpr auto json_record() {
    return record("Company", field("id", &Company::id), field("name", &Company::name));
  }
};

// Keys may come in any order, but a missing `kind`, a repeated `id` or an undeclared key is
// refused. The unknown-field message lists the names in declared order, so reordering the fields
// changes that text too.
struct ProjectRecord {
  Uuid id;
  std::string kind;
  std::optional<Uuid> parent_id;
  std::optional<Uuid> equipment_id;
  TextMap fields;
  bool operator==(const ProjectRecord&) const = default;
  static constexpr auto json_record() {
    return record("ProjectRecord", field("id", &ProjectRecord::id), field("kind", &ProjectRecord::kind),
                  field("parentId", &ProjectRecord::parent_id), field("equipmentId", &ProjectRecord::equipment_id),
                  field("fields", &ProjectRecord::fields));
  }
};

struct Project {
  std::string name;
  std::string number;
  std::string status;
  // std::map keeps keys unique and in byte order, so entries are written sorted whatever order
  // they were inserted in: "B" comes before "a".
  TextMap details;
  std::optional<Company> company;
  std::vector<ProjectRecord> records;
  bool operator==(const Project&) const = default;
  // A text without `company` or `records` still reads: the first is optional, the second has
  // kDefault and stays an empty vector. Without kOmitDefault, an empty `records` would still be
  // written.
  static constexpr auto json_record() {
    return record("Project", field("name", &Project::name), field("number", &Project::number),
                  field("status", &Project::status), field("details", &Project::details),
                  field("company", &Project::company), field("records", &Project::records, kDefault));
  }
};

struct FrozenVersion {
  Uuid id;
  std::string created_at;
  bool operator==(const FrozenVersion&) const = default;
  static constexpr auto json_record() {
    return record("FrozenVersion", field("id", &FrozenVersion::id), field("createdAt", &FrozenVersion::created_at));
  }
};

struct Sheet {
  bool deleted = false;
  std::string title;
  TextMap inputs;
  nlohmann::json result;
  std::optional<std::string> completed_at;
  std::optional<FrozenVersion> version;
  // Written by hand because `result` goes through values_equal, which tells the integer 1 from the
  // float 1.0 where nlohmann's own == does not. A member added to Sheet must be added here as
  // well, or differences in it go unnoticed.
  bool operator==(const Sheet& o) const {
    return deleted == o.deleted && title == o.title && inputs == o.inputs && values_equal(result, o.result) &&
           completed_at == o.completed_at && version == o.version;
  }
  static constexpr auto json_record() {
    // A false `deleted` is left out of the text and a missing key reads as false; when true it is
    // written as the first key.
    return record("Sheet", field("deleted", &Sheet::deleted, kDefault | kOmitDefault), field("title", &Sheet::title),
                  field("inputs", &Sheet::inputs), field("result", &Sheet::result),
                  field("completedAt", &Sheet::completed_at), field("version", &Sheet::version));
  }
};

// Position ties a word to a variant alternative of Payload: index 0, "project", is Project and
// index 1, "sheet", is Sheet. Both lists must change together.
inline constexpr std::array<std::string_view, 2> kKinds{"project", "sheet"};

struct Payload {
  // A default-constructed Payload holds an empty Project, the first alternative. Equality compares
  // the alternative held before its contents, so a Project never equals a Sheet.
  std::variant<Project, Sheet> value;
  bool operator==(const Payload&) const = default;
  // Gives {"kind":"project","data":{...}}. The type of `data` is known only once `kind` has been
  // read, so key order affects how a reader has to proceed.
  static constexpr auto json_tagged() { return tagged("Payload", "kind", "data", &Payload::value, kKinds); }
};

struct Operation {
  std::uint32_t schema = 0;
  Uuid operation_id;
  Uuid organization_id;
  Uuid project_id;
  Uuid entity_id;
  std::int64_t base_revision = 0;
  // An empty optional is written as null, not dropped, since these two fields carry no
  // kOmitDefault.
  std::optional<Uuid> dependency;
  std::optional<Uuid> resolves;
  Payload payload;
  bool operator==(const Operation&) const = default;
  static constexpr auto json_record() {
    return record("Operation", field("schema", &Operation::schema), field("operationId", &Operation::operation_id),
                  field("organizationId", &Operation::organization_id), field("projectId", &Operation::project_id),
                  field("entityId", &Operation::entity_id), field("baseRevision", &Operation::base_revision),
                  field("dependency", &Operation::dependency), field("resolves", &Operation::resolves),
                  field("payload", &Operation::payload));
  }
};

struct State {
  Uuid entity_id;
  Uuid project_id;
  std::int64_t revision = 0;
  Payload payload;
  Uuid author_id;
  std::string author_name;
  Uuid device_id;
  Uuid operation_id;
  std::string accepted_at;
  bool operator==(const State&) const = default;
  static constexpr auto json_record() {
    // The unknown-key policy is set per record; this one passes kIgnore, while the payload nested
    // in it follows its own declaration.
    return record("State", UnknownKeys::kIgnore, field("entityId", &State::entity_id),
                  field("projectId", &State::project_id), field("revision", &State::revision),
                  field("payload", &State::payload), field("authorId", &State::author_id),
                  field("authorName", &State::author_name), field("deviceId", &State::device_id),
                  field("operationId", &State::operation_id), field("acceptedAt", &State::accepted_at));
  }
};

struct Cursor {
  std::string prefix_digest;
  Uuid epoch;
  std::int64_t sequence = 0;
  std::int64_t authorization_revision = 0;
  Uuid organization_id;
  Uuid account_id;
  bool operator==(const Cursor&) const = default;
  static constexpr auto json_record() {
    // kDefault alone works on reading only: a missing `prefixDigest` leaves the empty string, yet
    // an empty one is still written.
    return record("Cursor", field("prefixDigest", &Cursor::prefix_digest, kDefault), field("epoch", &Cursor::epoch),
                  field("sequence", &Cursor::sequence),
                  field("authorizationRevision", &Cursor::authorization_revision),
                  field("organizationId", &Cursor::organization_id), field("accountId", &Cursor::account_id));
  }
};

struct Receipt {
  Uuid operation_id;
  std::string status;
  std::optional<std::string> code;
  std::optional<State> state;
  bool operator==(const Receipt&) const = default;
  static constexpr auto json_record() {
    return record("Receipt", UnknownKeys::kIgnore, field("operationId", &Receipt::operation_id),
                  field("status", &Receipt::status), field("code", &Receipt::code), field("state", &Receipt::state));
  }
};

struct Decision {
  Uuid project_id;
  // Starts as false, so a Decision that nobody has filled in does not allow anything.
  bool allowed = false;
  std::optional<std::string> role;
  bool operator==(const Decision&) const = default;
  static constexpr auto json_record() {
    return record("ProjectAccessDecision", field("projectId", &Decision::project_id),
                  field("allowed", &Decision::allowed), field("role", &Decision::role, kDefault));
  }
};

// A book whose leading fields, one in the middle and the last have defaults.
struct Book {
  // This initializer serves twice: it is the value a missing `kind` reads as and the value that is
  // left out when writing. "vt" is omitted, "controles" is written; changing the initializer
  // changes what existing texts mean.
  std::string kind = "vt";
  // The underscore avoids the C++ keyword; the JSON key is plain `template`.
  std::string template_ = "ig";
  std::string state;
  std::optional<std::string> trashed_at;
  std::uint32_t number = 0;
  std::optional<std::string> previous_edition;
  TextMap signatures;
  bool operator==(const Book&) const = default;
  static constexpr auto json_record() {
    return record("Book", field("kind", &Book::kind, kDefault | kOmitDefault),
                  field("template", &Book::template_, kDefault | kOmitDefault), field("state", &Book::state),
                  field("trashedAt", &Book::trashed_at), field("number", &Book::number),
                  field("previousEdition", &Book::previous_edition, kDefault),
                  field("signatures", &Book::signatures, kDefault | kOmitDefault));
  }
};

enum class Review { kDraft, kToReview, kPublished };
// Words stand in enumerator order, so kToReview, value 1, is "to_review". A new enumerator needs
// its word at the same index. The unnamed parameter serves only to pick the overload by type.
constexpr std::array<std::string_view, 3> json_words(Review) { return {"draft", "to_review", "published"}; }

struct Block {
  Review review = Review::kDraft;
  // Written as a number, 0 and not a character, although std::uint8_t is usually a character type.
  std::uint8_t level = 0;
  std::vector<double> widths;
  std::optional<std::array<double, 4>> bounds;
  bool operator==(const Block&) const = default;
  static constexpr auto json_record() {
    return record("Block", field("review", &Block::review), field("level", &Block::level),
                  field("widths", &Block::widths, kDefault | kOmitDefault),
                  field("bounds", &Block::bounds, kDefault | kOmitDefault));
  }
};

}  // namespace qv::json::sample
