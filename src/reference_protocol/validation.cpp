/*
 * Judges a whole catalogue and answers nothing or the message of the first rule that fails.
 * validate_catalog checks versions, dates and volumes, then runs the section checks in a fixed
 * order. They share a ValidationState: documents record the ids and edition owners that relations
 * and withdrawals look up later, so the order cannot be changed freely. Categories, documents,
 * editions, files, validations and relations draw their identifiers from one common register. The
 * sets hold views into the catalogue's strings, so the catalogue must stay unchanged while the
 * checks run.
 */
#include "reference_protocol/validation.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "domain/text.hpp"
#include "reference_protocol/rfc3339.hpp"
#include "reference_protocol/search/validation.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv::reference_protocol {
namespace {

constexpr Message kInvalidText = "Texte invalide";
constexpr Message kInvalidAuthor = "Identité éditoriale invalide";
constexpr Message kInvalidId = "Identifiant invalide ou dupliqué";
constexpr Message kInvalidDate = "Date invalide";

// One below the largest signed 64-bit integer, so even the successor of the highest accepted
// version fits that type.
constexpr std::uint64_t kMaxLibraryVersion = 9'223'372'036'854'775'806ull;
// 90 days of 86,400 seconds.
constexpr std::int64_t kMaxValiditySeconds = 7'776'000;
constexpr std::uint64_t kMaxFileSize = 104'857'600;
// 20 GiB over the distinct objects of the library: 204 files of the largest accepted size (100
// MiB) fit, 205 do not.
constexpr std::uint64_t kLibraryQuota = 21'474'836'480ull;

bool is_date(std::string_view text) { return parse_rfc3339(text).has_value(); }

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// ---- Edition metadata ----

enum class MetaRule : std::uint8_t { kText, kLongText, kFlag };

struct MetaKey {
  std::string_view name;
  MetaRule rule;
};

// A closed list: a key missing here makes check_metadata refuse the catalogue, so a new metadata
// key must be added with its rule and the array size raised.
constexpr std::array<MetaKey, 27> kMetadataKeys = {{
    {"status", MetaRule::kText},
    {"nature", MetaRule::kText},
    {"reference", MetaRule::kText},
    {"userIndex", MetaRule::kText},
    {"notes", MetaRule::kText},
    {"provenance", MetaRule::kText},
    {"abrogatory", MetaRule::kFlag},
    {"abrogatoryRaw", MetaRule::kText},
    {"versionDate", MetaRule::kText},
    {"editionDate", MetaRule::kText},
    {"sourceState", MetaRule::kText},
    {"consultedAt", MetaRule::kText},
    {"oldReference", MetaRule::kText},
    {"observations", MetaRule::kText},
    {"coverVersion", MetaRule::kText},
    {"transferable", MetaRule::kFlag},
    {"transferableRaw", MetaRule::kText},
    {"searchIndexes", MetaRule::kLongText},
    {"referenceTexts", MetaRule::kText},
    {"catalogVersion", MetaRule::kText},
    {"applicationRaw", MetaRule::kText},
    {"applicationMode", MetaRule::kText},
    {"applicationDate", MetaRule::kText},
    {"sourceReference", MetaRule::kText},
    {"operatingSafety", MetaRule::kFlag},
    {"operatingSafetyRaw", MetaRule::kText},
    {"previousReference", MetaRule::kText},
}};

Check check_metadata(const Metadata& metadata) {
  // std::map walks the keys in ascending byte order, the order in which they are examined.
  for (const auto& [key, value] : metadata) {
    auto it = std::find_if(kMetadataKeys.begin(), kMetadataKeys.end(), [&](const MetaKey& k) { return k.name == key; });
    if (it == kMetadataKeys.end()) return refuse("Métadonnée inconnue");
    if (it->rule == MetaRule::kFlag) {
      // A flag may be null as well as true or false; a string such as "true" is refused.
      if (!value.is_null() && !value.is_boolean()) return refuse("Indicateur invalide");
      continue;
    }
    if (!value.is_string()) return refuse("Métadonnée invalide");
    // Only the long-text key gets the 200,000-byte bound. This looks at its characters and length,
    // while validate_search_descriptors judges what the text says.
    QV_CHECK(check_text(value.get_ref<const std::string&>(), it->rule == MetaRule::kLongText ? 200'000 : 4'000));
  }
  return {};
}

// ".pdf" at the end once lower-cased: only ASCII letters lower-case to "p", "d" and "f".
bool is_pdf_name(std::string_view name) {
  // Path separators and the colon are refused, so the name is a bare file name. The size test
  // comes before the substr below, whose start would otherwise wrap around.
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos || name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  // Setting bit 0x20 maps "P" (0x50) to "p" (0x70) and leaves "p" alone, so "Plan.PDF" passes.
  return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'd' && (tail[3] | 0x20) == 'f';
}

bool is_lower_hex_digest(std::string_view text) { return is_sha256_hex(text); }

// An integer written without fraction or exponent, from 1 to the page count (a value built in memory may
// hold a positive integer as signed).
bool is_page_of(const JsonValue& page, std::uint32_t pages) {
  // Stays 0 for strings, nulls, fractions, zero and negative numbers, and 0 fails the range test.
  // With 12 pages, 12 passes, while 13 and 12.0 do not.
  std::uint64_t n = 0;
  if (page.is_number_unsigned()) n = page.get<std::uint64_t>();
  else if (page.is_number_integer() && page.get<std::int64_t>() > 0) n = static_cast<std::uint64_t>(page.get<std::int64_t>());
  return n >= 1 && n <= pages;
}

}  // namespace

