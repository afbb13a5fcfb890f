#pragma once
// The published procedure document: one revision of a procedure (a "mode opératoire"), with its identity,
// editorial data, rights flag, distribution scope, optional source PDF, and its sections of blocks. It is
// what the procedure library, the procedure cache and the procedure sessions exchange.
//
// Every record of the family (Document, Source, Section, Provenance, Block and its parts) reads the object
// form (keys exact and unique, unknown keys refused, any order) and the array form (values in declared
// order), from JSON text, a parsed value or buffered content, and checks the shape only: the content rules
// are those of the document validation, run after reading. Writing is compact, in declared key order, with
// floats in their shortest form (72.0, 1e+16); the JSON value form holds its keys in byte order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "reference_protocol/procedure/block.hpp"
#include "reference_protocol/procedure/source.hpp"

namespace qv::reference_protocol::procedure {

struct Section {
  std::string id;
  std::string title;
  std::vector<Block> blocks;  // reading order
  bool operator==(const Section&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Section", field("id", &Section::id), field("title", &Section::title),
                  field("blocks", &Section::blocks));
  }
};

struct Document {
  std::optional<std::string> publication_mode;  // left out when none
  std::uint32_t schema_version = 0;
  std::string procedure_id;  // common to all revisions of the procedure
  std::string revision_id;
  std::string reference;
  std::string title;
  std::string version;
  std::string owner;
  bool rights_verified = false;
  std::string distribution;
  std::string family;
  std::optional<std::string> effective_at;  // RFC 3339; written as null when none
  std::optional<Source> source;             // written as null when none
  std::vector<Section> sections;
  bool operator==(const Document&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Document", field("publicationMode", &Document::publication_mode, kDefault | kOmitDefault),
                  field("schemaVersion", &Document::schema_version), field("procedureId", &Document::procedure_id),
                  field("revisionId", &Document::revision_id), field("reference", &Document::reference),
                  field("title", &Document::title), field("version", &Document::version),
                  field("owner", &Document::owner), field("rightsVerified", &Document::rights_verified),
                  field("distribution", &Document::distribution), field("family", &Document::family),
                  field("effectiveAt", &Document::effective_at), field("source", &Document::source),
                  field("sections", &Document::sections));
  }
};

// Floats of the procedure family carry a signed exponent (1e+16, 1.5e-7).
inline constexpr qv::json::ExponentSign kFloatStyle = qv::json::ExponentSign::kPlusAndMinus;

// A read failure: the reader's message, with " at line L column C" when read from JSON text.
using ReadResult = std::expected<Document, std::string>;

ReadResult procedure_document_from_json(std::string_view text);
// A parsed value the reader only borrows (everything copied).
ReadResult procedure_document_from_value(const nlohmann::json& value);
// A parsed value the reader takes over (texts, base64 pictures included, are moved out).
ReadResult procedure_document_from_value(nlohmann::json&& value);
// JSON held aside by an enclosing record (a session inside a replication payload).
ReadResult procedure_document_from_content(const qv::json::Content& content);
// The same, the content taken over (texts moved out).
ReadResult procedure_document_from_content(qv::json::Content&& content);

// Compact text, declared key order at every level.
std::string procedure_document_to_json(const Document& document);
void append_procedure_document(std::string& out, const Document& document);
// A generic value: keys in ascending byte order at every level when printed.
nlohmann::json procedure_document_to_value(const Document& document);

// Any record of the family, read and written by the same rules (Block, Run, BlockLayout…).
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
  auto r = qv::json::from_json<T>(text);
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}
template <class T>
std::string write_text(const T& v) {
  return qv::json::to_json(v, kFloatStyle);
}

}  // namespace qv::reference_protocol::procedure
