// The map feature record: its JSON forms, its validation table and its change rules.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "domain/json/json.hpp"
#include "protocol/map_feature.hpp"

namespace unit_commands_maps_map_feature_record {
using qv::protocol::MapFeature;
using qv::protocol::MapPoint;

namespace {

// Checks a map feature record in isolation: its validation, the rules for creating and changing
// it, and its JSON text and value forms. The validation and rule functions return nothing when the
// record is accepted and a phrase or code when it is not; small helpers turn "nothing" into "ok"
// so that tables can compare plain strings. Cases start from a valid record and alter what they
// test, so a refusal can be traced to that change. Where a record has two faults, the expected
// answer also fixes which check comes first.
MapFeature valid_zone() {
  MapFeature f;
  f.kind = "zone";
  f.title = "Zone de travaux";
  f.coordinates = {{2.0, 48.0}, {2.1, 48.0}, {2.1, 48.1}};
  f.created_by = "acteur";
  f.created_at = "2024-05-01T10:00:00Z";
  f.updated_by = "acteur";
  f.updated_at = "2024-05-01T10:00:00Z";
  return f;
}

// Same author and dates as the zone, but a single point: kinds other than "zone" are tested with
// exactly one coordinate.
MapFeature valid_post() {
  MapFeature f = valid_zone();
  f.kind = "poste";
  f.coordinates = {{2.35, 48.85}};
  return f;
}

std::string phrase(const MapFeature& f) {
  auto p = qv::protocol::validate_map_feature(f);
  return p ? std::string(*p) : std::string("ok");
}

}  // namespace

TEST(MapFeatureValidation, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. That is why
    // the case using the local nan is written out after the loop.
    void (*edit)(MapFeature&);
    const char* want;
  };
  const Case cases[] = {
      {"valid zone", [](MapFeature&) {}, "ok"},
      {"zone of 2 points", [](MapFeature& f) { f.coordinates.pop_back(); }, "coordonnées invalides"},
      {"zone of 200 points",
       [](MapFeature& f) {
         // Points on a circle of radius 0.01, one every 0.0314 radian. The last stands at 199 ×
         // 0.0314 ≈ 6.25, just short of a full turn of 6.28, so the ring has a real surface and
         // does not overlap itself.
         f.coordinates.clear();
         for (int i = 0; i < 200; ++i)
           f.coordinates.push_back({std::cos(i * 0.0314) * 0.01, std::sin(i * 0.0314) * 0.01});
       },
       "ok"},
      {"zone of 201 points", [](MapFeature& f) { f.coordinates.resize(201, MapPoint{1, 1}); },
       "coordonnées invalides"},
      {"collinear zone", [](MapFeature& f) { f.coordinates = {{0, 0}, {1, 1}, {2, 2}}; }, "zone sans surface"},
      {"equal points", [](MapFeature& f) { f.coordinates = {{1, 1}, {1, 1}, {1, 1}}; }, "zone sans surface"},
      // Twice the area is exactly 1e-12 here, and half of it below: the limit is inclusive.
      {"area sum at the limit", [](MapFeature& f) { f.coordinates = {{0, 0}, {1e-12, 0}, {0, 1}}; }, "ok"},
      {"area sum below the limit", [](MapFeature& f) { f.coordinates = {{0, 0}, {5e-13, 0}, {0, 1}}; },
       "zone sans surface"},
      {"clockwise ring", [](MapFeature& f) { f.coordinates = {{2.1, 48.1}, {2.1, 48.0}, {2.0, 48.0}}; }, "ok"},
      {"closing vertex repeated", [](MapFeature& f) { f.coordinates.push_back(f.coordinates.front()); }, "ok"},
      {"bounds inclusive", [](MapFeature& f) { f.coordinates = {{-180, -85}, {180, -85}, {180, 85}}; }, "ok"},
      {"latitude 85.000001", [](MapFeature& f) { f.coordinates[2][1] = 85.000001; }, "coordonnées invalides"},
      {"longitude 180.000001", [](MapFeature& f) { f.coordinates[2][0] = 180.000001; }, "coordonnées invalides"},
      {"capital kind", [](MapFeature& f) { f.kind = "Zone"; }, "type inconnu"},
      {"unknown kind before empty title",
       [](MapFeature& f) {
         // Two faults at once: the answer names the kind, so the kind is checked before the title.
         f.kind = "x";
         f.title = "";
       },
       "type inconnu"},
      {"title of spaces", [](MapFeature& f) { f.title = " \t\u00a0"; }, "nom ou notes invalides"},
      {"title with spaces around", [](MapFeature& f) { f.title = "  A  "; }, "ok"},
      {"title of 300 bytes",
       [](MapFeature& f) {
         // The limit counts bytes, not characters: "é" takes two bytes in UTF-8, so 150 of them
         // make 300.
         f.title.clear();
         for (int i = 0; i < 150; ++i) f.title += "é";
       },
       "ok"},
      {"title of 301 bytes",
       [](MapFeature& f) {
         // One single-byte letter and 150 two-byte ones: 301 bytes, one too many, although there
         // are just 151 characters.
         f.title = "x";
         for (int i = 0; i < 150; ++i) f.title += "é";
       },
       "nom ou notes invalides"},
      {"notes of 8000 bytes", [](MapFeature& f) { f.notes.assign(8000, 'n'); }, "ok"},
      {"notes of 8001 bytes", [](MapFeature& f) { f.notes.assign(8001, 'n'); }, "nom ou notes invalides"},
      {"NUL in notes", [](MapFeature& f) { f.notes = std::string("a\0b", 3); }, "nom ou notes invalides"},
      {"createdBy of 100 bytes", [](MapFeature& f) { f.created_by.assign(100, 'a'); }, "ok"},
      {"createdBy of 101 bytes", [](MapFeature& f) { f.created_by.assign(101, 'a'); }, "auteur ou date invalide"},
      {"empty updatedBy", [](MapFeature& f) { f.updated_by.clear(); }, "auteur ou date invalide"},
      {"space and offset", [](MapFeature& f) { f.created_at = "2024-05-01 10:00:00+02:00"; }, "ok"},
      {"fraction", [](MapFeature& f) { f.updated_at = "2024-05-01T10:00:00.123456Z"; }, "ok"},
      {"date alone", [](MapFeature& f) { f.created_at = "2024-05-01"; }, "auteur ou date invalide"},
      {"no offset", [](MapFeature& f) { f.updated_at = "2024-05-01T10:00:00"; }, "auteur ou date invalide"},
      {"day 31 of April", [](MapFeature& f) { f.updated_at = "2024-04-31T10:00:00Z"; }, "auteur ou date invalide"},
  };
  for (const auto& c : cases) {
    // A fresh zone for each case, so that no edit carries over to the next.
    MapFeature f = valid_zone();
    c.edit(f);
    EXPECT_EQ(phrase(f), c.want) << c.name;
  }