// ---- Shared checks ----

bool is_identifier(std::string_view text) {
  // Lengths 1 to 128 pass. The ranges are plain ASCII, so an accented letter is refused whatever
  // the locale.
  if (text.empty() || text.size() > 128) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

Check check_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() > max_bytes) return refuse(kInvalidText);
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Line feed is the one control character allowed: tab and carriage return are refused. An
    // empty text passes, so callers that need content test for it themselves.
    if ((c < 0x20 && c != '\n') || c == 0x7f) return refuse(kInvalidText);
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size()) {
      // C2 occurs in UTF-8 only as a lead byte, so the pair cannot match across two characters. C2
      // 85 is refused, while the no-break space C2 A0 passes.
      auto d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9f) return refuse(kInvalidText);
    }
  }
  return {};
}

Check check_author(const Author& author) {
  if (!is_identifier(author.id)) return refuse(kInvalidAuthor);
  if (!qv::text::is_non_blank(author.display_name)) return refuse(kInvalidAuthor);
  return check_text(author.display_name, 200);
}

Check claim_identifier(std::unordered_set<std::string_view>& register_ids, std::string_view text) {
  // The format is tested first, so a malformed identifier is not registered. The register keeps a
  // view, so the string behind `text` must outlive it.
  if (!is_identifier(text) || !register_ids.insert(text).second) return refuse(kInvalidId);
  return {};
}

// ---- NS1 library ----

