/*
 * Turns one archived record into short passages, and passages into proofs. check_archived_field
 * gathers the title, inputs and result members as entries, applies the size budgets to the whole
 * set, and only then slices them into numbered parts. validate_field_location takes such passages
 * with the description of their source, splits the locators back into field and part, and runs the
 * proofs through is_valid_proof. In either step one failing item refuses the whole call. The same
 * source and passage yield the same identifier.
 */
#include "knowledge/record_fields.hpp"

#include <charconv>

#include "domain/json/write.hpp"
#include "domain/text.hpp"
#include "domain/encoding.hpp"

namespace qv::knowledge {
namespace {

constexpr std::size_t kMaxInputs = 2048;
constexpr std::size_t kTitleMaxBytes = 4000;
constexpr std::size_t kInputKeyMaxBytes = 128;
constexpr std::size_t kInputValueMaxBytes = 16000;
constexpr std::size_t kMaxEntries = 4096;
constexpr std::size_t kEntryPathMaxBytes = 300;
// An input entry reaches at most 128 + 3 + 16,000 = 16,131 bytes, so this limit matters for result
// members, whose JSON has no earlier limit.
constexpr std::size_t kEntryTextMaxBytes = 100000;
constexpr std::size_t kEntriesTotalMaxBytes = 1048576;
constexpr std::size_t kMaxPassages = 4096;
constexpr std::string_view kPartMark = "#part=";

struct Entry {
  std::string path;
  std::string text;
};

// Appends the pieces of at most kPassageMaxChars characters of one entry's text.
void slice_entry(const Entry& entry, std::vector<FieldPassage>& out) {
  const std::string_view text = entry.text;
  std::size_t pos = 0;
  std::size_t part = 0;
  // An empty text, such as an empty title, yields no passage.
  while (pos < text.size()) {
    const std::size_t begin = pos;
    for (std::size_t chars = 0; chars < kPassageMaxChars && pos < text.size(); ++chars) {
      auto d = text::decode_utf8_at(text, pos);
      // An undecodable byte counts as one character, so the loop still advances. Decoded sequences
      // are stepped over whole, so a cut does not split them: 2,500 characters give parts 0, 1 and
      // 2 of 1,000, 1,000 and 500.
      pos += d ? d->length : 1;
    }
    out.push_back({"/" + entry.path + std::string(kPartMark) + std::to_string(part++),
                   std::string(text.substr(begin, pos - begin))});
  }
}

// An unsigned 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> parse_part(std::string_view s) {
  // std::from_chars takes no leading "+", so it is removed first; the digit check then refuses a
  // second sign, as in "++7".
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // 4294967296 is one past the 32-bit range and is refused here; a smaller value such as 5000
  // passes and meets the part limit in is_valid_proof.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string escape_pointer_token(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  // A single pass over the input keeps the "~" it writes from being escaped again: "a/b~c" becomes
  // "a~1b~0c".
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out.push_back(c);
  }
  return out;
}

KnowledgeResult<std::vector<FieldPassage>> check_archived_field(std::string_view title,
                                                                const std::map<std::string, std::string>& inputs,
                                                                const nlohmann::json& result) {
  if (inputs.size() > kMaxInputs || title.size() > kTitleMaxBytes) return refuse(KnowledgeError::budget_exceeded());
  std::vector<Entry> entries;
  entries.push_back({"title", std::string(title)});
  for (const auto& [key, value] : inputs) {
    if (key.empty() || key.size() > kInputKeyMaxBytes || value.size() > kInputValueMaxBytes)
      return refuse(KnowledgeError::invalid(kInvalidArchivedFieldMessage));
    // The limits come first, so a blank value that is too long is refused rather than skipped.
    if (!text::is_non_blank(value)) continue;
    entries.push_back({"inputs/" + escape_pointer_token(key), key + " : " + value});
  }
  if (result.is_object()) {
    // Object members of a value are held in ascending byte order of their keys.
    for (const auto& [key, member] : result.items())
      entries.push_back({"result/" + escape_pointer_token(key), key + " : " + json::to_text(member)});
  }

  if (entries.size() > kMaxEntries) return refuse(KnowledgeError::budget_exceeded());
  std::size_t total = 0;
  for (const Entry& e : entries) {
    if (e.path.size() > kEntryPathMaxBytes || e.text.size() > kEntryTextMaxBytes)
      return refuse(KnowledgeError::budget_exceeded());
    total += e.text.size();
  }
  if (total > kEntriesTotalMaxBytes) return refuse(KnowledgeError::budget_exceeded());

  std::vector<FieldPassage> passages;
  for (const Entry& e : entries) {
    slice_entry(e, passages);
    // Checked after each entry: 100,000 bytes make at most 100 parts, so the list overshoots the
    // limit by no more than that.
    if (passages.size() > kMaxPassages) return refuse(KnowledgeError::budget_exceeded());
  }
  return passages;
}

std::string record_passage_id(std::string_view pipeline, std::string_view organization, std::string_view project,
                              std::string_view version_id, std::string_view source_sha, std::string_view locator,
                              std::string_view text) {
  std::string joined;
  joined.reserve(pipeline.size() + organization.size() + project.size() + version_id.size() + source_sha.size() +
                 locator.size() + text.size() + 6);
  for (std::string_view part : {pipeline, organization, project, version_id, source_sha, locator}) {
    joined += part;
    joined += ':';
  }
  joined += text;
  return sha256_hex(joined);
}

KnowledgeResult<std::map<std::string, Proof>> validate_field_location(const RecordSource& source,
                                                                      std::vector<FieldPassage> passages) {
  if (source.scope.library) return refuse(KnowledgeError::invalid(kOutOfProjectSourceMessage));
  std::map<std::string, Proof> proofs;
  for (FieldPassage& passage : passages) {
    // The search runs from the end because the suffix comes last: "/inputs/a~1b#part=2" splits
    // into field "/inputs/a~1b" and part 2.
    const std::size_t mark = passage.locator.rfind(kPartMark);
    if (mark == std::string::npos) return refuse(KnowledgeError::invalid(kInvalidFieldLocationMessage));
    auto part = parse_part(std::string_view(passage.locator).substr(mark + kPartMark.size()));
    if (!part) return refuse(KnowledgeError::invalid(kInvalidFieldFragmentMessage));

    Proof proof;
    // The identifier must be computed before passage.text is moved into the proof below.
    proof.id = record_passage_id(source.pipeline, source.scope.organization, source.scope.project, source.version_id,
                                 source.source_sha, passage.locator, passage.text);
    proof.scope = source.scope;
    proof.file_id = source.version_id;
    proof.edition_id = source.version_id;
    proof.source_sha = source.source_sha;
    proof.document_revision = source.revision;
    proof.edition_revision = 1;
    proof.extraction_revision = source.pipeline;
    // Page 0 and the default zero bounds are what is_valid_proof demands of a record proof.
    proof.page = 0;
    proof.text = std::move(passage.text);
    proof.method = "record";
    proof.record = RecordLocator{source.version_id, passage.locator.substr(0, mark), *part, source.created_at};
    if (auto valid = is_valid_proof(proof); !valid) return refuse(valid.error());
    // Copied out because the proof, and its id with it, is moved into the map by the same call.
    std::string id = proof.id;
    if (!proofs.emplace(std::move(id), std::move(proof)).second)
      return refuse(KnowledgeError::invalid(kDuplicateProofMessage));
  }
  return proofs;
}

}  // namespace qv::knowledge
