// Catalogue records: strict reading in both forms, the canonical writer's bytes, write-read round trips.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference_protocol/catalog.hpp"
#include "unit/reference_protocol/sample_catalog.hpp"

namespace qv::reference_protocol {
namespace unit_reference_protocol_records {

namespace {

// Reduces a read to yes or no and drops the error. A refused case therefore passes whatever the
// reason for the refusal, so its text should differ from a readable one only in the point under
// test.
template <class T>
bool reads(std::string_view text) {
  return qv::json::from_json<T>(text).has_value();
}

// Reads and writes back in one step. A failed read gives the error text between angle brackets,
// which can't equal any JSON text, so the comparison fails and prints the reason instead of
// dereferencing an empty result.
template <class T>
std::string rewritten(std::string_view text) {
  auto r = qv::json::from_json<T>(text);
  if (!r) return "<" + r.error().text() + ">";
  return qv::json::to_json(*r);
}

// Two checks work together here: the value read back must equal the sample, and writing it again
// must give the same bytes. The second would still notice a difference in the text that the
// equality operator doesn't look at.
TEST(CatalogRecords, WriteThenReadGivesTheSameCatalogue) {
  const Catalog sample = test::sample_catalog();
  const std::string text = catalog_to_json(sample);
  auto back = catalog_from_json(text);
  // Has to be an ASSERT, because the lines below dereference the result. An EXPECT would carry on
  // into a failed read.
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, sample);
  EXPECT_EQ(catalog_to_json(*back), text);

  // The array form of the same catalogue reads the same.
  nlohmann::json as_array = nlohmann::json::array();
  // The array form has no names, so this list must follow the positions the reader expects, with
  // the optional keys last. Subscripting the freshly parsed, non-const object with an absent key
  // yields null rather than an error. The writer leaves out an empty purges list, so the sample
  // has to hold at least one purge, or a null would land in that position.
  for (const char* key : {"schemaVersion", "libraryId", "libraryVersion", "publishedAt", "expiresAt", "documents",
                          "categories", "relations", "withdrawals", "purges", "restoresVersion", "ns1"})
    as_array.push_back(nlohmann::json::parse(text)[key]);
  auto from_array = catalog_from_json(as_array.dump());
  ASSERT_TRUE(from_array) << from_array.error().text();
  EXPECT_EQ(*from_array, sample);