Check validate_ns1_library(const Catalog& catalog) {
  // Requires catalog.ns1 to be set; validate_catalog tests it before calling.
  const Ns1Library& library = *catalog.ns1;
  if (library.versions.size() > 100) return refuse("Historique NS1 excessif");
  // The first edition with a given id, documents and editions taken in list order.
  std::unordered_map<std::string_view, const Edition*> editions;
  if (!library.versions.empty())
    for (const auto& document : catalog.documents)
      for (const auto& edition : document.editions) editions.emplace(edition.id, &edition);
  std::unordered_set<std::string_view> version_ids;
  std::unordered_set<std::string_view> row_ids;
  std::unordered_set<std::string_view> source_keys;
  std::size_t total_rows = 0;
  // Each version counts for at most 10,001 rows, so an oversized list, refused only later, cannot
  // inflate the reservation: 100 versions reserve at most 1,000,100 entries.
  for (const auto& version : library.versions) total_rows += std::min<std::size_t>(version.rows.size(), 10'001);
  row_ids.reserve(total_rows);
  source_keys.reserve(10'001);
  for (const auto& version : library.versions) {
    // Version ids are unique among versions only; they do not enter the common register, so one
    // may equal a document id.
    if (!is_identifier(version.id) || !version_ids.insert(version.id).second) return refuse("Version NS1 invalide");
    if (version.revision < 1 || version.extraction_revision < 1) return refuse("Version NS1 invalide");
    QV_CHECK(check_author(version.author));
    if (!is_date(version.created_at)) return refuse(kInvalidDate);
    auto edition = editions.find(version.edition_id);
    if (edition == editions.end()) return refuse("Source NS1 absente");
    const auto& files = edition->second->files;
    auto file = std::find_if(files.begin(), files.end(), [&](const File& f) { return f.id == version.file_id; });
    if (file == files.end()) return refuse("Source NS1 absente");
    // The version must quote the digest of the very file it names. The row count is settled here,
    // before the loop over the rows starts.
    if (version.source_sha != file->sha256 || version.rows.size() > 10'000) return refuse("Source ou volume NS1 invalide");
    if (!version.source_snapshot.is_object() || !version.payload.is_object() || !version.policy.is_object())
      return refuse("Métadonnées NS1 invalides");
    // Source keys are unique within one version, row ids across all of them: a later version may
    // use the same source key again but needs a new row id.
    source_keys.clear();
    for (const auto& row : version.rows) {
      if (!is_identifier(row.id) || row_ids.contains(row.id) || source_keys.contains(row.source_key))
        return refuse("Ligne NS1 dupliquée");
      row_ids.insert(row.id);
      source_keys.insert(row.source_key);
      if (row.material_id && !is_identifier(*row.material_id)) return refuse("Identité matériel invalide");
      for (const std::string* text : {&row.source_key, &row.designation, &row.ns1, &row.marker, &row.code, &row.family,
                                      &row.search_text})
        QV_CHECK(check_text(*text, 16'000));
      if (!row.payload.is_object()) return refuse("Source de ligne NS1 incohérente");
      const auto& members = row.payload.get_ref<const JsonValue::object_t&>();
      // The payload repeats the row's source key under "key", and the two must match byte for
      // byte.
      auto key = members.find("key");
      if (key == members.end() || !key->second.is_string() ||
          key->second.get_ref<const std::string&>() != row.source_key)
        return refuse("Source de ligne NS1 incohérente");
      auto page = members.find("page");
      // The page is measured against the page count the catalogue states for the file. That count
      // is itself bounded only later, in validate_documents, which refuses the whole catalogue if
      // it is out of range.
      if (page == members.end() || !is_page_of(page->second, file->pages)) return refuse("Page NS1 hors source");
      auto cells = members.find("cells");
      // Exactly 13 cells, each a string of at most 16,000 bytes. Unlike the row's own texts, cells
      // are not searched for control characters.
      if (cells == members.end() || !cells->second.is_array() || cells->second.size() != 13)
        return refuse("Cellules NS1 invalides");
      for (const auto& cell : cells->second)
        if (!cell.is_string() || cell.get_ref<const std::string&>().size() > 16'000)
          return refuse("Cellules NS1 invalides");
    }
  }
  // No active version is accepted, even beside a full history; one that is named must be in the
  // list, so naming one with an empty history fails.
  if (library.active_version && !version_ids.contains(*library.active_version))
    return refuse("Version NS1 active absente");
  return {};
}

// ---- Purges ----

Check validate_purges(const Catalog& catalog) {
  if (catalog.purges.empty()) return {};
  std::unordered_set<std::string_view> listed_documents;
  std::unordered_set<std::string_view> listed_files;
  for (const auto& document : catalog.documents) {
    listed_documents.insert(document.id);
    for (const auto& edition : document.editions)
      for (const auto& file : edition.files) listed_files.insert(file.id);
  }
  std::unordered_set<std::string_view> purged;
  std::unordered_set<std::string_view> purged_files;
  for (const auto& purge : catalog.purges) {
    // Each document may be purged once, and the insertion itself detects the repeat.
    if (!is_identifier(purge.document_id) || !purged.insert(purge.document_id).second)
      return refuse("Suppression invalide ou dupliquée");
    if (listed_documents.contains(purge.document_id)) return refuse("Référentiel supprimé réintroduit");
    if (!is_date(purge.deleted_at)) return refuse(kInvalidDate);
    if (purge.files.size() > 10'000) return refuse("Suppression excessive");
    // Cleared for each purge, so a file id must be unique within a purge but may appear in
    // several.
    purged_files.clear();
    for (const auto& file : purge.files) {
      if (!is_identifier(file.id) || !is_lower_hex_digest(file.sha256) || !purged_files.insert(file.id).second)
        return refuse("Fichier de suppression invalide");
      // The comparison is by file id, not by content: the same digest listed under another id is
      // not refused here.
      if (listed_files.contains(file.id)) return refuse("Identité de fichier supprimé réutilisée");
    }
  }
  return {};
}

// ---- Categories ----

Check validate_categories(const Catalog& catalog, ValidationState& state) {
  // The first category of the list with a given id; `reaches_root` holds those whose ancestry is proven.
  std::unordered_map<std::string_view, const Category*> by_id;
  by_id.reserve(catalog.categories.size());
  // Filled before any walk, so a child may come before its parent in the list. emplace keeps the
  // first of two equal ids; the second is refused when claim_identifier meets it below.
  for (const auto& category : catalog.categories) by_id.emplace(category.id, &category);
  std::unordered_set<std::string_view> reaches_root;
  std::unordered_set<std::string_view> visited;
  std::vector<std::string_view> walk;
  for (const auto& category : catalog.categories) {
    QV_CHECK(claim_identifier(state.register_ids, category.id));
    QV_CHECK(check_text(category.name, 500));
    if (!one_of(category.kind, {"tag", "domain", "family", "subfamily"})) return refuse("Classification invalide");
    visited.clear();
    walk.clear();
    std::string_view current = category.id;
    for (;;) {
      // A category proven to reach a root: the rest of the walk is that proven one, without repeats.
      if (reaches_root.contains(current)) break;
      // visited covers the current walk only. With A under B and B under A, the walk goes A, B,
      // then A again and is refused; a category that is its own parent fails on the second step.
      if (!visited.insert(current).second) return refuse("Cycle de catégories");
      walk.push_back(current);
      auto it = by_id.find(current);
      // The category being checked is in the map, so only a parent id that names no category ends
      // here.
      if (it == by_id.end()) return refuse("Catégorie absente");
      if (!it->second->parent_id) break;
      current = *it->second->parent_id;
    }
    // Reached only when the walk ended at a root or at a proven category. After A, B, C with C as
    // root, a later walk from B stops at once, so each category is walked through once and long
    // chains stay linear.
    reaches_root.insert(walk.begin(), walk.end());
  }
  return {};
}

// ---- Documents ----

Check validate_documents(const Catalog& catalog, ValidationState& state) {
  std::unordered_set<std::string_view> seen_categories;
  std::unordered_set<std::string_view> labels;
  std::unordered_set<std::string_view> edition_files;
  for (const auto& document : catalog.documents) {
    QV_CHECK(claim_identifier(state.register_ids, document.id));
    state.document_ids.insert(document.id);
    if (!qv::text::is_non_blank(document.number) || !qv::text::is_non_blank(document.title) || document.revision < 1)
      return refuse("Notice invalide");
    QV_CHECK(check_text(document.number, 500));
    QV_CHECK(check_text(document.title, 4'000));
    QV_CHECK(check_author(document.author));
    if (!is_date(document.updated_at)) return refuse(kInvalidDate);
    if (document.aliases.size() > 100 || document.editions.size() > 1'000) return refuse("Notice excessive");
    for (const auto& alias : document.aliases) QV_CHECK(check_text(alias, 500));
    seen_categories.clear();
    for (const auto& id : document.category_ids) {
      if (!seen_categories.insert(id).second) return refuse("Classification dupliquée");
      if (!state.category_ids.contains(id)) return refuse("Classification orpheline");
    }
    // Labels are unique within one document; two documents may use the same one.
    labels.clear();
    for (const auto& edition : document.editions) {
      QV_CHECK(claim_identifier(state.register_ids, edition.id));
      // Remembers which document holds the edition, so validate_relations can tell whether an
      // edition belongs to the end of the relation that names it.
      state.edition_owners.emplace(edition.id, document.id);
      if (edition.revision < 1 || edition.label.empty() || !labels.insert(edition.label).second)
        return refuse("Édition invalide");
      QV_CHECK(check_text(edition.label, 500));
      QV_CHECK(check_author(edition.author));
      if (!is_date(edition.updated_at)) return refuse(kInvalidDate);
      QV_CHECK(check_metadata(edition.metadata));
      if (edition.files.size() > 1'000 || edition.validations.size() > 10'000) return refuse("Édition excessive");
      edition_files.clear();
      for (const auto& file : edition.files) {
        // A file may appear in several editions but only once in each, hence a set cleared per
        // edition.
        if (!is_identifier(file.id) || !edition_files.insert(file.id).second) return refuse("Fichier dupliqué");
        // The first appearance claims the id in the common register. Later ones must equal that
        // first entry and skip the claim, which would refuse them as duplicates.
        if (auto known = state.files.find(file.id); known != state.files.end()) {
          if (!(*known->second == file)) return refuse("Identité de fichier incohérente");
        } else {
          QV_CHECK(claim_identifier(state.register_ids, file.id));
          state.files.emplace(file.id, &file);
        }
        if (!is_lower_hex_digest(file.sha256) || file.size < 1 || file.size > kMaxFileSize || file.pages < 1 ||
            file.pages > 10'000)
          return refuse("Objet invalide");
        // Objects are keyed by digest, so two file ids with the same content share one entry and
        // must agree on size and page count.
        auto [object, inserted] = state.objects.try_emplace(file.sha256, ValidationState::Object{file.size, file.pages});
        if (!inserted && (object->second.size != file.size || object->second.pages != file.pages))
          return refuse("Objet partagé incohérent");
        if (!is_pdf_name(file.original_name)) return refuse("Nom PDF invalide");
        QV_CHECK(check_text(file.original_name, 500));
        if (!one_of(file.kind, {"document", "rectificatif"})) return refuse("Type PDF invalide");
      }
      for (const auto& validation : edition.validations) {
        QV_CHECK(claim_identifier(state.register_ids, validation.id));
        if (validation.edition_revision < 1 || validation.document_revision < 1 ||
            !one_of(validation.decision, {"approved", "rejected", "pending_review"}))
          return refuse("Validation invalide");
        QV_CHECK(check_author(validation.actor));
        QV_CHECK(check_text(validation.scope, 4'000));
        if (!is_date(validation.created_at)) return refuse(kInvalidDate);
      }
    }
  }
  std::uint64_t total = 0;
  // Each digest counts once: two files sharing a 50 MiB content add 50 MiB, not 100. Leaving at
  // the first excess also keeps the sum far from overflow.
  for (const auto& [digest, object] : state.objects) {
    total += object.size;
    if (total > kLibraryQuota) return refuse("Quota de bibliothèque dépassé");
  }
  return {};
}

// ---- Relations ----

Check validate_relations(const Catalog& catalog, ValidationState& state) {
  for (const auto& relation : catalog.relations) {
    QV_CHECK(claim_identifier(state.register_ids, relation.id));
    // Both ends must be listed documents, and a document cannot be related to itself.
    if (!state.document_ids.contains(relation.source_id) || !state.document_ids.contains(relation.target_id) ||
        relation.source_id == relation.target_id)
      return refuse("Relation orpheline");
    if (!one_of(relation.kind, {"amends", "repeals", "replaces", "completes", "associated"}))
      return refuse("Relation invalide");
    // An absent edition passes. A named one must belong to the document at its own end: edition_id
    // to the source, target_edition_id to the target.
    auto owned_by = [&](const std::optional<std::string>& edition, std::string_view document) {
      if (!edition) return true;
      auto it = state.edition_owners.find(*edition);
      return it != state.edition_owners.end() && it->second == document;
    };
    if (!owned_by(relation.edition_id, relation.source_id) || !owned_by(relation.target_edition_id, relation.target_id))
      return refuse("Portée invalide");
    QV_CHECK(check_author(relation.author));
    if (!is_date(relation.created_at)) return refuse(kInvalidDate);
    QV_CHECK(check_text(relation.provenance, 4'000));
    QV_CHECK(check_text(relation.qualification, 4'000));
    QV_CHECK(check_text(relation.paragraph, 4'000));
  }
  // Replacement and repeal links must leave the documents in an order: Kahn's algorithm.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(catalog.documents.size());
  // size() is evaluated before the insertion, so documents are numbered 0, 1, 2 and so on.
  // validate_documents has already refused repeated ids, so the numbers have no gaps.
  for (const auto& document : catalog.documents) index.emplace(document.id, index.size());
  std::vector<std::size_t> incoming(index.size(), 0);
  std::vector<std::vector<std::size_t>> successors(index.size());
  bool any = false;
  for (const auto& relation : catalog.relations) {
    // Only these two kinds take part in the ordering; "amends", "completes" and "associated" links
    // may form loops.
    if (relation.kind != "replaces" && relation.kind != "repeals") continue;
    std::size_t from = index.at(relation.source_id), to = index.at(relation.target_id);
    // Two relations between the same documents add two successors and two incoming counts, so they
    // cancel out when the source is processed. at() finds both ends because the first loop checked
    // them.
    successors[from].push_back(to);
    ++incoming[to];
    any = true;
  }
  if (!any) return {};
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < incoming.size(); ++i)
    if (incoming[i] == 0) stack.push_back(i);
  std::size_t processed = 0;
  // The order of removal does not matter, only how many documents are removed, so a stack serves
  // as well as a queue.
  while (!stack.empty()) {
    std::size_t node = stack.back();
    stack.pop_back();
    ++processed;
    for (std::size_t next : successors[node])
      if (--incoming[next] == 0) stack.push_back(next);
  }
  // Documents on a cycle keep an incoming link and are not removed. If A replaces B, B repeals A
  // and C stands alone, only C is processed: 1 of 3, so the catalogue is refused.
  if (processed != index.size()) return refuse("Cycle de remplacement ou abrogation");
  return {};
}

// ---- Withdrawals ----

Check validate_withdrawals(const Catalog& catalog, ValidationState& state) {
  std::unordered_set<std::string_view> withdrawn;
  for (const auto& withdrawal : catalog.withdrawals) {
    // A withdrawal must name a listed document, and one document can have only one. A purged
    // document is not listed, so it cannot be withdrawn too.
    if (!state.document_ids.contains(withdrawal.document_id) || !withdrawn.insert(withdrawal.document_id).second)
      return refuse("Retrait ambigu");
    QV_CHECK(check_text(withdrawal.reason, 4'000));
    if (!is_date(withdrawal.withdrawn_at)) return refuse(kInvalidDate);
  }
  return {};
}

// ---- The whole catalogue ----

Check validate_catalog(const Catalog& catalog) {
  if (catalog.schema_version < 2 || catalog.schema_version > 5 || catalog.library_id != kLibraryId ||
      catalog.library_version == 0 || catalog.library_version > kMaxLibraryVersion)
    return refuse("Version ou bibliothèque incompatible");
  // The restored version must be strictly older: version 8 may restore 1 to 7, and version 1 can
  // restore none.
  if (catalog.restores_version &&
      (*catalog.restores_version == 0 || *catalog.restores_version >= catalog.library_version))
    return refuse("Version de restauration invalide");
  if (catalog.ns1) {
    if (catalog.schema_version < 3) return refuse("NS1 exige le protocole 3");
    QV_CHECK(validate_ns1_library(catalog));
  }
  auto published = parse_rfc3339(catalog.published_at);
  if (!published) return refuse(kInvalidDate);
  auto expires = parse_rfc3339(catalog.expires_at);
  if (!expires) return refuse(kInvalidDate);
  // Both bounds are on the instants: expiry equal to publication is refused, exactly 90 days later
  // passes and one second more does not.
  if (*expires <= *published || *expires > published->plus_seconds(kMaxValiditySeconds))
    return refuse("Politique de fraîcheur invalide");
  if (catalog.documents.size() > 10'000 || catalog.categories.size() > 10'000 || catalog.relations.size() > 50'000)
    return refuse("Catalogue excessif");
  // An empty list passes under any accepted protocol; a single purge requires protocol 5.
  if (!catalog.purges.empty() && catalog.schema_version < 5) return refuse("Suppression exige le protocole 5");
  if (catalog.purges.size() > 10'000) return refuse("Historique de suppression excessif");
  QV_CHECK(validate_purges(catalog));
  ValidationState state;
  state.category_ids.reserve(catalog.categories.size());
  // Collected for validate_documents, which refuses a document whose category is not in this set.
  for (const auto& category : catalog.categories) state.category_ids.insert(category.id);
  QV_CHECK(validate_categories(catalog, state));
  // The descriptors themselves are not kept here: only their verdict.
  if (auto descriptors = validate_search_descriptors(catalog); !descriptors) return refuse(descriptors.error());
  QV_CHECK(validate_documents(catalog, state));
  QV_CHECK(validate_relations(catalog, state));
  QV_CHECK(validate_withdrawals(catalog, state));
  return {};
}

}  // namespace qv::reference_protocol
