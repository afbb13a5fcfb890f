// Catalogue validation: each phase's messages on a valid catalogue changed one thing at a time, in the
// order of the phases; the shared checks.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference_protocol/validation.hpp"
#include "unit/reference_protocol/sample_catalog.hpp"

namespace qv::reference_protocol {
namespace unit_reference_protocol_validation {

namespace {

using test::sample_catalog;

// Flattens a check into one text, so a pass and a refusal compare with the same EXPECT_EQ and a
// mismatch prints the message that came instead. The message is copied into an owned string and
// may outlive the Check.
std::string verdict(const Check& c) { return c ? "ok" : std::string(c.error()); }

// Writes n in lower-case hexadecimal at the right end of 64 zeros: 204 ends in "cc" (204 % 16 =
// 12, then 12). Different numbers give different digests, and so different objects. Lower case
// matters, since a digest in capitals is refused as "Objet invalide".
std::string hex64(std::size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string s(64, '0');
  // Fills leftwards from position 63. A 64-bit n has at most 16 hexadecimal digits, so i stays
  // well above 0; n = 0 leaves the zeros as they are.
  for (int i = 63; n > 0; --i, n /= 16) s[static_cast<std::size_t>(i)] = kHex[n % 16];
  return s;
}

// This helper and row() dereference c.ns1 unchecked, so a mutation must not call them once it has
// reset the library. at() throws if the sample lacks the entry, so a changed sample shows up as an
// exception rather than a stray write.
Ns1Version& version(Catalog& c, std::size_t i = 0) { return c.ns1->versions.at(i); }
// Looks in the first version; a row of a second version is edited in the copy before that copy is
// pushed.
Ns1Row& row(Catalog& c, std::size_t i = 0) { return c.ns1->versions.at(0).rows.at(i); }
// d is the position of the document and e that of the edition inside it, both from 0: edition(c,
// 0, 1) is the second edition of the first document. The reference may dangle once either list
// changes length.
Edition& edition(Catalog& c, std::size_t d, std::size_t e) { return c.documents.at(d).editions.at(e); }

// A "searchIndexes" text announcing one index of the sample's "file-1" (digest 'a', 12 pages), padded with
// trailing spaces (which the descriptor reader accepts) to `bytes` when given.
std::string indexes(std::uint32_t total_pages = 12, std::string pipeline = "search-1", std::size_t bytes = 0) {
  // total_pages and pipeline are the parts a row can make wrong while the JSON stays well formed:
  // 13 pages announced for a file of 12 is readable and fails on the mismatch alone.
  std::string text = R"([{"fileId":"file-1","sourceSha":")" + test::digest('a') + R"(","sha256":")" + test::digest('e') +
                     R"(","size":4096,"pipeline":")" + pipeline + R"(","pages":[1,2],"totalPages":)" +
                     std::to_string(total_pages) + "}]";
  // A target at or below the natural length, such as the default 0, adds nothing. JSON ignores the
  // trailing spaces, so the byte limit alone decides: 200,000 bytes pass and 200,001 are refused.
  if (bytes > text.size()) text.append(bytes - text.size(), ' ');
  // The result is a complete list with its brackets. The row "more indexes than files" relies on
  // that: it strips both brackets from one copy and the opening one from another, then joins them
  // into a list of two descriptors.
  return text;
}

// The baseline of the table below. If this fails, the sample itself is at fault and the messages
// of the other rows say little, so look here first.
TEST(CatalogValidation, SampleIsValid) { EXPECT_EQ(verdict(validate_catalog(sample_catalog())), "ok"); }

// Several rows plant two faults to pin the order of the phases: an NS1 fault answers before a bad
// publishedAt, a category fault before an index fault, an index fault before a document fault. In
// the same way an unknown metadata key answers before a numeric status. Moving a phase or a check
// in the validator changes the message these rows get, even when the same catalogues are refused.
TEST(CatalogValidation, FaultTable) {
  using Mutate = std::function<void(Catalog&)>;
  // Rows that go over a count limit mostly use resize, which appends blank entries. Those would
  // fail checks of their own, so expecting the count message also requires the limit to be tested
  // before the entries are read. Accepted rows sit beside refused ones to fix a limit from both
  // sides, as with 100 and 101 aliases, page 40 and page 41, or 104,857,600 and 104,857,601 bytes.
  struct Case {
    const char* name;
    // Edits the sample in place. Where one edit would cause a second fault, the mutation removes
    // that too: a row that lowers the protocol below 5 clears the purges unless the purge gate is
    // what it tests, a repeated source key is also written to the row's payload so that the two
    // agree, and a renamed category is dropped from the document that might name it.
    Mutate mutate;
    // The exact message, compared byte for byte. Some messages cover several faults ("Version NS1
    // invalide" stands for a repeated id, a malformed id and a zero revision), so the row's name
    // is what tells them apart.
    std::string expected;
  };
  const std::string ok = "ok";
  // The protocol gates are 3 for an NS1 library, 4 for search indexes and 5 for purges, and
  // presence counts rather than content: an empty library or an empty index list is refused below
  // its gate. For the freshness limit, 14:00+02:00 on 1 December is 12:00Z, and 31 + 31 + 28 = 90
  // days later is 1 March at 12:00Z. That instant passes and one second more fails; comparing the
  // local hour without its offset would let the extra second through.
  const std::vector<Case> cases = {
      // Protocol, library and versions.
      {"protocol 1", [](Catalog& c) { c.schema_version = 1; }, "Version ou bibliothèque incompatible"},
      {"protocol 6", [](Catalog& c) { c.schema_version = 6; }, "Version ou bibliothèque incompatible"},
      {"library id in capitals", [](Catalog& c) { c.library_id = "COM.quentrovia.studio.references"; }, "Version ou bibliothèque incompatible"},
      {"library id with a trailing space", [](Catalog& c) { c.library_id += " "; }, "Version ou bibliothèque incompatible"},
      {"library version 0", [](Catalog& c) { c.library_version = 0; }, "Version ou bibliothèque incompatible"},
      {"library version 2^63 - 1", [](Catalog& c) { c.library_version = 9'223'372'036'854'775'807ull; }, "Version ou bibliothèque incompatible"},
      {"library version 2^63 - 2", [](Catalog& c) { c.library_version = 9'223'372'036'854'775'806ull; }, ok},
      {"restores its own version", [](Catalog& c) { c.restores_version = c.library_version; }, "Version de restauration invalide"},
      {"restores version 0", [](Catalog& c) { c.restores_version = 0; }, "Version de restauration invalide"},
      {"restores the version before", [](Catalog& c) { c.restores_version = c.library_version - 1; }, ok},
      // NS1 gate and library.
      {"empty NS1 library at protocol 2", [](Catalog& c) { c.schema_version = 2; c.purges.clear(); c.ns1 = Ns1Library{}; }, "NS1 exige le protocole 3"},
      {"no NS1 library at protocol 2", [](Catalog& c) { c.schema_version = 2; c.purges.clear(); c.ns1.reset(); }, ok},
      {"NS1 fault before a bad publishedAt", [](Catalog& c) { c.published_at = "hier"; version(c).revision = 0; }, "Version NS1 invalide"},
      {"101 NS1 versions", [](Catalog& c) { c.ns1->versions.resize(101); }, "Historique NS1 excessif"},
      {"repeated version id", [](Catalog& c) { auto v = version(c); v.rows.clear(); c.ns1->versions.push_back(v); }, "Version NS1 invalide"},
      {"version id not an identifier", [](Catalog& c) { version(c).id = "v.1"; c.ns1->active_version.reset(); }, "Version NS1 invalide"},
      {"extraction revision 0", [](Catalog& c) { version(c).extraction_revision = 0; }, "Version NS1 invalide"},
      {"version author blank", [](Catalog& c) { version(c).author.display_name = " "; }, "Identité éditoriale invalide"},
      {"version createdAt", [](Catalog& c) { version(c).created_at = "2026-11-07"; }, "Date invalide"},
      {"source edition missing", [](Catalog& c) { version(c).edition_id = "ed-9"; }, "Source NS1 absente"},
      {"source edition without files", [](Catalog& c) { edition(c, 0, 0).files.clear(); }, "Source NS1 absente"},
      {"source file missing", [](Catalog& c) { version(c).file_id = "file-1-x"; }, "Source NS1 absente"},
      {"source digest in capitals", [](Catalog& c) { version(c).source_sha = std::string(64, 'B'); }, "Source ou volume NS1 invalide"},
      {"10,001 rows", [](Catalog& c) { version(c).rows.resize(10'001); }, "Source ou volume NS1 invalide"},
      {"policy null", [](Catalog& c) { version(c).policy = nullptr; }, "Métadonnées NS1 invalides"},
      {"snapshot an array", [](Catalog& c) { version(c).source_snapshot = JsonValue::array(); }, "Métadonnées NS1 invalides"},
      {"row id in two versions",
       [](Catalog& c) { auto v = version(c); v.id = "ns1-v2"; v.rows.resize(1); c.ns1->versions.push_back(v); }, "Ligne NS1 dupliquée"},
      {"source key in two versions",
       [](Catalog& c) { auto v = version(c); v.id = "ns1-v2"; v.rows.resize(1); v.rows[0].id = "row-9"; c.ns1->versions.push_back(v); }, ok},
      {"source key twice in one version", [](Catalog& c) { row(c, 1).source_key = "k1"; row(c, 1).payload["key"] = "k1"; }, "Ligne NS1 dupliquée"},
      {"material id not an identifier", [](Catalog& c) { row(c).material_id = "m 1"; }, "Identité matériel invalide"},
      {"row text with a tab", [](Catalog& c) { row(c).family = "a\tb"; }, "Texte invalide"},
      {"row payload without key", [](Catalog& c) { row(c).payload.erase("key"); }, "Source de ligne NS1 incohérente"},
      {"row payload not an object", [](Catalog& c) { row(c).payload = "k1"; }, "Source de ligne NS1 incohérente"},
      {"page 0", [](Catalog& c) { row(c).payload["page"] = 0; }, "Page NS1 hors source"},
      {"negative page", [](Catalog& c) { row(c).payload["page"] = -1; }, "Page NS1 hors source"},
      {"page 3.0", [](Catalog& c) { row(c).payload["page"] = 3.0; }, "Page NS1 hors source"},
      {"page beyond the file", [](Catalog& c) { row(c).payload["page"] = 41; }, "Page NS1 hors source"},
      {"page on the last page", [](Catalog& c) { row(c).payload["page"] = 40; }, ok},
      {"12 cells", [](Catalog& c) { row(c).payload["cells"].erase(0); }, "Cellules NS1 invalides"},
      {"14 cells", [](Catalog& c) { row(c).payload["cells"].push_back("x"); }, "Cellules NS1 invalides"},
      {"a number among the cells", [](Catalog& c) { row(c).payload["cells"][3] = 3; }, "Cellules NS1 invalides"},
      {"a cell with a tab", [](Catalog& c) { row(c).payload["cells"][3] = "a\tb"; }, ok},
      {"active version unknown", [](Catalog& c) { c.ns1->active_version = "ns1-v9"; }, "Version NS1 active absente"},
      {"library without versions or active version", [](Catalog& c) { c.ns1 = Ns1Library{}; }, ok},
      // Dates and freshness policy.
      {"publishedAt without time", [](Catalog& c) { c.published_at = "2026-12-01"; }, "Date invalide"},
      {"expiresAt unparsable", [](Catalog& c) { c.expires_at = "2026-13-01T00:00:00Z"; }, "Date invalide"},
      {"expires when published", [](Catalog& c) { c.expires_at = c.published_at; }, "Politique de fraîcheur invalide"},
      {"exactly 90 days, offsets applied",
       [](Catalog& c) { c.published_at = "2026-12-01T14:00:00+02:00"; c.expires_at = "2027-03-01T12:00:00Z"; }, ok},
      {"90 days and a second", [](Catalog& c) { c.published_at = "2026-12-01T14:00:00+02:00"; c.expires_at = "2027-03-01T12:00:01Z"; },
       "Politique de fraîcheur invalide"},
      // Size limits and the purge gate.
      {"10,001 documents", [](Catalog& c) { c.documents.resize(10'001); }, "Catalogue excessif"},
      {"10,001 categories", [](Catalog& c) { c.categories.resize(10'001); }, "Catalogue excessif"},
      {"50,001 relations", [](Catalog& c) { c.relations.resize(50'001); }, "Catalogue excessif"},
      {"purges at protocol 4", [](Catalog& c) { c.schema_version = 4; }, "Suppression exige le protocole 5"},
      {"no purges at protocol 3", [](Catalog& c) { c.schema_version = 3; c.purges.clear(); }, ok},
      {"10,001 purges", [](Catalog& c) { c.purges.resize(10'001); }, "Historique de suppression excessif"},
      // Purges.
      {"purged document still listed", [](Catalog& c) { c.purges[0].document_id = "doc-1"; }, "Référentiel supprimé réintroduit"},
      {"document purged twice", [](Catalog& c) { c.purges.push_back(c.purges[0]); }, "Suppression invalide ou dupliquée"},
      {"purge deletedAt", [](Catalog& c) { c.purges[0].deleted_at = "demain"; }, "Date invalide"},
      {"10,001 purged files", [](Catalog& c) { c.purges[0].files.resize(10'001); }, "Suppression excessive"},
      {"purged digest in capitals", [](Catalog& c) { c.purges[0].files[0].sha256 = std::string(64, 'D'); }, "Fichier de suppression invalide"},
      {"purged file twice in one purge", [](Catalog& c) { c.purges[0].files.push_back(c.purges[0].files[0]); }, "Fichier de suppression invalide"},
      {"purged file id still listed", [](Catalog& c) { c.purges[0].files[0].id = "file-3"; }, "Identité de fichier supprimé réutilisée"},
      {"purged file with a listed digest", [](Catalog& c) { c.purges[0].files[0].sha256 = test::digest('a'); }, ok},
      {"one purged file in two purges",
       [](Catalog& c) { auto p = c.purges[0]; p.document_id = "doc-old-2"; c.purges.push_back(p); }, ok},
      // Categories.
      {"category kind in capitals", [](Catalog& c) { c.categories[0].kind = "Domain"; }, "Classification invalide"},
      {"categories parents of each other", [](Catalog& c) { c.categories[0].parent_id = "cat-fam"; }, "Cycle de catégories"},
      {"category its own parent", [](Catalog& c) { c.categories[2].parent_id = "cat-tag"; }, "Cycle de catégories"},
      {"parent missing", [](Catalog& c) { c.categories[1].parent_id = "cat-x"; }, "Catégorie absente"},
      {"parent later in the list", [](Catalog& c) { std::swap(c.categories[0], c.categories[1]); }, ok},
      {"category name of 501 bytes", [](Catalog& c) { c.categories[0].name = std::string(501, 'n'); }, "Texte invalide"},
      {"category id of a document", [](Catalog& c) { c.categories[2].id = "doc-2"; c.documents[0].category_ids = {"cat-fam"}; },
       "Identifiant invalide ou dupliqué"},
      // Search descriptors.
      {"search indexes at protocol 3",
       [](Catalog& c) { c.schema_version = 3; c.purges.clear(); edition(c, 0, 0).metadata["searchIndexes"] = "[]"; },
       "Index serveur exige le protocole 4"},
      {"search indexes not a string", [](Catalog& c) { edition(c, 0, 0).metadata["searchIndexes"] = JsonValue::array(); }, "Index invalide"},
      {"search indexes not a list", [](Catalog& c) { edition(c, 0, 0).metadata["searchIndexes"] = "x"; }, "Index invalide"},
      {"one index of a listed file", [](Catalog& c) { edition(c, 0, 0).metadata["searchIndexes"] = indexes(); }, ok},
      {"more indexes than files", [](Catalog& c) { edition(c, 0, 1).metadata["searchIndexes"] = "[" + indexes().substr(1, indexes().size() - 2) + "," + indexes().substr(1); },
       "Trop d’index"},
      {"index of an unknown pipeline", [](Catalog& c) { edition(c, 0, 0).metadata["searchIndexes"] = indexes(12, "search-3"); },
       "Descripteur d’index invalide"},
      {"index of another page count", [](Catalog& c) { edition(c, 0, 0).metadata["searchIndexes"] = indexes(13); },
       "Index d’une autre version PDF"},
      {"category fault before an index fault",
       [](Catalog& c) { c.categories[0].kind = "Domain"; edition(c, 0, 0).metadata["searchIndexes"] = indexes(13); }, "Classification invalide"},
      {"index fault before a document fault",
       [](Catalog& c) { c.documents[0].title = " "; edition(c, 0, 0).metadata["searchIndexes"] = indexes(13); }, "Index d’une autre version PDF"},
      // Documents.
      {"number of spaces", [](Catalog& c) { c.documents[0].number = "   "; }, "Notice invalide"},
      {"document revision 0", [](Catalog& c) { c.documents[0].revision = 0; }, "Notice invalide"},
      {"number with spaces around it", [](Catalog& c) { c.documents[0].number = " IN 0001 "; }, ok},
      {"title of 4,001 bytes", [](Catalog& c) { c.documents[0].title = std::string(4'001, 't'); }, "Texte invalide"},
      {"document updatedAt", [](Catalog& c) { c.documents[0].updated_at = "2026-11-03T10:00Z"; }, "Date invalide"},
      {"100 aliases", [](Catalog& c) { c.documents[0].aliases.assign(100, "a"); }, ok},
      {"101 aliases", [](Catalog& c) { c.documents[0].aliases.assign(101, "a"); }, "Notice excessive"},
      {"category named twice", [](Catalog& c) { c.documents[0].category_ids.push_back("cat-fam"); }, "Classification dupliquée"},
      {"unknown category", [](Catalog& c) { c.documents[0].category_ids.push_back("cat-x"); }, "Classification orpheline"},
      {"two editions with one label", [](Catalog& c) { edition(c, 0, 1).label = "Version 1"; }, "Édition invalide"},
      {"one label in two documents", [](Catalog& c) { edition(c, 1, 0).label = "Version 2"; }, ok},
      {"edition revision 0", [](Catalog& c) { edition(c, 0, 0).revision = 0; }, "Édition invalide"},
      {"transferable null", [](Catalog& c) { edition(c, 0, 0).metadata["transferable"] = nullptr; }, ok},
      {"transferable a text", [](Catalog& c) { edition(c, 0, 0).metadata["transferable"] = "oui"; }, "Indicateur invalide"},
      {"status a number", [](Catalog& c) { edition(c, 0, 0).metadata["status"] = 1; }, "Métadonnée invalide"},
      {"status null", [](Catalog& c) { edition(c, 0, 0).metadata["status"] = nullptr; }, "Métadonnée invalide"},
      {"unknown metadata key", [](Catalog& c) { edition(c, 0, 0).metadata["colour"] = "bleu"; }, "Métadonnée inconnue"},
      {"unknown key before a numeric status",
       [](Catalog& c) { edition(c, 0, 0).metadata["Zeta"] = "z"; edition(c, 0, 0).metadata["status"] = 1; }, "Métadonnée inconnue"},
      {"searchIndexes of 200,000 bytes", [](Catalog& c) { edition(c, 0, 0).metadata["searchIndexes"] = indexes(12, "search-1", 200'000); }, ok},
      {"searchIndexes of 200,001 bytes",
       [](Catalog& c) { edition(c, 0, 0).metadata["searchIndexes"] = indexes(12, "search-1", 200'001); }, "Texte invalide"},
      {"searchIndexes with a tab", [](Catalog& c) { edition(c, 0, 0).metadata["searchIndexes"] = indexes() + "\t"; }, "Texte invalide"},
      {"notes of 4,001 bytes", [](Catalog& c) { edition(c, 0, 0).metadata["notes"] = std::string(4'001, 'x'); }, "Texte invalide"},
      {"1,001 files", [](Catalog& c) {
         // Refers to the vector itself, so it stays valid while push_back moves the elements.
         auto& files = edition(c, 1, 0).files;
         // A thousand files on top of the one the edition already has. Their ids differ but they
         // share one digest, which is allowed, so they count as one object and the file limit is
         // what answers.
         for (int i = 0; i < 1'000; ++i) files.push_back(test::pdf("f-" + std::to_string(i), 'e'));
       }, "Édition excessive"},
      {"shared file id with another name", [](Catalog& c) { edition(c, 0, 1).files[0].original_name = "Autre.pdf"; },
       "Identité de fichier incohérente"},
      {"one digest, another page count", [](Catalog& c) { edition(c, 1, 0).files[0] = test::pdf("file-3", 'a', 1000, 13); },
       "Objet partagé incohérent"},
      {"one digest under two ids", [](Catalog& c) { edition(c, 1, 0).files[0] = test::pdf("file-3", 'a'); }, ok},
      {"size of 100 MiB", [](Catalog& c) { edition(c, 1, 0).files[0].size = 104'857'600; }, ok},
      {"size of 100 MiB + 1", [](Catalog& c) { edition(c, 1, 0).files[0].size = 104'857'601; }, "Objet invalide"},
      {"size 0", [](Catalog& c) { edition(c, 1, 0).files[0].size = 0; }, "Objet invalide"},
      {"10,001 pages", [](Catalog& c) { edition(c, 1, 0).files[0].pages = 10'001; }, "Objet invalide"},
      {"digest in capitals", [](Catalog& c) { edition(c, 1, 0).files[0].sha256 = std::string(64, 'C'); }, "Objet invalide"},
      {"name ending in .PDF", [](Catalog& c) { edition(c, 1, 0).files[0].original_name = "NOTICE.PDF"; }, ok},
      {"name with a colon", [](Catalog& c) { edition(c, 1, 0).files[0].original_name = "C:notice.pdf"; }, "Nom PDF invalide"},
      {"name with a backslash", [](Catalog& c) { edition(c, 1, 0).files[0].original_name = "a\\notice.pdf"; }, "Nom PDF invalide"},
      {"name ending in .pdf and a space", [](Catalog& c) { edition(c, 1, 0).files[0].original_name = "notice.pdf "; }, "Nom PDF invalide"},
      {"file kind", [](Catalog& c) { edition(c, 1, 0).files[0].kind = "Document"; }, "Type PDF invalide"},
      {"decision in capitals", [](Catalog& c) { edition(c, 0, 0).validations[0].decision = "Approved"; }, "Validation invalide"},
      {"validation revision 0", [](Catalog& c) { edition(c, 0, 0).validations[0].document_revision = 0; }, "Validation invalide"},
      {"validation actor with a dot", [](Catalog& c) { edition(c, 0, 0).validations[0].actor.id = "u.2"; }, "Identité éditoriale invalide"},
      {"edition id of a file", [](Catalog& c) { edition(c, 1, 0).id = "file-1"; c.relations[0].edition_id.reset(); },
       "Identifiant invalide ou dupliqué"},
      // Relations.
      {"relation to itself", [](Catalog& c) { c.relations[0].target_id = "doc-2"; }, "Relation orpheline"},
      {"relation to an unknown document", [](Catalog& c) { c.relations[0].target_id = "doc-9"; }, "Relation orpheline"},
      {"relation kind in capitals", [](Catalog& c) { c.relations[0].kind = "Replaces"; }, "Relation invalide"},
      {"source edition of the target", [](Catalog& c) { c.relations[0].edition_id = "ed-1"; }, "Portée invalide"},
      {"unknown target edition", [](Catalog& c) { c.relations[0].target_edition_id = "ed-9"; }, "Portée invalide"},
      {"relation id of a document", [](Catalog& c) { c.relations[0].id = "doc-1"; }, "Identifiant invalide ou dupliqué"},
      {"relation createdAt", [](Catalog& c) { c.relations[0].created_at = ""; }, "Date invalide"},
      {"relation paragraph with a CR", [](Catalog& c) { c.relations[0].paragraph = "a\rb"; }, "Texte invalide"},
      {"replaces then repeals back", [](Catalog& c) {
         // Works on a copy: pushing an element of the vector back after editing it in place would
         // change the first relation as well.
         auto r = c.relations[0];
         // The sample's relation runs from doc-2 to doc-1, and this one runs back under another
         // kind, so replaces and repeals have to be followed in a single graph for the cycle to
         // appear. edition_id is cleared because a source edition must belong to the source
         // document, which is now doc-1; otherwise "Portée invalide" could answer first.
         r.id = "rel-2", r.source_id = "doc-1", r.target_id = "doc-2", r.edition_id.reset(), r.kind = "repeals";
         c.relations.push_back(r);
       }, "Cycle de remplacement ou abrogation"},
      {"amends both ways", [](Catalog& c) {
         // Set before the copy is taken, so both directions are amendments. The same loop as in
         // the row above is then accepted: amendments take no part in the cycle check.
         c.relations[0].kind = "amends";
         auto r = c.relations[0];
         r.id = "rel-2", r.source_id = "doc-1", r.target_id = "doc-2", r.edition_id.reset();
         c.relations.push_back(r);
       }, ok},
      // Withdrawals.
      {"document withdrawn twice", [](Catalog& c) { c.withdrawals.push_back(c.withdrawals[0]); }, "Retrait ambigu"},
      {"purged document withdrawn", [](Catalog& c) { c.withdrawals[0].document_id = "doc-old"; }, "Retrait ambigu"},
      {"withdrawal reason of 4,001 bytes", [](Catalog& c) { c.withdrawals[0].reason = std::string(4'001, 'r'); }, "Texte invalide"},
      {"withdrawnAt", [](Catalog& c) { c.withdrawals[0].withdrawn_at = "x"; }, "Date invalide"},
  };
  for (const auto& c : cases) {
    // A fresh sample for each row, so no mutation reaches the next one and rows can be added or
    // moved freely.
    Catalog catalog = sample_catalog();
    c.mutate(catalog);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the name identifies
    // the row, since the loop gives the same source line for all of them.
    EXPECT_EQ(verdict(validate_catalog(catalog)), c.expected) << c.name;
  }
}

// Complements the rows one above the limits in the table, and then checks cycle detection on long
// chains. The three verdicts build on the same catalogue, so the order of the steps matters.
TEST(CatalogValidation, LimitsAtTheirBoundary) {
  // 10,000 documents and 50,000 relations pass the size limits.
  Catalog c = sample_catalog();
  c.ns1.reset();
  // The loop below must make exactly 50,000 relations; one left over from the sample would make
  // 50,001, which is refused.
  c.relations.clear();
  c.withdrawals.clear();
  Document base = c.documents[1];
  // Copied editions would repeat their ids in every new document, and ids must be unique. The
  // copies do keep one number and title, which is accepted.
  base.editions.clear();
  // Adds 9,998 documents, doc-n2 to doc-n9999, to the sample's two, which makes 10,000.
  for (int i = 2; i < 10'000; ++i) {
    base.id = "doc-n" + std::to_string(i);
    c.documents.push_back(base);
  }
  for (int i = 0; i < 50'000; ++i) {
    // 2 + i % 9,998 runs over 2 to 9,999, exactly the documents just added: i = 9,997 gives
    // doc-n9999 and i = 9,998 starts again at doc-n2. The same source, target and kind thus come
    // back under new relation ids, which is accepted. Half the relations are replacements, but all
    // of them start at doc-1, so none can close a cycle.
    Relation r{"rel-" + std::to_string(i), "doc-1", "doc-n" + std::to_string(2 + i % 9'998), std::nullopt, std::nullopt,
               i % 2 ? "replaces" : "associated", "", "", "", test::author(), "2026-11-05T10:00:00Z"};
    c.relations.push_back(std::move(r));
  }
  EXPECT_EQ(verdict(validate_catalog(c)), "ok");
  // A long chain of replacements and of categories.
  c.relations.clear();
  // Links doc-n2 to doc-n3 and so on up to doc-n9999, 9,997 relations in one line. A search that
  // recursed once per link would go thousands of calls deep here.
  for (int i = 2; i + 1 < 10'000; ++i)
    c.relations.push_back({"chain-" + std::to_string(i), "doc-n" + std::to_string(i), "doc-n" + std::to_string(i + 1),
                           std::nullopt, std::nullopt, "replaces", "", "", "", test::author(), "2026-11-05T10:00:00Z"});
  // cc-0 has no parent and each later category hangs under the one before. 9,990 rather than
  // 10,000 leaves room under the category limit for those of the sample.
  for (int i = 0; i < 9'990; ++i)
    c.categories.push_back({"cc-" + std::to_string(i), i ? std::optional<std::string>("cc-" + std::to_string(i - 1)) : std::nullopt,
                            "n", "subfamily"});
  EXPECT_EQ(verdict(validate_catalog(c)), "ok");
  // One relation from the end of the chain to its start turns the 9,998 documents into a ring. Its
  // kind differs from that of the chain, so detection must cross both kinds at full length.
  c.relations.push_back({"back", "doc-n9999", "doc-n2", std::nullopt, std::nullopt, "repeals", "", "", "", test::author(),
                         "2026-11-05T10:00:00Z"});
  EXPECT_EQ(verdict(validate_catalog(c)), "Cycle de remplacement ou abrogation");
}

// One file may not exceed 100 MiB, so reaching the quota takes many objects: 204 × 104,857,600 +
// 83,886,080 = 21,474,836,480 bytes. The 205 files stay well under the limit on files per edition.
TEST(CatalogValidation, ObjectQuota) {
  // 204 objects of 100 MiB and one of 80 MiB make exactly 20 GiB.
  auto with_last = [](std::uint64_t last_size) {
    Catalog c = sample_catalog();
    // An NS1 version names its source by file id and digest. The files are rewritten below, so the
    // library is dropped instead of being kept in step with them.
    c.ns1.reset();
    auto& files = edition(c, 1, 0).files;
    files.clear();
    // The digests hex64(1) to hex64(204) are all different, so each file counts in full. A
    // repeated digest would be one shared object and the sum would fall short.
    for (std::size_t i = 0; i < 204; ++i) files.push_back({"q-" + std::to_string(i), hex64(i + 1), 104'857'600, 1, "q.pdf", "document"});
    // 999 lies outside 1 to 204 and differs from the 5000 used below, so the last file is an
    // object of its own.
    files.push_back({"q-last", hex64(999), last_size, 1, "q.pdf", "document"});
    // The objects of the sample's other files.
    for (auto& e : c.documents[0].editions)
      for (auto& f : e.files) f.size = 1, f.sha256 = hex64(5000);
    c.documents[0].editions[0].files[1].id = "file-1";
    c.documents[0].editions[0].files.resize(1);
    return verdict(validate_catalog(c));
  };
  // The files of the first document were all given one digest and a size of 1, and that object
  // counts once although two editions list it. With one byte taken off the last file the total is
  // therefore exactly 20 GiB, which is still allowed.
  EXPECT_EQ(with_last(83'886'080 - 1), "ok");
  // One byte over the quota.
  EXPECT_EQ(with_last(83'886'080), "Quota de bibliothèque dépassé");
}

// Tests the helpers directly, where the catalogue table reaches them through whole phases.
// Identifiers are 1 to 128 characters; the accepted samples use ASCII letters, digits, hyphen and
// underscore, and an accented letter is refused.
TEST(SharedChecks, Table) {
  EXPECT_TRUE(is_identifier(std::string(128, 'a')));
  EXPECT_FALSE(is_identifier(std::string(129, 'a')));
  EXPECT_FALSE(is_identifier(""));
  EXPECT_FALSE(is_identifier("é"));
  EXPECT_TRUE(is_identifier("A-z_09"));

  std::string two_byte;
  // 250 characters of two bytes each make 500 bytes. The limit counts bytes: one more character
  // gives 502 bytes and is refused at 500, though it is only the 251st character.
  for (int i = 0; i < 250; ++i) two_byte += "é";
  struct TextCase {
    std::string text;
    std::size_t max;
    bool ok;
  };
  // A line feed is the one control character accepted here; tab, carriage return, DEL (0x7F) and
  // U+0085 are refused. U+00A0 comes just after the control range U+0080 to U+009F and passes, so
  // the check has to decode the character rather than judge its bytes. The literal with \x85 is
  // split because a hexadecimal escape would otherwise swallow the following b.
  const std::vector<TextCase> texts = {
      {two_byte, 500, true},          {two_byte + "é", 500, false}, {"a\nb", 10, true},
      {"a\tb", 10, false},            {"a\rb", 10, false},          {"a\xC2\x85" "b", 10, false},
      {"a\x7f", 10, false},           {"\xC2\xA0", 10, true},       {"", 0, true},
  };
  for (const auto& t : texts) EXPECT_EQ(check_text(t.text, t.max).has_value(), t.ok) << t.text;

  // A blank name fails as an identity, whereas one that is too long fails as a text. Spaces around
  // a real name are accepted, so blankness is judged on the content and the name need not arrive
  // trimmed.
  EXPECT_EQ(verdict(check_author({"u-1", "   "})), "Identité éditoriale invalide");
  EXPECT_EQ(verdict(check_author({"u-1", std::string(201, 'n')})), "Texte invalide");
  EXPECT_EQ(verdict(check_author({"u-1", " Jeanne "})), "ok");
  EXPECT_EQ(verdict(check_author({"u.1", "Jeanne"})), "Identité éditoriale invalide");

  // The register holds views, not copies, so claimed strings must outlive it; literals do.
  std::unordered_set<std::string_view> register_ids;
  EXPECT_EQ(verdict(claim_identifier(register_ids, "x")), "ok");
  // Fails because the first claim recorded the id: checking and recording are one operation.
  EXPECT_EQ(verdict(claim_identifier(register_ids, "x")), "Identifiant invalide ou dupliqué");
  // A malformed id gets the same message as a repeated one, although this text was not claimed
  // before.
  EXPECT_EQ(verdict(claim_identifier(register_ids, "x y")), "Identifiant invalide ou dupliqué");
}

}  // namespace
}  // namespace unit_reference_protocol_validation
}  // namespace qv::reference_protocol