  MapFeature post = valid_post();
  EXPECT_EQ(phrase(post), "ok");
  // A post needs one point: none is refused here, and two just below.
  post.coordinates = {};
  EXPECT_EQ(phrase(post), "coordonnées invalides");
  post.coordinates = {{1, 1}, {2, 2}};
  EXPECT_EQ(phrase(post), "coordonnées invalides");
  // NaN is false in every ordered comparison, so a test written as "below the minimum or above the
  // maximum" would let it through. This case guards against that.
  post.coordinates = {{nan, 1}};
  EXPECT_EQ(phrase(post), "coordonnées invalides");
  for (const char* kind : {"acces", "repere", "signal"}) {
    post = valid_post();
    post.kind = kind;
    EXPECT_EQ(phrase(post), "ok") << kind;
  }
}

TEST(MapFeatureValidation, AreaSumIsTwiceTheSignedArea) {
  // A 2 × 1 rectangle away from the origin, every vertex in its own term.
  const std::vector<MapPoint> ring = {{1, 1}, {3, 1}, {3, 2}, {1, 2}};
  // Summing x1·y2 − x2·y1 over the four sides gives −2 + 3 + 4 − 1 = 4, twice the area of 2. Small
  // whole numbers are exact in a double, so strict equality is fine.
  EXPECT_EQ(qv::protocol::map_zone_area_sum(ring), 4.0);
  // The same ring walked backwards changes the sign. Validation accepts clockwise zones, so its
  // limit has to apply to the size of the sum, whatever its sign.
  EXPECT_EQ(qv::protocol::map_zone_area_sum({ring.rbegin(), ring.rend()}), -4.0);
  std::vector<MapPoint> closed = ring;
  // Repeating the first vertex adds a side of no length, whose term is 1·1 − 1·1 = 0.
  closed.push_back(ring.front());
  EXPECT_EQ(qv::protocol::map_zone_area_sum(closed), 4.0);
}

