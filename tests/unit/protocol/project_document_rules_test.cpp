/*
 * Checks the rules for project documents: which classes exist, which records are valid, what a
 * deleted record looks like, and who may make which change. Two builders give a valid version and
 * a valid document, and the table tests apply small changes to fresh copies, so a row's outcome
 * comes from its own change. Validation answers just yes or no, while authorisation returns a code
 * or nothing and compares the new record with the stored one. The user "u1" is the document's
 * author, the default uploader and the acting user, and the authorisation rows depend on that
 * match. The last test covers the list of files a version refers to and the text length check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/project_document.hpp"

namespace unit_protocol_project_document_rules {
namespace {

using namespace qv::protocol;
using nlohmann::json;

// Tests vary the two parameters: `id` because ids must differ within a document, and `by` to pose
// as another uploader. The text source, text hash, extract and date are left unset.
DocumentVersion version(std::string id = "v1", std::string by = "u1") {
  DocumentVersion v;
  v.id = std::move(id);
  v.source_id = *qv::json::Uuid::parse("6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60");
  // A hash is 64 lowercase hexadecimal digits, and 'a' is one of them. The same length in 'A' is
  // refused.
  v.hash = std::string(64, 'a');
  v.name = "plan.pdf";
  v.kind = "pdf";
  v.size = 10;
  v.indice = "A";
  v.uploaded_by = std::move(by);
  v.uploaded_by_name = "Ana";
  v.uploaded_at = "2025-01-01T00:00:00+00:00";
  return v;
}

// Section "101" needs no person and refuses a group, so the default document is valid as it
// stands. A change to another section may have to add one or the other.
ProjectDocument document(std::string section = "101") {
  ProjectDocument d;
  d.section = std::move(section);
  d.title = "Offre";
  d.created_by = "u1";
  d.created_at = "2025-01-01T00:00:00+00:00";
  // A live document needs at least one version. Rows rely on this one being at index 0.
  d.versions = {version()};
  return d;
}

using Change = std::function<void(ProjectDocument&)>;

TEST(ProjectDocumentRules, ClassTable) {
  EXPECT_EQ(kDocumentClasses.size(), 23u);
  auto planning = project_document_class_label("108");
  ASSERT_TRUE(planning);
  EXPECT_EQ(planning->label, "Planning");
  EXPECT_EQ(planning->kind, "document");
  EXPECT_EQ(project_document_class_label("105.05")->label, "Accueil sécurité");
  // Codes must match exactly: the bare "105" is not a class although "105.00" is, a trailing space
  // is not trimmed, and "200.pt" differs from "200.PT" by case.
  for (std::string_view code : {"105", "106", "108 ", "200.pt", ""}) EXPECT_FALSE(project_document_class_label(code)) << code;
  EXPECT_EQ(project_document_section_label("105.00"), "habilitation");
  EXPECT_EQ(project_document_section_label("105.01"), "outillage");
  EXPECT_EQ(project_document_section_label("105.05"), "accueil");
  // An unknown code falls back to "document" here, whereas the class lookup above returns nothing
  // for one.
  EXPECT_EQ(project_document_section_label("inconnu"), "document");
}

// Since no reason is returned, a row that broke a second rule by accident would still pass. Rows
// therefore change as little as they can, and many sit beside a valid neighbour: a title of 300
// bytes and one of 301, or "200.PT" and "200.DEX" with the same centre.
TEST(ProjectDocumentRules, Validation) {
  struct Row {
    const char* what;
    Change change;
    bool valid;
  };
  // The first member may be empty, so a name alone is enough to identify a person.
  const Person person{std::nullopt, "Léa"};
  // What a document must carry depends on its class. "105.00", "105.01" and "105.05" need a
  // person, "200.PT" needs a group but refuses a centre, and "200.DEX" accepts both. A blank
  // indice is refused for "200.PVI" and accepted for "102".
  const std::vector<Row> rows = {
      {"plain document", [](ProjectDocument&) {}, true},
      {"person-bound class without person", [](ProjectDocument& d) { d.section = "105.00"; }, false},
      {"outillage without person", [](ProjectDocument& d) { d.section = "105.01"; }, false},
      {"accueil without person", [](ProjectDocument& d) { d.section = "105.05"; }, false},
      {"person-bound with person", [&](ProjectDocument& d) { d.section = "105.00"; d.person = person; }, true},
      {"blank person name", [](ProjectDocument& d) { d.person = Person{std::nullopt, " "}; }, false},
      {"200.PT without group", [](ProjectDocument& d) { d.section = "200.PT"; }, false},
      {"200.PT with group", [](ProjectDocument& d) { d.section = "200.PT"; d.group = "G"; }, true},
      {"200.PT with centre", [](ProjectDocument& d) { d.section = "200.PT"; d.group = "G"; d.centre = "C"; }, false},
      {"200.DEX with centre", [](ProjectDocument& d) { d.section = "200.DEX"; d.group = "G"; d.centre = "C"; }, true},
      {"101 with group", [](ProjectDocument& d) { d.group = "G"; }, false},
      {"centre without group", [](ProjectDocument& d) { d.section = "200.PVI"; d.centre = "C"; }, false},
      {"empty group", [](ProjectDocument& d) { d.section = "200.PT"; d.group = ""; }, false},
      {"group of 65 bytes", [](ProjectDocument& d) { d.section = "200.PT"; d.group = std::string(65, 'g'); }, false},
      {"200.PVI blank indice",
       [](ProjectDocument& d) { d.section = "200.PVI"; d.group = "G"; d.versions[0].indice = "  "; }, false},
      {"102 blank indice", [](ProjectDocument& d) { d.section = "102"; d.versions[0].indice = "  "; }, true},
      {"section 105", [](ProjectDocument& d) { d.section = "105"; }, false},
      {"section with trailing space", [](ProjectDocument& d) { d.section = "101 "; }, false},
      {"blank title", [](ProjectDocument& d) { d.title = "   "; }, false},
      {"title of 300 bytes", [](ProjectDocument& d) { d.title = std::string(300, 't'); }, true},
      {"title of 301 bytes", [](ProjectDocument& d) { d.title = std::string(301, 't'); }, false},
      {"createdBy of 101 bytes", [](ProjectDocument& d) { d.created_by = std::string(101, 'u'); }, false},
      {"no version", [](ProjectDocument& d) { d.versions.clear(); }, false},
      {"200 versions",
       [](ProjectDocument& d) {
         d.versions.clear();
         // Ids run from "v0" to "v199". They must differ, because two versions with one id are
         // refused whatever their number.
         for (int i = 0; i < 200; ++i) d.versions.push_back(version("v" + std::to_string(i)));
       },
       true},
      {"201 versions",
       [](ProjectDocument& d) {
         d.versions.clear();
         // One version above the limit of 200, again with distinct ids, so that the count alone is
         // at fault.
         for (int i = 0; i < 201; ++i) d.versions.push_back(version("v" + std::to_string(i)));
       },
       false},
      {"two versions with one id", [](ProjectDocument& d) { d.versions.push_back(version()); }, false},
      {"empty version id", [](ProjectDocument& d) { d.versions[0].id = ""; }, false},
      {"kind in capitals", [](ProjectDocument& d) { d.versions[0].kind = "PDF"; }, false},
      {"kind gif", [](ProjectDocument& d) { d.versions[0].kind = "gif"; }, false},
      {"kind jpeg", [](ProjectDocument& d) { d.versions[0].kind = "jpeg"; }, true},
      {"size 0", [](ProjectDocument& d) { d.versions[0].size = 0; }, false},
      {"size 100 MiB", [](ProjectDocument& d) { d.versions[0].size = 104'857'600; }, true},
      {"size past 100 MiB", [](ProjectDocument& d) { d.versions[0].size = 104'857'601; }, false},
      {"hash in capitals", [](ProjectDocument& d) { d.versions[0].hash = std::string(64, 'A'); }, false},
      {"hash of 63 digits", [](ProjectDocument& d) { d.versions[0].hash = std::string(63, 'a'); }, false},
      {"name with slash", [](ProjectDocument& d) { d.versions[0].name = "a/b.pdf"; }, false},
      {"name with backslash", [](ProjectDocument& d) { d.versions[0].name = "a\\b.pdf"; }, false},
      {"name of 255 bytes", [](ProjectDocument& d) { d.versions[0].name = std::string(255, 'n'); }, true},
      {"name of 256 bytes", [](ProjectDocument& d) { d.versions[0].name = std::string(256, 'n'); }, false},
      {"blank name", [](ProjectDocument& d) { d.versions[0].name = " "; }, false},
      {"indice of 41 bytes", [](ProjectDocument& d) { d.versions[0].indice = std::string(41, 'i'); }, false},
      {"30 February", [](ProjectDocument& d) { d.versions[0].date = "2024-02-30"; }, false},
      {"day first", [](ProjectDocument& d) { d.versions[0].date = "01-02-2024"; }, false},
      {"leap day", [](ProjectDocument& d) { d.versions[0].date = "2024-02-29"; }, true},
      {"empty date", [](ProjectDocument& d) { d.versions[0].date = ""; }, true},
      {"text hash alone", [](ProjectDocument& d) { d.versions[0].text_hash = std::string(64, 'b'); }, false},
      {"text source alone", [](ProjectDocument& d) { d.versions[0].text_source_id = qv::json::Uuid{}; }, false},
      {"text source and hash",
       [](ProjectDocument& d) {
         // A default-constructed id counts as present. The text source and the text hash must be
         // set together: either one alone is refused.
         d.versions[0].text_source_id = qv::json::Uuid{};
         d.versions[0].text_hash = std::string(64, 'b');
       },
       true},
      {"text hash in capitals",
       [](ProjectDocument& d) {
         d.versions[0].text_source_id = qv::json::Uuid{};
         // The text hash follows the same lowercase rule as the main hash.
         d.versions[0].text_hash = std::string(64, 'B');
       },
       false},
      {"extract array", [](ProjectDocument& d) { d.versions[0].extract = json::array(); }, false},
      {"extract number", [](ProjectDocument& d) { d.versions[0].extract = 3; }, false},
      {"extract empty object", [](ProjectDocument& d) { d.versions[0].extract = json::object(); }, true},
      {"extract over 64 KiB",
       [](ProjectDocument& d) { d.versions[0].extract = {{"t", std::string(65'530, 'x')}}; }, false},
      {"title with NUL", [](ProjectDocument& d) { d.title = std::string("a\0b", 3); }, false},
  };
  // The oversized extract counts its JSON form: 65,530 characters plus 8 for the braces, key,
  // colon and quotes make 65,538 bytes, just over 64 KiB = 65,536. The file size limit is 100 ×
  // 1,048,576 = 104,857,600 bytes, and a size of 0 is refused.
  for (const auto& row : rows) {
    ProjectDocument d = document();
    row.change(d);
    EXPECT_EQ(validate_project_document(d), row.valid) << row.what;
  }
}

// Deletion replaces the record with a fixed form. Section, author and creation time survive, the
// title becomes a set text, and the versions are emptied, which a live document would not be
// allowed.
TEST(ProjectDocumentRules, DeletedForm) {
  const ProjectDocument tomb = project_document_tombstone(document());
  EXPECT_TRUE(validate_project_document(tomb));
  EXPECT_EQ(qv::json::to_json(tomb), R"({"section":"101","title":"Document supprimé","person":null,"archived":false,)"
                                     R"("createdBy":"u1","createdAt":"2025-01-01T00:00:00+00:00","versions":[],"deleted":true})");
  // A deleted record must keep its fixed form: a version, a person, the archived flag or the old
  // title makes it invalid. Its section must still be a known class.
  const std::vector<std::pair<const char*, Change>> invalid = {
      {"a version", [](ProjectDocument& d) { d.versions = {version()}; }},
      {"a person", [](ProjectDocument& d) { d.person = Person{std::nullopt, "P"}; }},
      {"archived", [](ProjectDocument& d) { d.archived = true; }},
      {"another title", [](ProjectDocument& d) { d.title = "Offre"; }},
      {"unknown class", [](ProjectDocument& d) { d.section = "105"; }},
  };
  for (const auto& [what, change] : invalid) {
    ProjectDocument d = tomb;
    change(d);
    EXPECT_FALSE(validate_project_document(d)) << what;
  }
  // A deleted record keeps a group whatever its class.
  ProjectDocument grouped = tomb;
  // The section is still "101", for which a live document with a group is refused.
  grouped.group = "G";
  EXPECT_TRUE(validate_project_document(grouped));
}

// The codes depend on the order of the checks. An empty title sent by an agent gives
// `kDocumentInvalid`, so validity comes before the manager's right. A version signed by someone
// else gives `kDocumentInvalidCreation` in a new document, but `kDocumentSignatureForged` when
// appended to a stored one.
TEST(ProjectDocumentRules, Authorisation) {
  struct Row {
    const char* what;
    Change stored;  // null: a creation
    // Starts from a fresh `document()`, not from the stored record, so what `stored` sets must be
    // set again here if it is to stay the same. The centre row repeats section and group for that
    // reason.
    Change next;
    bool manager;
    std::optional<std::string_view> code;
  };
  const Change keep = [](ProjectDocument&) {};
  // In a stored version the name is fixed, while the indice and the extract may still change.
  // Versions may be added but not removed, except by deletion, which empties the list and is
  // allowed to a manager. Once the stored record is deleted, even an identical deleted record is
  // refused with `kDocumentDeleted`.
  const std::vector<Row> rows = {
      {"creation by a manager", nullptr, keep, true, std::nullopt},
      {"creation by an agent", nullptr, keep, false, kDocumentManagerRequired},
      {"invalid record by anybody", nullptr, [](ProjectDocument& d) { d.title = ""; }, false, kDocumentInvalid},
      {"creation with a version by another", nullptr,
       [](ProjectDocument& d) { d.versions.push_back(version("v2", "u2")); }, true, kDocumentInvalidCreation},
      {"creation for another author", nullptr, [](ProjectDocument& d) { d.created_by = "u2"; }, true,
       kDocumentInvalidCreation},
      {"archived creation", nullptr, [](ProjectDocument& d) { d.archived = true; }, true, kDocumentInvalidCreation},
      {"deleted creation", nullptr, [](ProjectDocument& d) { d = project_document_tombstone(d); }, true,
       kDocumentInvalidCreation},
      {"title, person and archived changed", keep,
       [](ProjectDocument& d) {
         d.title = "Autre";
         d.person = Person{"a1", "P"};
         d.archived = true;
       },
       true, std::nullopt},
      {"extract filled", keep,
       [](ProjectDocument& d) {
         d.versions[0].extract = {{"a", 1}};
         d.versions[0].indice = "B";
       },
       true, std::nullopt},
      {"version renamed", keep, [](ProjectDocument& d) { d.versions[0].name = "autre.pdf"; }, true,
       kDocumentVersionImmutable},
      {"version removed", [](ProjectDocument& d) { d.versions.push_back(version("v2")); }, keep, true,
       kDocumentVersionImmutable},
      {"version appended by the actor", keep, [](ProjectDocument& d) { d.versions.push_back(version("v2")); }, true,
       std::nullopt},
      {"version appended by another", keep,
       [](ProjectDocument& d) { d.versions.push_back(version("v2", "u2")); }, true, kDocumentSignatureForged},
      {"centre changed",
       [](ProjectDocument& d) {
         d.section = "200.DEX";
         d.group = "G";
       },
       [](ProjectDocument& d) {
         d.section = "200.DEX";
         d.group = "G";
         d.centre = "C";
       },
       true, kDocumentIdentityImmutable},
      {"change of a tombstone", [](ProjectDocument& d) { d = project_document_tombstone(d); },
       [](ProjectDocument& d) { d = project_document_tombstone(d); }, true, kDocumentDeleted},
      {"deletion", keep, [](ProjectDocument& d) { d = project_document_tombstone(d); }, true, std::nullopt},
      {"deletion by an agent", keep, [](ProjectDocument& d) { d = project_document_tombstone(d); }, false,
       kDocumentManagerRequired},
  };
  for (const auto& row : rows) {
    ProjectDocument next = document();
    row.next(next);
    std::optional<ProjectDocument> stored;
    // An empty `std::function` tests false, which is how the `nullptr` rows leave `stored` unset
    // and pass a null pointer below.
    if (row.stored) {
      stored = document();
      row.stored(*stored);
    }
    EXPECT_EQ(authorize_project_document(next, stored ? &*stored : nullptr, "u1", row.manager), row.code) << row.what;
  }
}

TEST(ProjectDocumentRules, VersionFilesAndTextLength) {
  DocumentVersion v = version();
  EXPECT_EQ(document_version_files(v).size(), 1u);
  // A text hash without its source id adds no file: the count stays at one until both are set.
  v.text_hash = std::string(64, 'b');
  ASSERT_EQ(document_version_files(v).size(), 1u);
  v.text_source_id = *qv::json::Uuid::parse("00000000-0000-0000-0000-000000000001");
  auto files = document_version_files(v);
  ASSERT_EQ(files.size(), 2u);
  // The version's own file comes first, with its hash as the second member of the pair, and the
  // text file follows.
  EXPECT_EQ(files[0].second, std::string(64, 'a'));
  EXPECT_EQ(files[1].first.to_string(), "00000000-0000-0000-0000-000000000001");

  EXPECT_TRUE(check_text_length("", 0));
  // The limit is in bytes and inclusive: "été" is three characters but 2 + 1 + 2 = 5 bytes, so 5
  // passes and 4 does not.
  EXPECT_TRUE(check_text_length("été", 5));
  EXPECT_FALSE(check_text_length("été", 4));
  // The explicit length keeps the NUL in the view. Two bytes are far below 100, so the refusal
  // comes from the NUL itself.
  EXPECT_FALSE(check_text_length(std::string_view("a\0", 2), 100));
}

}  // namespace

}  // namespace unit_protocol_project_document_rules
