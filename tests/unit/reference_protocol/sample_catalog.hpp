/*
 * Assembles one in-memory catalogue from small factory helpers, its parts tied together by plain
 * string ids. Two documents hold three editions; the relation, the withdrawal and the NS1 version
 * name those documents, editions and files again. Later editions start as copies of the first, so
 * the order of assignments matters. An id, digest or page count that is changed in one place has
 * to follow everywhere it is repeated.
 */
#pragma once
// A small catalogue that passes every validation rule, at protocol 5 with a purge and an NS1 library; the
// tests change one thing in it at a time.

#include <string>
#include <vector>

#include "reference_protocol/catalog.hpp"

namespace qv::reference_protocol::test {

inline std::string digest(char c) { return std::string(64, c); }

inline Author author(std::string id = "u-1", std::string name = "Jeanne Martin") { return {std::move(id), std::move(name)}; }

// The digest character alone decides hash and file name: two calls with the same id and 'a' give
// equal files named "Notice a.pdf", which lets two editions share one.
inline File pdf(std::string id, char digest_char, std::uint64_t size = 1000, std::uint32_t pages = 12) {
  return {std::move(id), digest(digest_char), size, pages, "Notice " + std::string(1, digest_char) + ".pdf", "document"};
}

inline JsonValue ns1_payload(const std::string& key, std::uint64_t page) {
  JsonValue cells = JsonValue::array();
  for (int i = 0; i < 13; ++i) cells.push_back("c" + std::to_string(i));
  return JsonValue{{"key", key}, {"page", page}, {"cells", cells}, {"extra", {{"b", 1}, {"a", 2.5}}}};
}

inline Ns1Row ns1_row(std::string id, std::string key) {
  Ns1Row r;
  // The id is moved from here, so the next line reads r.id. The key is copied because every later
  // use needs it: "k1" gives "NS1-k1", "Ck1" and "relais q k1".
  r.id = std::move(id);
  r.material_id = "mat-" + r.id;
  r.source_key = key;
  r.designation = "Relais « Q »";
  r.ns1 = "NS1-" + key;
  r.marker = "12";
  r.code = "C" + key;
  r.family = "Relais";
  r.search_text = "relais q " + key;
  r.payload = ns1_payload(key, 3);
  return r;
}

inline Catalog sample_catalog() {
  Catalog c;
  c.schema_version = 5;
  c.library_id = std::string(kLibraryId);
  c.library_version = 7;
  c.published_at = "2026-12-01T12:00:00Z";
  c.expires_at = "2026-12-31T12:00:00+00:00";
  c.categories = {{"cat-root", std::nullopt, "Signalisation", "domain"},
                  {"cat-fam", "cat-root", "Relais", "family"},
                  {"cat-tag", std::nullopt, "Urgent", "tag"}};

  Edition e1;
  e1.id = "ed-1";
  e1.label = "Version 1";
  e1.revision = 1;
  e1.metadata = {{"status", "en vigueur"}, {"transferable", true}, {"userIndex", "A"}};
  e1.author = author();
  e1.updated_at = "2026-11-01T08:00:00Z";
  e1.files = {pdf("file-1", 'a'), pdf("file-2", 'b', 2000, 40)};
  e1.validations = {{"val-1", 1, 1, "approved", "Tout le document", author("u-2", "Paul"), "2026-11-02T09:00:00Z"}};
  // Taken once e1 is complete: label, revision, metadata, files and validations are replaced
  // below, author and date stay.
  Edition e2 = e1;
  e2.id = "ed-2";
  e2.label = "Version 2";
  e2.revision = 2;
  e2.metadata = {{"previousReference", "IN 0001"}};
  e2.files = {pdf("file-1", 'a')};  // shared with the first edition
  e2.validations = {};

  Document d1{"doc-1", "IN 0001", "Notice de maintenance", {"IN 1"}, 3, author(), "2026-11-03T10:00:00Z",
              {"cat-fam", "cat-tag"}, {e1, e2}};
  Edition e3 = e1;
  e3.id = "ed-3";
  e3.metadata = {};
  e3.files = {pdf("file-3", 'c')};
  e3.validations = {{"val-3", 1, 1, "pending_review", "", author(), "2026-11-04T10:00:00+01:00"}};
  Document d2{"doc-2", "IN 0002", "Notice d’essai", {}, 1, author(), "2026-11-03T10:00:00Z", {}, {e3}};
  c.documents = {d1, d2};

  c.relations = {{"rel-1", "doc-2", "doc-1", "ed-3", std::nullopt, "replaces", "Bulletin", "Remplace", "§ 2", author(),
                  "2026-11-05T10:00:00Z"}};
  c.withdrawals = {{"doc-2", "Remplacée", "2026-11-06T10:00:00Z"}};
  // Neither id occurs among the live documents and files, and digest 'd' is used by none of them.
  c.purges = {{"doc-old", {{"file-old", digest('d')}}, "2026-10-01T10:00:00Z"}};

  Ns1Version v;
  v.id = "ns1-v1";
  // Digest 'b' and 40 pages repeat what file-2 of ed-1 declares, so these four values change
  // together.
  v.edition_id = "ed-1";
  v.file_id = "file-2";
  v.source_sha = digest('b');
  v.source_snapshot = JsonValue{{"pages", 40}};
  v.extraction_revision = 1;
  v.revision = 1;
  v.payload = JsonValue::object();
  v.policy = JsonValue{{"mode", "strict"}};
  v.author = author();
  v.created_at = "2026-11-07T10:00:00Z";
  v.rows = {ns1_row("row-1", "k1"), ns1_row("row-2", "k2")};
  c.ns1 = Ns1Library{"ns1-v1", {v}};
  return c;
}

}  // namespace qv::reference_protocol::test
