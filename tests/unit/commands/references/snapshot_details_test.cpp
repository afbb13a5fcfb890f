// The snapshot's document details read with a few whole-table queries give exactly what one query per
// document and per edition gives.

#include <fstream>

#include <gtest/gtest.h>

#include "commands/references/library.hpp"
#include "database/schema/database.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_references_snapshot_details {
namespace {

// Two readers each fill the same bare documents from one in-memory database, and their JSON must
// be equal. Equality alone would also hold if both returned too little, so the literal checks
// after it pin down what the rows must give.
TEST(SnapshotDetails, WholeTableReadingMatchesTheOneQueryPerRowReading) {
  auto opened = qv::database::open_database(":memory:");
  ASSERT_TRUE(opened);
  auto& conn = *opened;
  const std::string a(64, 'a'), b(64, 'b');
  // Neither insertion order nor creation time matches label order here: d1 gets v10, v2 and v2b,
  // created at t1, t2 and t0. Both files are linked to two editions each, and d3 has no edition,
  // so sharing and the empty case are both read.
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES"
      "('u1','Alice','Martin','alice','x','admin','t');"
      "INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) VALUES"
      "('d1','IN 1','A','u1','t','u1','t'),('d2','IN 2','B','u1','t',NULL,'t'),('d3','IN 3','C',NULL,'t',NULL,'t');"
      "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,updated_at) "
      "VALUES('e1','d1','v10','{}','u1','t1','u1','t'),('e2','d1','v2','{\"a\":1}','u1','t2','u1','t'),"
      "('e3','d2','v1','{}',NULL,'t3',NULL,'t'),('e4','d1','v2b','{}','u1','t0','u1','t');"
      "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
      "notes,created_by,created_at) VALUES('f1','IN 1','A','1','','document','',1,'" + a + "','a.pdf','','u1','t2'),"
      "('f2','IN 1','A','2','','rectificatif','',3,'" + b + "','b.pdf','','u1','t1');"
      "INSERT INTO reference_edition_files VALUES('e1','f1'),('e1','f2'),('e2','f1'),('e3','f2');"
      "INSERT INTO reference_validations VALUES('v1','e1',1,1,'approved','s','u1','t1'),"
      "('v2','e1',1,1,'rejected','s',NULL,'t2'),('v3','e3',1,1,'approved','s',NULL,'t1');"
      "INSERT INTO reference_categories(id,parent_id,name,kind) VALUES('c1',NULL,'Racine','domain'),('c2','c1','Tag','tag');"
      "INSERT INTO reference_classification VALUES('d1','c2'),('d2','c1');"
      "INSERT INTO reference_remote_withdrawals VALUES('d2','r','t',1);"));
  qv::test::TempDir objects;
  // Only f1's object exists; f2's digest has none. The content is not what the digest names, so
  // availability here rests on presence, not on a matching hash.
  std::ofstream(objects.path() / (a + ".pdf")) << "x";
  auto documents = [&] {
    // Each reader gets its own fresh documents, since the details are written into the vector
    // passed in.
    std::vector<nlohmann::json> docs;
    for (const char* id : {"d1", "d2", "d3"}) docs.push_back({{"id", id}, {"created_by", nullptr}});
    return docs;
  };
  auto batched = documents(), plain = documents();
  ASSERT_TRUE(qv::commands::references::add_document_details(conn, objects.path(), batched));
  ASSERT_TRUE(qv::commands::references::add_document_details_per_document(conn, objects.path(), plain));
  EXPECT_EQ(nlohmann::json(batched), nlohmann::json(plain));
  // The fixture reaches every member: editions in label order, shared files, validations, classification.
  EXPECT_EQ(batched[0]["editions"].size(), 3u);
  // Labels compare by number, so v2 precedes v10, where plain text order would put v10 first. Only
  // e1 has two files, so the next check also places v10 second, ahead of v2b.
  EXPECT_EQ(batched[0]["editions"][0]["id"], "e2");
  EXPECT_EQ(batched[0]["editions"][1]["files"].size(), 2u);
  EXPECT_EQ(batched[0]["editions"][1]["files"][1]["available"], true);
  EXPECT_EQ(batched[1]["withdrawn"], true);
  EXPECT_EQ(batched[1]["categories"][0]["id"], "c1");
  EXPECT_EQ(batched[2]["editions"], nlohmann::json::array());
}

// The catalogue id of a local entity: an official or draft copy drops its prefix, anything else takes its kind.
TEST(SnapshotDetails, CatalogueIdsOfLocalEntities) {
  struct Case {
    const char* kind;
    const char* local;
    const char* catalogue;
  } cases[] = {
      {"document", "official-doc-1", "doc-1"},
      {"ns1-version", "official-ns1-a", "ns1-a"},
      {"edition", "draft-ed-2", "ed-2"},
      {"document", "official-", ""},
      {"document", "draft-", ""},
      {"ns1-version", "local-ns1", "ns1-version-local-ns1"},
      {"document", "officiel-doc", "document-officiel-doc"},
      {"file", "draft", "file-draft"},
      {"category", "Official-cat", "category-Official-cat"},
      {"document", "", "document-"},
  };
  // The prefix must match exactly, hyphen and case included: "draft" becomes "file-draft", while
  // "draft-" leaves an empty id. When a prefix is dropped, the kind does not appear in the result.
  for (const auto& c : cases)
    EXPECT_EQ(qv::commands::references::remote_entity_id(c.kind, c.local), c.catalogue) << c.kind << " " << c.local;
}

}  // namespace

}  // namespace unit_commands_references_snapshot_details