TEST(MapFeatureRules, Table) {
  using qv::protocol::authorize_map_feature;
  // The acting user is fixed as "acteur", the author and updater in valid_zone(). A null prev
  // means a creation; otherwise prev is the stored item.
  auto code = [](const MapFeature& next, const MapFeature* prev, std::int64_t role) {
    auto c = authorize_map_feature(next, prev, "acteur", role);
    return c ? std::string(*c) : std::string("ok");
  };
  MapFeature zone = valid_zone();
  EXPECT_EQ(code(zone, nullptr, 1), "ok");
  EXPECT_EQ(code(zone, nullptr, 2), "ok");
  // Roles 1 and 2 may create a zone; role 0 may not.
  EXPECT_EQ(code(zone, nullptr, 0), "map_manager_required");
  MapFeature flat = zone;
  flat.coordinates = {{0, 0}, {1, 1}, {2, 2}};
  // Role 0 would be refused as well, but the answer is "map_invalid": the record is validated
  // before the role is looked at.
  EXPECT_EQ(code(flat, nullptr, 0), "map_invalid");

  // A new item must name the acting user as both creator and updater and must not be deleted
  // already. Each of the three cases breaks one of these conditions.
  MapFeature other_updater = zone;
  other_updater.updated_by = "autre";
  EXPECT_EQ(code(other_updater, nullptr, 1), "map_invalid_creation");
  MapFeature born_deleted = zone;
  born_deleted.deleted = true;
  EXPECT_EQ(code(born_deleted, nullptr, 1), "map_invalid_creation");
  MapFeature other_creator = zone;
  other_creator.created_by = "autre";
  EXPECT_EQ(code(other_creator, nullptr, 1), "map_invalid_creation");

  // Changes of a stored item.
  MapFeature prev = zone;
  // The creator now differs from the acting user, so the accepted changes below show that a
  // manager may edit someone else's item.
  prev.created_by = "createur";
  MapFeature next = prev;
  // Kind and coordinates change together, because a post with the zone's three points would fail
  // validation.
  next.kind = "poste";
  next.coordinates = {{1, 1}};
  EXPECT_EQ(code(next, &prev, 1), "ok");
  // An item may be deleted in the same save that changes its other fields.
  next.deleted = true;
  EXPECT_EQ(code(next, &prev, 1), "ok");
  MapFeature moved_creation = prev;
  moved_creation.created_at = "2024-05-02T10:00:00Z";
  EXPECT_EQ(code(moved_creation, &prev, 1), "map_identity_immutable");

  // A deleted item accepts only itself.
  MapFeature gone = prev;
  gone.deleted = true;
  // Sending a deleted item again unchanged is accepted, so a repeated save does no harm.
  EXPECT_EQ(code(gone, &gone, 1), "ok");
  MapFeature revived = gone;
  revived.deleted = false;
  EXPECT_EQ(code(revived, &gone, 1), "map_deleted");
  MapFeature touched = gone;
  // A new update date alone is already a change, and is refused.
  touched.updated_at = "2024-05-01T11:00:00Z";
  EXPECT_EQ(code(touched, &gone, 1), "map_deleted");
  MapFeature moved_deleted = gone;
  // This breaks two rules, a changed creation date and a change to a deleted item. The identity
  // rule answers first.
  moved_deleted.created_at = "2024-05-02T10:00:00Z";
  EXPECT_EQ(code(moved_deleted, &gone, 1), "map_identity_immutable");
}