  // Publication records.
  Prepare prepare{"9f0c2a1e-4b5d-4c6e-8f70-112233445566", 6, sample};
  // A Prepare wraps a whole catalogue, so this also shows that the catalogue reads and writes
  // correctly when nested inside another record.
  auto prepared = prepare_from_json(prepare_to_json(prepare));
  ASSERT_TRUE(prepared);
  EXPECT_EQ(*prepared, prepare);
}

// Compares whole strings, so key order, the absence of spaces and the choice between leaving a
// member out and writing null are all fixed here. Any change to the writer's output, even one that
// reads back equal, fails this test.
TEST(CatalogRecords, WriterBytes) {
  Catalog bare;
  bare.schema_version = 2;
  bare.library_id = "lib";
  bare.library_version = 1;
  // The two times use unusual spellings, a fraction with an offset and then lower-case t and z.
  // Both are expected back letter for letter, which shows that the writer passes times through as
  // text and doesn't normalise them.
  bare.published_at = "2026-01-01T12:00:00.500+01:00";
  bare.expires_at = "2026-01-02t12:00:00z";
  // Empty members are not all treated alike. Documents, categories, relations and withdrawals
  // appear as [] and an unset restoresVersion appears as null, but an empty purges list and an
  // unset ns1 leave no key at all.
  EXPECT_EQ(catalog_to_json(bare),
            R"({"schemaVersion":2,"libraryId":"lib","libraryVersion":1,"publishedAt":"2026-01-01T12:00:00.500+01:00",)"
            R"("expiresAt":"2026-01-02t12:00:00z","documents":[],"categories":[],"relations":[],"withdrawals":[],)"
            R"("restoresVersion":null})");
  // The same catalogue with its three optional parts set, each to a nearly empty value. A purge
  // without files still writes "files":[], a restores_version of 0 must come out as 0 and not as
  // null, and an ns1 that is present but empty writes both of its members.
  bare.purges = {{"d", {}, "t"}};
  bare.restores_version = 0;
  bare.ns1 = Ns1Library{};
  EXPECT_EQ(catalog_to_json(bare),
            R"({"schemaVersion":2,"libraryId":"lib","libraryVersion":1,"publishedAt":"2026-01-01T12:00:00.500+01:00",)"
            R"("expiresAt":"2026-01-02t12:00:00z","documents":[],"categories":[],"relations":[],"withdrawals":[],)"
            R"("purges":[{"documentId":"d","files":[],"deletedAt":"t"}],"restoresVersion":0,)"
            R"("ns1":{"activeVersion":null,"versions":[]}})");

  // An unset parent is written as an explicit null, although the reader also accepts a category
  // without that key.
  EXPECT_EQ(qv::json::to_json(Category{"c", std::nullopt, "n", "tag"}),
            R"({"id":"c","parentId":null,"name":"n","kind":"tag"})");
  // The initialiser is positional, so it depends on the field order of Relation. Both unset
  // edition ids become null, while the empty paragraph stays an empty string.
  EXPECT_EQ(qv::json::to_json(Relation{"r", "s", "t", std::nullopt, std::nullopt, "amends", "p", "q", "", {"a", "A"}, "d"}),
            R"({"id":"r","sourceId":"s","targetId":"t","editionId":null,"targetEditionId":null,"kind":"amends",)"
            R"("provenance":"p","qualification":"q","paragraph":"","author":{"id":"a","displayName":"A"},"createdAt":"d"})");

  Document d;
  d.id = "d";
  d.title = "a\nb\tc\"d\x1f/é\x7f\\";
  d.revision = -4;
  Edition e;
  e.revision = -1;
  // The keys are given out of order on purpose. The output sorts them by byte value: B (0x42), a,
  // b, z, then É, whose first UTF-8 byte is 0xC3. The nested object is sorted too, x before y, and
  // 1.0 keeps its fraction instead of shrinking to 1.
  e.metadata = {{"z", 1}, {"b", 1.0}, {"a", nlohmann::json{{"y", -2}, {"x", nullptr}}}, {"É", "v"}, {"B", true}};
  e.files = {File{"f", "h", 0, 0, "n.pdf", "document"}};
  d.editions = {e};
  // The expected text is split around "\x7f" because a raw string literal doesn't process escapes,
  // so that one byte needs an ordinary literal between two raw ones.
  EXPECT_EQ(qv::json::to_json(d),
            R"({"id":"d","number":"","title":"a\nb\tc\"d\u001f/é)"
            "\x7f"
            R"(\\","aliases":[],"revision":-4,"author":{"id":"","displayName":""},"updatedAt":"","categoryIds":[],)"
            R"("editions":[{"id":"","label":"","revision":-1,"metadata":{"B":true,"a":{"x":null,"y":-2},"b":1.0,"z":1,"É":"v"},)"
            R"("author":{"id":"","displayName":""},"updatedAt":"","files":[{"id":"f","sha256":"h","size":0,"pages":0,)"
            R"("originalName":"n.pdf","kind":"document"}],"validations":[]}]})");

