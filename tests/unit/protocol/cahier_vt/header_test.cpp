// The cover page of a VT book and the lists beside it: one table per record, every source.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "protocol/cahier_vt/header.hpp"

namespace unit_protocol_cahier_vt_header {
namespace {

using namespace qv::protocol::cahier_vt;
using namespace qv::protocol::cahier_vt::testing;

// Feeds tables of JSON inputs for the header, party, signatory, reference document and
// aide-memoire records, and for two lists of them, to the shared run_table. Each row gives an
// input with its exact verdict: an empty text for acceptance, or the full error message with its
// column. The helpers at() and at_end() work that column out from the input itself. Separate
// checks cover the value writers, whose keys come out sorted. The constants below are joined from
// kSig as the program starts, in order of definition, so kSig has to stay above them.
const std::string kSig = R"({"name":"N","function":"F","date":"","visa":""})";
const std::string kSigWritten = kSig;
// The fourteen required keys.
const std::string kRequired = R"("title":"T","number":"12","indice":"A","editionDate":"2024-01-31",)"
                              R"("establishment":"E","uo":"U","chantier":"C","line":"L","location":"P","centre":"",)"
                              R"("perimeter":"X","externalControl":false,"preparation":)" + kSig +
                              R"(,"responsible":)" + kSig;
// What the text writer gives for the required keys alone: establishmentId, logoHash and moe appear
// as null though the input lacks them, while client, holders, market, zone and phase are left out
// when empty.
const std::string kRequiredWritten =
    R"({"title":"T","number":"12","indice":"A","editionDate":"2024-01-31","establishmentId":null,)"
    R"("establishment":"E","logoHash":null,"uo":"U","chantier":"C","line":"L","location":"P","centre":"",)"
    R"("perimeter":"X","externalControl":false,"preparation":)" + kSig + R"(,"responsible":)" + kSig + R"(,"moe":null})";
// Tail of the unknown-field message. It names all 22 keys in declared order, optional ones
// included, so adding, renaming or moving a member changes this text too.
const std::string kHeaderKeys =
    "expected one of `title`, `number`, `indice`, `editionDate`, `establishmentId`, `establishment`, `logoHash`, "
    "`uo`, `chantier`, `line`, `location`, `centre`, `perimeter`, `externalControl`, `preparation`, "
    "`responsible`, `moe`, `client`, `holders`, `market`, `zone`, `phase`";

// The extra members go straight after the last required one, so a non-empty argument must start
// with its own comma; an empty one gives the minimal valid object.
std::string header(const std::string& more) { return "{" + kRequired + more + "}"; }
// The seventeen leading elements of the array form, `moe` null.
const std::string kArray17 = R"(["T","12","A","",null,"E",null,"U","C","L","P","","X",true,)" + kSig + "," + kSig + ",null";

// Columns left out of a row fall back to the text verdict without its position, so a row spells
// out a source only where it differs. Since `written` comes last, rows that check the output must
// repeat the three sentinels before it.
TEST(CahierVtHeader, EverySourceGivesTheVerdictOfTheTable) {
  // Repeats a key with the same value. The text reader and the content buffered from text see both
  // and refuse the second, but a parsed value holds one entry per key, so its column is empty,
  // meaning accepted.
  std::string dup = header(R"(,"number":"12")");
  // Lacks both number and uo. The error names only number, the earlier of the two in declared
  // order.
  std::string no_number_uo = R"({"title":"T","indice":"A","editionDate":"","establishment":"E","chantier":"C",)"
                             R"("line":"L","location":"P","centre":"","perimeter":"X","externalControl":true,)"
                             R"("preparation":)" + kSig + R"(,"responsible":)" + kSig + "}";
  // Many required keys are missing here as well, but an unknown key stops the reader when it is
  // met, whereas missing keys are looked for only once the object closes.
  std::string no_uo_unknown = R"({"title":"T","number":"1","indice":"A","editionDate":"","establishment":"E",)"
                              R"("logohash":null})";
  // The boolean has no default: leaving it out is an error and is not read as false.
  std::string no_external = R"({"title":"T","number":"12","indice":"A","editionDate":"","establishment":"E",)"
                            R"("uo":"U","chantier":"C","line":"L","location":"P","centre":"","perimeter":"X",)"
                            R"("preparation":)" + kSig + R"(,"responsible":)" + kSig + "}";
  // Sets all eight optional members, and mixes the two forms of a party in one list: an object
  // with only a name, and an array giving companyId, name and logoHash by position.
  std::string full =
      header(R"(,"establishmentId":"c1","logoHash":"ab","moe":)" + kSig +
             R"(,"client":{"companyId":"k","name":"Client","logoHash":null},"holders":[{"name":"H1"},[null,"H2","cd"]],)"
             R"("market":"M-1","zone":"poste","phase":"2.1")");
  // The optional keys given at the end of the input move to their declared places, and both
  // holders come out as objects with all three keys, whichever form they were read from.
  std::string full_written =
      R"({"title":"T","number":"12","indice":"A","editionDate":"2024-01-31","establishmentId":"c1",)"
      R"("establishment":"E","logoHash":"ab","uo":"U","chantier":"C","line":"L","location":"P","centre":"",)"
      R"("perimeter":"X","externalControl":false,"preparation":)" + kSig + R"(,"responsible":)" + kSig +
      R"(,"moe":)" + kSig + R"(,"client":{"companyId":"k","name":"Client","logoHash":null},)"
      R"("holders":[{"companyId":null,"name":"H1","logoHash":null},{"companyId":null,"name":"H2","logoHash":"cd"}],)"
      R"("market":"M-1","zone":"poste","phase":"2.1"})";
  // The optional moe may be null, but once given it must be a whole signatory. The only "]" of the
  // input closes this array, so at() finds the right column without an occurrence number.
  std::string bad_sig = header(R"(,"moe":["a","b","c"])");
  // The required part contains no null, so the first "null" that at() finds is the one under test.
  // The same holds for the next two inputs.
  std::string holder_null = header(R"(,"holders":[null])");
  // An absent or empty list is accepted but null is not, unlike client and moe, where null means
  // absent.
  std::string holders_null = header(R"(,"holders":null)");
  std::string client_bad = header(R"(,"client":{"name":null})");
  // One member is enough for this input and the three after it: a wrong type stops the reader at
  // the value, before any missing key is reported.
  std::string prep_null = R"({"preparation":null})";
  std::string title_null = R"({"title":null})";
  std::string ext_text = R"({"externalControl":"true"})";
  std::string ext_one = R"({"externalControl":1})";
  // Stops just before moe. The object form may omit moe but the array form may not: 17 elements
  // are the least, and only the five after them can be left off.
  std::string a16 = R"(["T","12","A","",null,"E",null,"U","C","L","P","","X",true,)" + kSig + "," + kSig + "]";
  // Seventeen elements, then client, holders and three texts make 22, so the final 1 is the excess
  // one. The text reader stops on it as trailing characters; the other sources count the whole
  // array and report 23, in two different wordings.
  std::string a23 = kArray17 + R"(,null,[],"","","",1])";
  // The "title missing" row cuts 12 characters after the brace, exactly `"title":"T",`, so it
  // depends on how kRequired begins. The row with a one-space market drops the closing brace of
  // the expected text to append the member, and shows that only a truly empty text is omitted.
  std::vector<Case> cases = {
      {"only the fourteen required keys", header(""), "", kAsText, kAsText, kAsValue, kRequiredWritten},
      {"every member, keys written in declared order", full, "", kAsText, kAsText, kAsValue, full_written},
      {"null optional texts and moe read as absent",
       header(R"(,"establishmentId":null,"logoHash":null,"moe":null,"client":null)"), "", kAsText, kAsText, kAsValue,
       kRequiredWritten},
      {"empty holders and texts are not written back", header(R"(,"holders":[],"market":"","zone":"","phase":"")"),
       "", kAsText, kAsText, kAsValue, kRequiredWritten},
      {"a market of one space is written", header(R"(,"market":" ")"), "", kAsText, kAsText, kAsValue,
       kRequiredWritten.substr(0, kRequiredWritten.size() - 1) + R"(,"market":" "})"},
      {"title null", title_null, at("invalid type: null, expected a string", title_null, "null")},
      {"title missing", header("").replace(1, 12, ""), at_end("missing field `title`", header("").replace(1, 12, ""))},
      {"externalControl as a string", ext_text,
       at("invalid type: string \"true\", expected a boolean", ext_text, "\"true\"")},
      {"externalControl as a number", ext_one, at("invalid type: integer `1`, expected a boolean", ext_one, "1")},
      {"externalControl missing", no_external, at_end("missing field `externalControl`", no_external)},
      {"preparation null", prep_null, at("invalid type: null, expected struct Signatory", prep_null, "null")},
      {"holders null", holders_null, at("invalid type: null, expected a sequence", holders_null, "null")},
      {"a null holder", holder_null, at("invalid type: null, expected struct Party", holder_null, "null")},
      {"a client without a name", client_bad, at("invalid type: null, expected a string", client_bad, "null")},
      {"a short signatory array", bad_sig,
       at("invalid length 3, expected struct Signatory with 4 elements", bad_sig, "]")},
      {"a key in another case", no_uo_unknown, at("unknown field `logohash`, " + kHeaderKeys, no_uo_unknown, "\"logohash\"")},
      {"the first missing key in declared order", no_number_uo, at_end("missing field `number`", no_number_uo)},
      {"a key given twice, even equal", dup, at("duplicate field `number`", dup, "\"number\"", 2), ""},
      // Array form: 17 to 22 elements.
      {"seventeen elements", kArray17 + "]", "", kAsText, kAsText, kAsValue},
      {"sixteen elements", a16, at_end("invalid length 16, expected struct Header with 22 elements", a16)},
      {"empty array", "[]", "invalid length 0, expected struct Header with 22 elements at line 1 column 2"},
      {"null as the eighteenth element", kArray17 + R"(,null,[{"name":"H"}],"m","z","p"])", "", kAsText, kAsText,
       kAsValue},
      {"twenty-three elements", a23, at("trailing characters", a23, "\"\",1"),
       "invalid length 23, expected fewer elements in array", "invalid length 23, expected 22 elements in sequence",
       "invalid length 23, expected 22 elements in sequence"},
      {"a string", R"("T")", "invalid type: string \"T\", expected struct Header at line 1 column 3"},
      {"a number", "5", "invalid type: integer `5`, expected struct Header at line 1 column 1"},
      {"a boolean", "true", "invalid type: boolean `true`, expected struct Header at line 1 column 4"},
      {"null", "null", "invalid type: null, expected struct Header at line 1 column 4"},
  };
  // The macro pastes `header` onto suffixes such as _from_json, so it names the library functions
  // and not the local header() helper. Accepted rows are also written and read back through every
  // source.
  run_table(QV_READERS(header, Header), cases);
}

TEST(CahierVtHeader, ValueWriterSortsTheKeys) {
  // All eight optional members are filled because empty ones can be dropped from the output, and
  // the expected start and end below rely on client and zone being present.
  auto h = header_from_json(header(R"(,"establishmentId":"c1","logoHash":"ab","moe":)" + kSig +
                                   R"(,"client":{"name":"C"},"holders":[{"name":"H"}],"market":"M","zone":"z","phase":"p")"));
  ASSERT_TRUE(h) << h.error().text();
  std::string text = qv::json::to_text(header_to_value(*h));
  // nlohmann::json keeps object keys sorted, so centre, chantier and client lead here, while the
  // text writer starts with title and ends with phase.
  EXPECT_TRUE(text.starts_with(R"({"centre":"","chantier":"C","client":{)")) << text;
  EXPECT_TRUE(text.ends_with(R"(,"uo":"U","zone":"z"})")) << text;
  EXPECT_TRUE(header_to_json(*h).starts_with(R"({"title":"T","number":)"));
  EXPECT_TRUE(header_to_json(*h).ends_with(R"(,"zone":"z","phase":"p"})"));
}

TEST(CahierVtParty, EverySourceGivesTheVerdictOfTheTable) {
  const std::string keys = "expected one of `companyId`, `name`, `logoHash`";
  std::string name_null = R"({"name":null})";
  // The logo may be null or absent, yet the message for a wrong type speaks only of a string.
  std::string logo_number = R"({"name":"A","logoHash":5})";
  std::string upper = R"({"Name":"A"})";
  // The second "name" spans columns 13 to 18, so the text error stands at column 18. Once parsed,
  // the object has a single name and is accepted.
  std::string twice = R"({"name":"A","name":"B"})";
  // The token "null,n" first matches at the third element and ends on the first byte of the
  // fourth, column 16, which is where the text reader stops.
  std::string four = R"([null,"A",null,null])";
  // An empty companyId stays an empty text and is not turned into null. The array form needs all
  // three elements, even a null logoHash at the end. The trailing comma row is marked kNotJson
  // because the JSON parser refuses it too, which ends that row before the parsed-value checks.
  std::vector<Case> cases = {
      {"a name only", R"({"name":"A"})", "", kAsText, kAsText, kAsValue, R"({"companyId":null,"name":"A","logoHash":null})"},
      {"nulls read as absent", R"({"logoHash":null,"name":"A","companyId":null})", "", kAsText, kAsText, kAsValue,
       R"({"companyId":null,"name":"A","logoHash":null})"},
      {"an empty companyId is kept", R"({"companyId":"","name":"A"})", "", kAsText, kAsText, kAsValue,
       R"({"companyId":"","name":"A","logoHash":null})"},
      {"empty object", "{}", "missing field `name` at line 1 column 2"},
      {"name null", name_null, at("invalid type: null, expected a string", name_null, "null")},
      {"logoHash a number", logo_number, at("invalid type: integer `5`, expected a string", logo_number, "5")},
      {"a key in another case", upper, at("unknown field `Name`, " + keys, upper, "\"Name\"")},
      {"name twice", twice, at("duplicate field `name`", twice, "\"name\"", 2), ""},
      {"array form", R"([null,"A",null])", "", kAsText, kAsText, kAsValue, R"({"companyId":null,"name":"A","logoHash":null})"},
      {"array of two", R"([null,"A"])", "invalid length 2, expected struct Party with 3 elements at line 1 column 10"},
      {"array of four", four, at("trailing characters", four, "null,n"), "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence", "invalid length 4, expected 3 elements in sequence"},
      {"trailing comma", R"([null,"A",null,])", "trailing comma at line 1 column 16", kNotJson},
  };
  run_table(QV_READERS(party, Party), cases);
}

TEST(CahierVtSignatory, EverySourceGivesTheVerdictOfTheTable) {
  std::string no_date_visa = R"({"name":"","function":""})";
  // All four texts must be present but may be empty, and their content is not checked: a date in
  // another format or a long visa is accepted as it stands.
  std::vector<Case> cases = {
      {"four empty texts", R"({"visa":"","date":"","function":"","name":""})", "", kAsText, kAsText, kAsValue,
       R"({"name":"","function":"","date":"","visa":""})"},
      {"dates and visas are not judged", R"({"name":"N","function":"F","date":"31/01/2024","visa":"TOOLONGVISA"})", ""},
      {"empty object", "{}", "missing field `name` at line 1 column 2"},
      {"date and visa missing", no_date_visa, at_end("missing field `date`", no_date_visa)},
      {"array of four", R"(["N","F","2024-01-31","ABC"])", "", kAsText, kAsText, kAsValue,
       R"({"name":"N","function":"F","date":"2024-01-31","visa":"ABC"})"},
      {"array of three", R"(["N","F",""])", "invalid length 3, expected struct Signatory with 4 elements at line 1 column 12"},
      {"a string", R"("N")", "invalid type: string \"N\", expected struct Signatory at line 1 column 3"},
  };
  run_table(QV_READERS(signatory, Signatory), cases);
}

TEST(CahierVtReferenceDoc, EverySourceGivesTheVerdictOfTheTable) {
  const std::string keys = "expected one of `id`, `label`, `document`, `editionDate`, `index`, `rectificatif`";
  // The label may be left out but not given as null, unlike the optional texts of the header.
  std::string label_null = R"({"id":"r1","label":null})";
  std::string index_number = R"({"id":"r1","document":"D","editionDate":"","index":3})";
  std::string upper = R"({"ID":"r1"})";
  std::string no_id_doc = R"({"label":"L","editionDate":"","index":"","rectificatif":""})";
  // Label is absent too, but being optional it is passed over, and editionDate is the first
  // required key reported.
  std::string no_date_rect = R"({"id":"r1","document":"D","index":""})";
  std::string seven = R"(["a","b","c","d","e","f","g"])";
  // The text fails on the repeated key. A parsed value has merged the two, so its reader gets
  // further and reports document, the next required member, as missing.
  std::string twice = R"({"id":"r1","id":"r1"})";
  // The length in a message is the index of the first required element not found, which is not
  // always the element count. With one element, label at index 1 may be absent, so the reader
  // fails on document at index 2 and reports 2, as it does for two elements. An empty label is
  // read in the array form but not written back.
  std::vector<Case> cases = {
      {"no label", R"({"id":"r1","document":"D","editionDate":"2024-01-31","index":"A","rectificatif":""})", "",
       kAsText, kAsText, kAsValue, R"({"id":"r1","document":"D","editionDate":"2024-01-31","index":"A","rectificatif":""})"},
      {"a label of one space is written", R"({"rectificatif":"","index":"","editionDate":"x","document":"D","label":" ","id":"r1"})",
       "", kAsText, kAsText, kAsValue, R"({"id":"r1","label":" ","document":"D","editionDate":"x","index":"","rectificatif":""})"},
      {"label null", label_null, at("invalid type: null, expected a string", label_null, "null")},
      {"index a number", index_number, at("invalid type: integer `3`, expected a string", index_number, "3")},
      {"a key in another case", upper, at("unknown field `ID`, " + keys, upper, "\"ID\"")},
      {"id and document missing", no_id_doc, at_end("missing field `id`", no_id_doc)},
      {"editionDate and rectificatif missing", no_date_rect, at_end("missing field `editionDate`", no_date_rect)},
      {"id twice", twice, at("duplicate field `id`", twice, "\"id\"", 2), "missing field `document`"},
      {"array of six", R"(["r1","","D","","A",""])", "", kAsText, kAsText, kAsValue,
       R"({"id":"r1","document":"D","editionDate":"","index":"A","rectificatif":""})"},
      {"empty array", "[]", "invalid length 0, expected struct ReferenceDoc with 6 elements at line 1 column 2"},
      {"array of one", R"(["a"])", "invalid length 2, expected struct ReferenceDoc with 6 elements at line 1 column 5"},
      {"array of two", R"(["a","b"])", "invalid length 2, expected struct ReferenceDoc with 6 elements at line 1 column 9"},
      {"array of three", R"(["a","b","c"])", "invalid length 3, expected struct ReferenceDoc with 6 elements at line 1 column 13"},
      {"array of five", R"(["a","b","c","d","e"])",
       "invalid length 5, expected struct ReferenceDoc with 6 elements at line 1 column 21"},
      {"array of seven", seven, at("trailing characters", seven, "\"f\",\""), "invalid length 7, expected fewer elements in array",
       "invalid length 7, expected 6 elements in sequence", "invalid length 7, expected 6 elements in sequence"},
      {"a string", R"("r1")", "invalid type: string \"r1\", expected struct ReferenceDoc at line 1 column 4"},
  };
  run_table(QV_READERS(reference_doc, ReferenceDoc), cases);

  // Six distinct texts in array form show that each position reaches its own member, and the
  // non-empty label makes that key appear in the sorted output.
  auto doc = reference_doc_from_json(R"(["r1","L","D","E","I","R"])");
  ASSERT_TRUE(doc);
  EXPECT_EQ(qv::json::to_text(reference_doc_to_value(*doc)),
            R"({"document":"D","editionDate":"E","id":"r1","index":"I","label":"L","rectificatif":"R"})");
}

TEST(CahierVtAideMemoire, EverySourceGivesTheVerdictOfTheTable) {
  const std::string keys = "expected one of `id`, `identifier`, `version`, `versionDate`, `title`";
  std::string date_null = R"({"versionDate":null})";
  std::string upper = R"({"Title":""})";
  std::string underscore = R"({"version_date":""})";
  // All five known keys are present, so the extra one is the sole cause of the refusal: unknown
  // members are not ignored.
  std::string sixth = R"({"id":"","identifier":"","version":"","versionDate":"","title":"","note":""})";
  std::string no_id_title = R"({"identifier":"","version":"","versionDate":""})";
  // The degree sign takes two bytes in UTF-8, and at_end() counts bytes, so the expected column is
  // one more than the number of characters.
  std::string no_date = R"({"id":"a","identifier":"IN 00465","version":"n°1","title":"T"})";
  std::string twice = R"({"id":"a","id":"a"})";
  std::string version_number = R"({"id":"a","version":2})";
  // The token ends on the opening quote of "f", column 22, the first byte beyond the five elements
  // allowed.
  std::string six = R"(["a","b","c","d","e","f"])";
  // In the last row the byte C3 announces a two-byte character but 28 cannot continue it; the
  // error stands at column 20, on the C3. The JSON parser refuses it as well, hence kNotJson.
  std::vector<Case> cases = {
      {"five empty texts", R"({"title":"","versionDate":"","version":"","identifier":"","id":""})", "", kAsText,
       kAsText, kAsValue, R"({"id":"","identifier":"","version":"","versionDate":"","title":""})"},
      {"a date that is not one", R"({"id":"a","identifier":"i","version":"v","versionDate":"hier","title":"t"})", ""},
      {"versionDate null", date_null, at("invalid type: null, expected a string", date_null, "null")},
      {"a key in another case", upper, at("unknown field `Title`, " + keys, upper, "\"Title\"")},
      {"a key with an underscore", underscore, at("unknown field `version_date`, " + keys, underscore, "\"version_date\"")},
      {"a sixth key", sixth, at("unknown field `note`, " + keys, sixth, "\"note\"")},
      {"id and title missing", no_id_title, at_end("missing field `id`", no_id_title)},
      {"versionDate missing", no_date, at_end("missing field `versionDate`", no_date)},
      {"id twice", twice, at("duplicate field `id`", twice, "\"id\"", 2), "missing field `identifier`"},
      {"version a number", version_number, at("invalid type: integer `2`, expected a string", version_number, "2")},
      {"array of five", R"(["a","IN 00465","n°1","2020-02-01","T"])", "", kAsText, kAsText, kAsValue,
       R"({"id":"a","identifier":"IN 00465","version":"n°1","versionDate":"2020-02-01","title":"T"})"},
      {"array of four", R"(["a","b","c","d"])", "invalid length 4, expected struct AideMemoire with 5 elements at line 1 column 17"},
      {"array of six", six, at("trailing characters", six, "\"e\",\""), "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence", "invalid length 6, expected 5 elements in sequence"},
      {"null", "null", "invalid type: null, expected struct AideMemoire at line 1 column 4"},
      {"a string that is not UTF-8", "{\"id\":\"a\",\"title\":\"\xc3\x28\"}",
       "invalid unicode code point at line 1 column 20", kNotJson},
  };
  run_table(QV_READERS(aide_memoire, AideMemoire), cases);

  auto entry = aide_memoire_from_json(R"(["a","b","c","d","e"])");
  ASSERT_TRUE(entry);
  // The title moves from last place to third, and id precedes identifier because a shorter key
  // sorts before a longer one that begins with it.
  EXPECT_EQ(qv::json::to_text(aide_memoire_to_value(*entry)),
            R"({"id":"a","identifier":"b","title":"e","version":"c","versionDate":"d"})");
}

TEST(CahierVtHeaderLists, EmptyArraysAndFaultyElements) {
  using RefList = std::vector<ReferenceDoc>;
  using AideList = std::vector<AideMemoire>;
  // The first element is complete and the second has only an id, so one good row does not save the
  // list. The error stands on the brace closing the second object, one byte before the final
  // bracket, which is why the row drops the last character before calling at_end().
  std::string bad = R"([{"id":"a","identifier":"","version":"","versionDate":"","title":""},{"id":"b"}])";
  std::vector<Case> aide = {
      {"empty list", "[]", "", kAsText, kAsText, kAsValue, "[]"},
      {"the first faulty element fails the list", bad, at_end("missing field `identifier`", bad.substr(0, bad.size() - 1))},
      {"null", "null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"an object", "{}", "invalid type: map, expected a sequence at line 1 column 0"},
  };
  run_table(QV_READERS(aide_memoire_list, AideList), aide);
  // A null row is judged by the element reader, so the message names ReferenceDoc and not a
  // sequence, at column 5 where the null ends.
  std::vector<Case> refs = {
      {"empty list", "[]", "", kAsText, kAsText, kAsValue, "[]"},
      {"a null row", "[null]", "invalid type: null, expected struct ReferenceDoc at line 1 column 5"},
  };
  run_table(QV_READERS(reference_doc_list, RefList), refs);
}

}  // namespace

}  // namespace unit_protocol_cahier_vt_header