TEST(MapFeatureJson, Forms) {
  using qv::json::from_json;
  const MapFeature zone = valid_zone();
  const std::string text = qv::json::to_json(zone);
  // The exact text is fixed: the key order, whole coordinates written with ".0", and the empty
  // notes and false deleted flag written out, not left out.
  EXPECT_EQ(text,
            R"({"kind":"zone","title":"Zone de travaux","notes":"","coordinates":[[2.0,48.0],[2.1,48.0],[2.1,48.1]],)"
            R"("deleted":false,"createdBy":"acteur","createdAt":"2024-05-01T10:00:00Z","updatedBy":"acteur",)"
            R"("updatedAt":"2024-05-01T10:00:00Z"})");
  auto back = from_json<MapFeature>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, zone);

  MapFeature odd = zone;
  // Values that need all their digits: 0.1 + 0.2 is 0.30000000000000004, and rounding it to fewer
  // digits would make the equality below fail.
  odd.coordinates = {{0.1 + 0.2, -0.0}, {1e-7, 179.99999999999997}, {-33.333333333333336, 12}};
  auto odd_back = from_json<MapFeature>(qv::json::to_json(odd));
  ASSERT_TRUE(odd_back);
  EXPECT_EQ(*odd_back, odd);

  // Array form of 7 elements: the last two take the empty text.
  auto short_form = from_json<MapFeature>(R"(["poste","P","",[[1,2]],false,"a","2024-05-01T10:00:00Z"])");
  ASSERT_TRUE(short_form) << short_form.error().text();
  EXPECT_EQ(short_form->updated_by, "");
  EXPECT_EQ(short_form->coordinates, (std::vector<MapPoint>{{1.0, 2.0}}));

  // Six elements stop before createdAt, which has no default, so the array is refused.
  EXPECT_FALSE(from_json<MapFeature>(R"(["poste","P","",[[1,2]],false,"a"])"));
  // Ten elements, one more than the record has fields.
  EXPECT_FALSE(from_json<MapFeature>(R"(["poste","P","",[[1,2]],false,"a","t","u","v","w"])"));
  auto extra = from_json<MapFeature>(
      R"({"id":"x","kind":"poste","title":"P","coordinates":[[1,2]],"createdBy":"a","createdAt":"t"})");
  // Stops the test if the text was accepted, since the next line reads the error.
  ASSERT_FALSE(extra);
  EXPECT_NE(extra.error().message.find("unknown field `id`"), std::string::npos) << extra.error().message;
  auto bad_point = from_json<MapFeature>(R"({"kind":"poste","title":"P","coordinates":[[1]],"createdBy":"a",)"
                                         R"("createdAt":"t"})");
  ASSERT_FALSE(bad_point);
  EXPECT_NE(bad_point.error().message.find("an array of length 2"), std::string::npos) << bad_point.error().message;
  // A null is not taken as empty notes.
  EXPECT_FALSE(from_json<MapFeature>(R"({"kind":"poste","title":"P","notes":null,"coordinates":[[1,2]],)"
                                     R"("createdBy":"a","createdAt":"t"})"));
  // A repeated key is refused even when both values are the same.
  EXPECT_FALSE(from_json<MapFeature>(R"({"kind":"poste","kind":"poste","title":"P","coordinates":[[1,2]],)"
                                     R"("createdBy":"a","createdAt":"t"})"));

  // The value form: keys in ascending byte order.
  const auto value = qv::json::to_value(zone);
  std::string keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys += it.key() + ",";
  // Unlike the text form, which starts with kind, this order is alphabetical: "createdAt" comes
  // before "createdBy" because A sorts before B.
  EXPECT_EQ(keys, "coordinates,createdAt,createdBy,deleted,kind,notes,title,updatedAt,updatedBy,");
}

}  // namespace unit_commands_maps_map_feature_record
