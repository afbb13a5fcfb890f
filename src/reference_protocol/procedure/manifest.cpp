/*
 * Checks signed manifests and packages, turns an older cache into a catalogue of plain documents,
 * and fills in the pictures of a document. The readers verify a signature before they parse the
 * payload under it, then test its kind and schema version before using the rest. They stop at the
 * first refusal, mostly with the same invalid-package error, so a caller gets a complete result or
 * none. The picture functions work on a document already read and change it in place when asked to
 * embed.
 */
#include "reference_protocol/procedure/manifest.hpp"

#include <cctype>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/json/member.hpp"
#include "domain/text.hpp"
#include "reference_protocol/procedure/validation.hpp"
#include "reference_protocol/validation.hpp"

namespace qv::reference_protocol::procedure {
namespace {

using nlohmann::json;

std::unexpected<AppError> invalid() { return std::unexpected(invalid_procedure_package_error()); }

using qv::text::as_text;

using ::qv::json::member;

// Null covers both a member not found and one that is not a string. The pointer aims into the JSON
// value, so it must not be used once that value is changed or gone.
const std::string* text_member(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// nlohmann counts signed and unsigned numbers as integers but stores them apart. An unsigned one
// is compared as such, because 2^64 - 1 read as int64 would come out as -1. A float such as 3.0 is
// refused.
bool integer_equals(const json* v, std::int64_t expected) {
  if (!v || !v->is_number_integer()) return false;
  if (v->is_number_unsigned()) return expected >= 0 && v->get<std::uint64_t>() == static_cast<std::uint64_t>(expected);
  return v->get<std::int64_t>() == expected;
}

// A JSON integer that is not negative.
std::optional<std::uint64_t> non_negative(const json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Taken before the signed read, where a number above 2^63 - 1 would turn negative and be
  // refused.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const std::int64_t i = v->get<std::int64_t>();
  if (i < 0) return std::nullopt;
  return static_cast<std::uint64_t>(i);
}

// A "%Y-%m-%d %H:%M:%S%.f%#z" date-time: a space between date and time, an optional fraction, and an offset
// "+hh:mm", "+hhmm" or "+hh". Brought to the RFC 3339 form and read as such.
bool spaced_date_time(std::string_view s) {
  // 19 bytes of date and time, a sign and two offset digits make 22, the shortest form. The length
  // test comes first so that s[10] exists.
  if (s.size() < 22 || s[10] != ' ') return false;
  // The search starts after the seconds; from the beginning it would stop at the first hyphen of
  // the date.
  std::size_t sign = s.find_first_of("+-", 19);
  if (sign == std::string_view::npos) return false;
  std::string_view offset = s.substr(sign + 1);
  auto two_digits = [](std::string_view d) { return d.size() == 2 && std::isdigit(static_cast<unsigned char>(d[0])) &&
                                                    std::isdigit(static_cast<unsigned char>(d[1])); };
  std::string normal(s.substr(0, sign + 1));
  if (offset.size() == 2 && two_digits(offset)) {
    // "+02" and "+0200" both become "+02:00". An offset that already has its colon is copied as it
    // is, and its digits are left to parse_rfc3339.
    normal += std::string(offset) + ":00";
  } else if (offset.size() == 4 && two_digits(offset.substr(0, 2)) && two_digits(offset.substr(2))) {
    normal += std::string(offset.substr(0, 2)) + ":" + std::string(offset.substr(2));
  } else if (offset.size() == 5 && offset[2] == ':') {
    normal += offset;
  } else {
    return false;
  }
  return parse_rfc3339(normal).has_value();
}

// The limit counts bytes, not characters, so accented letters weigh more in UTF-8. An empty text
// passes; a missing one does not.
bool short_text(const json& document, std::string_view key) {
  const std::string* t = text_member(document, key);
  return t && t->size() <= 2000;
}

Result<json> parse_payload(std::string_view text) {
  auto parsed = qv::json::parse(text);
  if (!parsed) return invalid();
  return std::move(*parsed);
}

// The compact text of a value, keys in byte order: how an envelope kept as a value is turned back into bytes.
std::string compact(const json& v) { return qv::json::to_text(v); }

}  // namespace

bool is_published_item(const json& item) {
  const std::string* state = item.is_object() ? text_member(item, "state") : nullptr;
  return state && revision_state(*state) == RevisionState::kPublished;
}

// A key that cannot be read is reported as an invalid local copy, not as an invalid package like
// the failures below.
Result<ServerPublicKey> load_procedure_public_key(std::string_view pem) {
  auto key = parse_server_public_key(pem);
  if (!key) return fail(invalid_local_copy_error());
  return *key;
}

Result<json> verify_procedure_manifest(std::string_view bytes, const ServerPublicKey& key) {
  auto payload = verify_signed_payload(bytes, key);
  if (!payload) return invalid();
  json manifest = TRY(parse_payload(as_text(*payload)));
  const std::string* kind = text_member(manifest, "kind");
  // A correctly signed payload of another kind or version gets its own message, apart from the
  // invalid-package error.
  if (!kind || *kind != kManifestKind || !integer_equals(member(manifest, "schemaVersion"), 3))
    return fail(AppError::validation(kServerUpdateMessage));
  const std::string* checked = text_member(manifest, "checkedAt");
  if (!checked || !parse_rfc3339(*checked)) return invalid();
  const json* items = member(manifest, "items");
  if (!items || !items->is_array() || items->size() > 5000) return invalid();
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> procedures;
  // Stands in for a missing document so that the reference below has something to bind to; the
  // item is then refused for want of a procedureId.
  static const json kNull;
  for (const json& item : *items) {
    const json* found = member(item, "document");
    const json& document = found ? *found : kNull;
    const std::string* id = text_member(item, "id");
    const std::string* procedure = text_member(document, "procedureId");
    if (!id || !procedure || !is_identifier(*id) || !is_identifier(*procedure)) return invalid();
    // Two separate rules: a revision is listed once, and a procedure has one entry only, even if a
    // second entry names a different revision.
    if (!ids.insert(*id).second || !procedures.insert(*procedure).second) return invalid();
    const std::string* state = text_member(item, "state");
    if (!state || revision_state(*state) != RevisionState::kPublished) return invalid();
    const std::string* revision = text_member(document, "revisionId");
    if (!revision || *revision != *id) return invalid();
    const std::string* sha = text_member(item, "sha256");
    if (!is_sha256_hex(sha ? std::string_view(*sha) : std::string_view())) return invalid();
    auto size = non_negative(member(item, "size"));
    if (!size || *size > kMaxPackageBytes) return invalid();
    for (std::string_view key_name : {"reference", "title", "version", "family"})
      if (!short_text(document, key_name)) return invalid();
    // The list must be present and empty: a manifest entry describes a document without its
    // contents, which come from read_procedure_package.
    const json* sections = member(document, "sections");
    if (!sections || !sections->is_array() || !sections->empty()) return invalid();
  }
  // Called for its checks alone; the set is dropped and the list stays in the manifest returned.
  TRY(purged_procedure_sources(manifest));
  return manifest;
}

// No list at all means nothing was purged and gives an empty set, while a malformed entry or a
// repeated digest refuses the whole list.
Result<std::set<std::string>> purged_procedure_sources(const json& value) {
  std::set<std::string> out;
  const json* list = member(value, "purgedSources");
  if (!list) return out;
  if (!list->is_array() || list->size() > 10'000) return invalid();
  for (const json& entry : *list) {
    const std::string* sha = text_member(entry, "sha256");
    if (!sha || !is_sha256_hex(*sha) || !out.insert(*sha).second) return invalid();
    const std::string* at = text_member(entry, "deletedAt");
    if (!at || !(parse_rfc3339(*at) || spaced_date_time(*at))) return invalid();
  }
  return out;
}

std::optional<Instant> catalogue_instant(const json& catalogue) {
  const std::string* checked = text_member(catalogue, "checkedAt");
  if (!checked) return std::nullopt;
  return parse_rfc3339(*checked);
}

// Equal instants do not count as older, so the same manifest can be taken again. Without an
// instant on either side the answer is false.
bool manifest_older_than_catalogue(std::optional<Instant> stored, const json& manifest) {
  if (!stored) return false;
  auto at = catalogue_instant(manifest);
  return at && *stored > *at;
}

// The document returned has passed the signature, kind, version and shape tests;
// validate_procedure_document is not called here, unlike in migrate_procedure_cache.
Result<Document> read_procedure_package(std::string_view envelope, const ServerPublicKey& key) {
  auto payload = verify_signed_envelope(envelope, key, kProcedurePackageCap);
  if (!payload) return invalid();
  json package = TRY(parse_payload(as_text(*payload)));
  const std::string* kind = text_member(package, "kind");
  if (!kind || *kind != kPackageKind || !integer_equals(member(package, "schemaVersion"), 2)) return invalid();
  auto it = package.find("document");
  if (it == package.end()) return invalid();
  // Moved out to spare a copy of the texts and pictures; the package is local and not read again.
  auto document = procedure_document_from_value(std::move(*it));
  if (!document) return invalid();
  return std::move(*document);
}

// Accepts two forms: a wrapper holding a signed manifest beside a map of envelopes, or one signed
// catalogue whose items carry their envelopes. Both are brought to the second form item by item,
// then share the same checks. One bad item refuses the whole cache.
Result<json> migrate_procedure_cache(std::string_view bytes, const ServerPublicKey& key) {
  // 768 MiB (768 * 1,048,576), tested before parsing so that larger input costs no memory for a
  // parsed tree.
  if (bytes.size() > 805'306'368) return invalid();
  json input = TRY(parse_payload(bytes));
  std::string envelope;
  const json* packages = nullptr;
  const std::string* input_kind = text_member(input, "kind");
  if (input_kind && *input_kind == "quentrovia.procedure-cache-v2") {
    const json* manifest = member(input, "manifest");
    envelope = compact(manifest ? *manifest : json());
    packages = member(input, "documents");
    static const json kNull;
    // Keeps the pointer non-null, since that is how the code below knows the wrapper form was
    // read. Looking up an item's envelope then fails on the is_object test.
    if (!packages) packages = &kNull;
  } else {
    envelope = std::string(bytes);
  }
  auto payload = verify_signed_payload(envelope, key);
  if (!payload) return invalid();
  json catalogue = TRY(parse_payload(as_text(*payload)));

  const std::string* kind = text_member(catalogue, "kind");
  // True only when packages is non-null, which the loop relies on when it dereferences it. A
  // version 2 manifest given without its wrapper is refused.
  const bool from_map = packages && kind && *kind == kManifestKind && integer_equals(member(catalogue, "schemaVersion"), 2);
  if (!from_map &&
      !(kind && *kind == "quentrovia.procedure-catalog" && integer_equals(member(catalogue, "schemaVersion"), 1)))
    return invalid();
  const std::string* checked = text_member(catalogue, "checkedAt");
  if (!checked || !parse_rfc3339(*checked)) return invalid();
  const std::set<std::string> purged = TRY(purged_procedure_sources(catalogue));
  json* items = catalogue.is_object() && catalogue.contains("items") ? &catalogue["items"] : nullptr;
  if (!items || !items->is_array() || items->size() > 5000) return invalid();

  std::unordered_set<std::string> revisions;
  for (json& item : *items) {
    if (!item.is_object()) return invalid();
    if (from_map) {
      const std::string* id = text_member(item, "id");
      if (!id || !packages->is_object() || !packages->contains(*id)) return invalid();
      // The map lies outside the manifest's signature, so each envelope is tied to it by the
      // digest and size in the signed item. Both are measured on the compact text, so a change in
      // how compact writes JSON would make existing caches fail here.
      item["envelope"] = packages->at(*id);
      const std::string text = compact(item["envelope"]);
      const std::string* sha = text_member(item, "sha256");
      auto size = non_negative(member(item, "size"));
      if (!sha || *sha != qv::sha256_hex(text) || !size || *size != text.size()) return invalid();
    }
    const json* item_envelope = member(item, "envelope");
    if (!item_envelope) return invalid();
    auto package_bytes = verify_signed_envelope(compact(*item_envelope), key, kProcedurePackageCap);
    if (!package_bytes) return invalid();
    json package = TRY(parse_payload(as_text(*package_bytes)));
    const std::string* package_kind = text_member(package, "kind");
    // Version 1 packages belong to this older cache; read_procedure_package takes version 2.
    if (!package_kind || *package_kind != kPackageKind || !integer_equals(member(package, "schemaVersion"), 1))
      return invalid();
    const json* document_value = member(package, "document");
    if (!document_value) return invalid();
    // Borrowed, not moved, because the same value is copied into the item further down.
    auto document = procedure_document_from_value(*document_value);
    if (!document || validate_procedure_document(*document)) return invalid();
    const std::string* id = text_member(item, "id");
    if (!id || *id != document->revision_id || !revisions.insert(*id).second) return invalid();
    const std::string* state = text_member(item, "state");
    // Any state that revision_state knows is kept here, whereas verify_procedure_manifest takes
    // published items only.
    if (!state || !revision_state(*state)) return invalid();
    bool source_deleted = false;
    // A document whose source was purged can stay only if it does not need figures from that
    // source; otherwise the migration fails.
    if (document->source && purged.contains(document->source->sha256)) {
      if (needs_source_figures(*document)) return invalid();
      source_deleted = true;
    }
    item["sourceDeleted"] = source_deleted;
    item["document"] = *document_value;
    // Comes last because item_envelope points at the value removed here.
    item.erase("envelope");
  }
  return catalogue;
}

// Pictures come in reading order, a block's own before those of its table cells. The pointers aim
// into the document, so adding or removing sections, blocks or cells can leave them dangling.
std::vector<const ImageAsset*> document_images(const Document& document) {
  std::vector<const ImageAsset*> out;
  for (const auto& section : document.sections)
    for (const auto& block : section.blocks) {
      if (block.image) out.push_back(&*block.image);
      for (const auto& cell : block.table_rich)
        if (cell.image) out.push_back(&*cell.image);
    }
  return out;
}

std::vector<ImageAsset*> document_images(Document& document) {
  std::vector<ImageAsset*> out;
  for (auto& section : document.sections)
    for (auto& block : section.blocks) {
      if (block.image) out.push_back(&*block.image);
      for (auto& cell : block.table_rich)
        if (cell.image) out.push_back(&*cell.image);
    }
  return out;
}

// A picture that already has data is skipped, so a second call asks only for those still empty. On
// failure the pictures filled before it keep their data.
std::optional<std::string_view> embed_images(Document& document, const ImageBytes& bytes_of) {
  for (ImageAsset* image : document_images(document)) {
    if (!image->data.empty()) continue;
    auto bytes = bytes_of(image->sha256);
    if (!bytes) return "Image absente";
    // The digest is taken over the raw bytes, before Base64, and a mismatch leaves the picture's
    // data empty.
    if (qv::sha256_hex(*bytes) != image->sha256) return "Empreinte image invalide";
    image->data = qv::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
  }
  return std::nullopt;
}

}  // namespace qv::reference_protocol::procedure