  // Free values are held parsed: member order, escapes and spacing of the text do not survive.
  EXPECT_EQ(rewritten<Ns1Row>(R"({"id":"r","sourceKey":"k","designation":"d","ns1":"n","marker":"m","code":"c",)"
                              R"("family":"f","searchText":"s","payload":{ "b" : 1, "a" : "\u00e9\/", "c": [1.50, -0, 1e2] }})"),
            R"({"id":"r","materialId":null,"sourceKey":"k","designation":"d","ns1":"n","marker":"m","code":"c",)"
            R"("family":"f","searchText":"s","payload":{"a":"é/","b":1,"c":[1.5,0,100.0]}})");
}

// Each row names one input and says whether it must be read. Most refused rows are a readable text
// with a single change, so a failing name points to the rule that moved.
TEST(CatalogRecords, ReadingTable) {
  struct Case {
    const char* name;
    // The lambdas capture the text fragments below by reference and build their input only when
    // called, so the table must run before this function returns.
    std::function<bool()> read;
    bool ok;
  };
  const std::string author = R"({"id":"a","displayName":"A"})";
  // A complete file in array form: id, sha256, size, pages, originalName, kind. Other rows vary
  // its numbers: size accepts 18446744073709551615 (2^64-1) but refuses -1 and 12.0, and pages
  // refuses 4294967296 (2^32).
  const std::string file6 = R"(["f","h",1,2,"n.pdf","document"])";
  // Ends right after the "revision": key, so a row appends just the value and the closing brace,
  // as in "-1}". Revisions are signed 64-bit integers: -9223372036854775808 is read and
  // 9223372036854775808 is refused. So are 1.0 and 1e0, because a whole value written in a
  // fractional or exponent form doesn't count as an integer.
  const std::string doc_head = R"({"id":"d","number":"n","title":"t","aliases":[],"author":)" + author +
                               R"(,"updatedAt":"u","categoryIds":[],"editions":[],"revision":)";
  // Stops after the "metadata": key in the same way. Metadata must be an object: {} is read, while
  // null and [] are refused.
  const std::string edition_head = R"({"id":"e","label":"l","revision":1,"author":)" + author +
                                   R"(,"updatedAt":"u","files":[],"validations":[],"metadata":)";
  // Bare members with no braces and no comma at either end. The row supplies the opening part,
  // ending in a comma, and the closing brace.
  const std::string relation_tail = R"("kind":"amends","provenance":"p","qualification":"q","author":)" + author +
                                    R"(,"createdAt":"c")";
  // Ends in a comma, so every row must add at least one more member. The two revision members are
  // left to the rows, which makes a missing or misspelled one the only fault in the text.
  const std::string version_head = R"({"id":"v","editionId":"e","fileId":"f","sourceSha":"s","sourceSnapshot":{},)"
                                   R"("payload":{},"policy":{},"author":)" +
                                   author + R"(,"createdAt":"c","rows":[],)";
  // Also ends in a comma. The row without a payload cuts off that last character first; otherwise
  // the trailing comma would make the text invalid JSON and the refusal would say nothing about
  // the missing member. A payload may be any JSON value, even null, but it must be present.
  const std::string row_head = R"({"id":"r","sourceKey":"k","designation":"d","ns1":"n","marker":"m","code":"c",)"
                               R"("family":"f","searchText":"s",)";
  // Holds the nine required keys and no closing brace, so adding "}" gives the smallest readable
  // catalogue. Rows that add a member start with their own comma.
  const std::string catalog_head = R"({"schemaVersion":2,"libraryId":"l","libraryVersion":1,"publishedAt":"p",)"
                                   R"("expiresAt":"e","documents":[],"categories":[],"relations":[],"withdrawals":[])";
  // Nine values with the bracket left open, so the length is nine plus what the row adds.
  // ",[],null]" makes eleven, which is read; ",[]]" makes ten, which is refused. The array form
  // thus needs purges and restoresVersion in place, and only the twelfth value, ns1, may be left
  // off.
  const std::string catalog_array = R"([2,"l",1,"p","e",[],[],[],[])";

  // Some rules show up across several records. An optional member may be absent or null in the
  // object form, but must hold its place in an array unless it is a trailing one allowed to drop.
  // Lists such as files, versions and purges refuse null. A member given twice is refused even
  // when both values are null, key names must match in case, and unknown keys are refused.
  const std::vector<Case> cases = {
      // Category and the optional text.
      {"category without parentId", [] { return reads<Category>(R"({"id":"c","name":"n","kind":"tag"})"); }, true},
      {"category with parentId null", [] { return reads<Category>(R"({"id":"c","parentId":null,"name":"n","kind":"tag"})"); }, true},
      {"category array with null parent", [] { return reads<Category>(R"(["c",null,"n","tag"])"); }, true},
      {"category array of three", [] { return reads<Category>(R"(["c","n","tag"])"); }, false},
      {"category parentId twice, both null",
       [] { return reads<Category>(R"({"id":"c","parentId":null,"parentId":null,"name":"n","kind":"tag"})"); }, false},
      {"category without name and kind", [] { return reads<Category>(R"({"id":"c"})"); }, false},
      {"category with ParentId", [] { return reads<Category>(R"({"id":"c","ParentId":null,"name":"n","kind":"tag"})"); }, false},
      {"category given as null", [] { return reads<Category>("null"); }, false},
      {"category kind in capitals", [] { return reads<Category>(R"({"id":"c","name":"n","kind":"TAG"})"); }, true},
      // File and its integers.
      {"file of six values", [&] { return reads<File>(file6); }, true},
      {"file of five values", [] { return reads<File>(R"(["f","h",1,2,"n.pdf"])"); }, false},
      {"file of seven values", [] { return reads<File>(R"(["f","h",1,2,"n.pdf","document",1])"); }, false},
      {"file members in another order",
       [] { return reads<File>(R"({"kind":"x","pages":2,"size":1,"originalName":"n","sha256":"h","id":"f"})"); }, true},
      {"file with a label member",
       [] { return reads<File>(R"({"id":"f","sha256":"h","size":1,"pages":2,"originalName":"n","kind":"k","label":"l"})"); }, false},
      {"size 12.0", [] { return reads<File>(R"(["f","h",12.0,2,"n","k"])"); }, false},
      {"size -1", [] { return reads<File>(R"(["f","h",-1,2,"n","k"])"); }, false},
      {"size at the u64 limit", [] { return reads<File>(R"(["f","h",18446744073709551615,2,"n","k"])"); }, true},
      {"pages 4294967296", [] { return reads<File>(R"(["f","h",1,4294967296,"n","k"])"); }, false},
      {"member name with an escaped letter", [] { return reads<Author>(R"({"\u0069d":"a","displayName":"A"})"); }, true},
      {"author array form", [] { return reads<Author>(R"(["a","A"])"); }, true},
      {"author with id alone", [] { return reads<Author>(R"({"id":"a"})"); }, false},
      {"author with a third key", [] { return reads<Author>(R"({"id":"a","displayName":"A","x":1})"); }, false},
      {"author given twice the same member", [] { return reads<Author>(R"({"id":"a","id":"a","displayName":"A"})"); }, false},
      // Document revisions.
      {"revision -1", [&] { return reads<Document>(doc_head + "-1}"); }, true},
      {"revision 1.0", [&] { return reads<Document>(doc_head + "1.0}"); }, false},
      {"revision 1e0", [&] { return reads<Document>(doc_head + "1e0}"); }, false},
      {"revision 2^63", [&] { return reads<Document>(doc_head + "9223372036854775808}"); }, false},
      {"revision i64 minimum", [&] { return reads<Document>(doc_head + "-9223372036854775808}"); }, true},
      {"document with author null",
       [] { return reads<Document>(R"({"id":"d","number":"n","title":"t","aliases":[],"revision":1,"author":null,"updatedAt":"u","categoryIds":[],"editions":[]})"); }, false},
      {"document with Revision", [&] { return reads<Document>(doc_head + "1,\"Revision\":1}"); }, false},
      // Edition metadata.
      {"metadata empty", [&] { return reads<Edition>(edition_head + "{}}"); }, true},
      {"metadata null", [&] { return reads<Edition>(edition_head + "null}"); }, false},
      {"metadata array", [&] { return reads<Edition>(edition_head + "[]}"); }, false},
      {"files null", [&] { return reads<Edition>(R"({"id":"e","label":"l","revision":1,"metadata":{},"author":)" + author +
                                                 R"(,"updatedAt":"u","files":null,"validations":[]})"); }, false},
      {"edition array form", [&] { return reads<Edition>(R"(["e","l",1,{"b":1},)" + author + R"(,"u",[)" + file6 + "],[]]"); }, true},
      // Relation.
      {"relation without edition ids",
       [&] { return reads<Relation>(R"({"id":"r","sourceId":"s","targetId":"t","paragraph":"",)" + relation_tail + "}"); }, true},
      {"relation without paragraph",
       [&] { return reads<Relation>(R"({"id":"r","sourceId":"s","targetId":"t",)" + relation_tail + "}"); }, false},
      {"relation editionId a number",
       [&] { return reads<Relation>(R"({"id":"r","sourceId":"s","targetId":"t","editionId":1,"paragraph":"",)" + relation_tail + "}"); }, false},
      {"relation author without displayName",
       [] { return reads<Relation>(R"({"id":"r","sourceId":"s","targetId":"t","paragraph":"","kind":"k","provenance":"p","qualification":"q","author":{"id":"a"},"createdAt":"c"})"); }, false},
      {"relation array of eleven", [&] { return reads<Relation>(R"(["r","s","t",null,null,"k","p","q","",)" + author + R"(,"c"])"); }, true},
      {"relation array of ten", [&] { return reads<Relation>(R"(["r","s","t",null,null,"k","p","q","",)" + author + "]"); }, false},
      {"relation array of twelve", [&] { return reads<Relation>(R"(["r","s","t",null,null,"k","p","q","",)" + author + R"(,"c",1])"); }, false},
      // Withdrawal, purge, purged file.
      {"withdrawal with one more member", [] { return reads<Withdrawal>(R"({"documentId":"d","reason":"r","withdrawnAt":"w","x":1})"); }, false},
      {"purged file twice the same member", [] { return reads<PurgedFile>(R"({"id":"f","id":"f","sha256":"h"})"); }, false},
      {"purge with empty files", [] { return reads<Purge>(R"({"documentId":"d","files":[],"deletedAt":"t"})"); }, true},
      {"purge files null", [] { return reads<Purge>(R"({"documentId":"d","files":null,"deletedAt":"t"})"); }, false},
      {"purge files object", [] { return reads<Purge>(R"({"documentId":"d","files":{},"deletedAt":"t"})"); }, false},
      {"purged file as an array", [] { return reads<Purge>(R"({"documentId":"d","files":[["f","h"]],"deletedAt":"t"})"); }, true},
      // NS1 records.
      {"library with versions only", [] { return reads<Ns1Library>(R"({"versions":[]})"); }, true},
      {"library without versions", [] { return reads<Ns1Library>(R"({"activeVersion":"v"})"); }, false},
      {"library versions null", [] { return reads<Ns1Library>(R"({"versions":null})"); }, false},
      {"library versions object", [] { return reads<Ns1Library>(R"({"versions":{}})"); }, false},
      {"library array of two", [] { return reads<Ns1Library>(R"(["v",[]])"); }, true},
      {"library array of one", [] { return reads<Ns1Library>(R"([null])"); }, false},
      {"library array of three", [] { return reads<Ns1Library>(R"([null,[],1])"); }, false},
      {"library activeVersion twice", [] { return reads<Ns1Library>(R"({"activeVersion":null,"activeVersion":"v","versions":[]})"); }, false},
      {"version revision 1.0", [&] { return reads<Ns1Version>(version_head + R"("extractionRevision":1,"revision":1.0})"); }, false},
      {"version revision -3", [&] { return reads<Ns1Version>(version_head + R"("extractionRevision":1,"revision":-3})"); }, true},
      {"version extractionRevision 2^63",
       [&] { return reads<Ns1Version>(version_head + R"("extractionRevision":9223372036854775808,"revision":1})"); }, false},
      {"version missing revision", [&] { return reads<Ns1Version>(version_head + R"("extractionRevision":1})"); }, false},
      {"version with a snake_case key", [&] { return reads<Ns1Version>(version_head + R"("extraction_revision":1,"revision":1})"); }, false},
      {"row without materialId", [&] { return reads<Ns1Row>(row_head + R"("payload":{}})"); }, true},
      {"row materialId null then text", [&] { return reads<Ns1Row>(row_head + R"("materialId":null,"materialId":"m","payload":{}})"); }, false},
      {"row materialId a number", [&] { return reads<Ns1Row>(row_head + R"("materialId":1,"payload":{}})"); }, false},
      {"row payload null", [&] { return reads<Ns1Row>(row_head + R"("payload":null})"); }, true},
      {"row payload an array", [&] { return reads<Ns1Row>(row_head + R"("payload":[1]})"); }, true},
      {"row without payload", [&] { return reads<Ns1Row>(row_head.substr(0, row_head.size() - 1) + "}"); }, false},
      // Catalogue and bootstrap.
      {"catalogue without optional keys", [&] { return catalog_from_json(catalog_head + "}").has_value(); }, true},
      {"catalogue with ns1 null", [&] { return catalog_from_json(catalog_head + R"(,"ns1":null,"restoresVersion":null})").has_value(); }, true},
      {"catalogue with purges null", [&] { return catalog_from_json(catalog_head + R"(,"purges":null})").has_value(); }, false},
      {"catalogue with an unknown key", [&] { return catalog_from_json(catalog_head + R"(,"x":1})").has_value(); }, false},
      {"catalogue libraryVersion 3.0",
       [] { return catalog_from_json(R"({"schemaVersion":2,"libraryId":"l","libraryVersion":3.0,"publishedAt":"p","expiresAt":"e","documents":[],"categories":[],"relations":[],"withdrawals":[]})").has_value(); }, false},
      {"catalogue schemaVersion 2^32", [] { return catalog_from_json(R"([4294967296,"l",1,"p","e",[],[],[],[],[],null])").has_value(); }, false},
      {"catalogue array of eleven", [&] { return catalog_from_json(catalog_array + ",[],null]").has_value(); }, true},
      {"catalogue array of twelve", [&] { return catalog_from_json(catalog_array + R"(,[],null,{"versions":[]}])").has_value(); }, true},
      {"catalogue array of ten", [&] { return catalog_from_json(catalog_array + ",[]]").has_value(); }, false},
      {"catalogue array of thirteen", [&] { return catalog_from_json(catalog_array + ",[],null,null,1]").has_value(); }, false},
      {"catalogue followed by text", [&] { return catalog_from_json(catalog_head + "} x").has_value(); }, false},
      {"catalogue followed by white space", [&] { return catalog_from_json(catalog_head + "} \n").has_value(); }, true},
      {"bootstrap array", [] { return bootstrap_from_json("[1,0,[]]").has_value(); }, true},
      {"bootstrap with another key", [] { return bootstrap_from_json(R"({"schemaVersion":1,"libraryVersion":0,"documents":[],"libraryId":"l"})").has_value(); }, false},
      // Publication records.
      {"operation without version", [] { return operation_from_json(R"({"operationId":"o","state":"committed","missing":[]})").has_value(); }, true},
      {"operation array of four", [] { return operation_from_json(R"(["o","committed",null,["h"]])").has_value(); }, true},
      {"operation array of three", [] { return operation_from_json(R"(["o","committed",[]])").has_value(); }, false},
      {"operation missing null", [] { return operation_from_json(R"({"operationId":"o","state":"s","missing":null})").has_value(); }, false},
      {"operation missing holding a number", [] { return operation_from_json(R"({"operationId":"o","state":"s","missing":[1]})").has_value(); }, false},
      {"operation with a message", [] { return operation_from_json(R"({"operationId":"o","state":"s","missing":[],"message":"m"})").has_value(); }, false},
      {"prepare without baseVersion", [&] { return prepare_from_json(R"({"operationId":"o","catalog":)" + catalog_head + "}}").has_value(); }, false},
      {"prepare negative baseVersion", [&] { return prepare_from_json(R"({"operationId":"o","baseVersion":-1,"catalog":)" + catalog_head + "}}").has_value(); }, false},
      {"prepare fractional baseVersion", [&] { return prepare_from_json(R"({"operationId":"o","baseVersion":1.5,"catalog":)" + catalog_head + "}}").has_value(); }, false},
  };
  // EXPECT keeps the loop going after a mismatch, so one run reports every row that fails, each by
  // its name.
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.ok) << c.name;
}

// Looks at what the records hold after a read, which the yes-or-no table can't show.
TEST(CatalogRecords, HeldValues) {
  auto e = qv::json::from_json<Edition>(R"({"id":"e","label":"l","revision":1,"author":{"id":"a","displayName":"A"},)"
                                        R"("updatedAt":"u","files":[],"validations":[],"metadata":{"b":5,"a":[true,null]}})");
  ASSERT_TRUE(e);
  ASSERT_EQ(e->metadata.size(), 2u);
  // The text gives b before a, yet a comes first when iterating, so metadata is kept sorted by key
  // and the order of the text is lost.
  EXPECT_EQ(e->metadata.begin()->first, "a");
  // The parser stores an integer without a minus sign as unsigned. Code that tests only for the
  // signed kind would miss such a value.
  EXPECT_TRUE(e->metadata.at("b").is_number_unsigned());

  // Leaves out purges, restoresVersion, ns1 and targetEditionId, and sets editionId to an empty
  // string. The author is in array form inside a relation in object form, so the two forms may be
  // mixed within one text.
  auto c = catalog_from_json(R"({"schemaVersion":2,"libraryId":"l","libraryVersion":1,"publishedAt":"p","expiresAt":"e",)"
                             R"("documents":[],"categories":[],"relations":[{"id":"r","sourceId":"s","targetId":"t",)"
                             R"("editionId":"","kind":"k","provenance":"p","qualification":"q","paragraph":"",)"
                             R"("author":["a","A"],"createdAt":"c"}],"withdrawals":[]})");
  ASSERT_TRUE(c);
  // An absent purges list reads as an empty one, so the two can't be told apart afterwards. That
  // matches the writer, which omits the key when the list is empty.
  EXPECT_TRUE(c->purges.empty());
  EXPECT_FALSE(c->restores_version);
  EXPECT_FALSE(c->ns1);
  // An empty string is a value and not the same as no value, so it must not collapse into the
  // unset state that the absent targetEditionId has.
  EXPECT_EQ(c->relations.at(0).edition_id, std::optional<std::string>(""));
  EXPECT_FALSE(c->relations.at(0).target_edition_id);

  // Equality of free values keeps number forms apart: 1 and 1.0 differ, member order does not matter.
  Ns1Row a = test::ns1_row("r", "k"), b = a;
  // This literal must match the payload that ns1_row builds for the key "k", up to member order. A
  // change to that helper needs the same change here.
  b.payload = nlohmann::json::parse(R"({"extra":{"a":2.5,"b":1},"cells":["c0","c1","c2","c3","c4","c5","c6","c7","c8","c9","c10","c11","c12"],"page":3,"key":"k"})");
  EXPECT_EQ(a, b);
  // Changes one nested number from 1 to 1.0. The JSON library's own comparison treats those as
  // equal, so the record's equality has to be stricter, and at every depth; falling back to the
  // plain operator would break the next check.
  b.payload["extra"]["b"] = 1.0;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace unit_reference_protocol_records
}  // namespace qv::reference_protocol
