// weather_forecast against the loopback weather and geocoding services, with the injectable clock.

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "commands/weather/weather.hpp"
#include "fakes/weather_services.hpp"
#include "support/signed_in_store.hpp"

namespace unit_commands_maps_weather {
namespace w = qv::commands::weather;

namespace {

// One loopback server plays both services, so its request log shows the order between them. gtest
// builds a new fixture for each test, so each one starts with an empty cache.
class Weather : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    peers.weather_base = services.url();
    peers.geocoding_base = services.url();
  }
  // Calls within one test share the cache, so a test that needs a real request must use a position
  // not yet stored or let the entry expire.
  qv::Result<nlohmann::json> ask(double lat, double lng) {
    return w::weather_forecast(*state, peers, cache, lat, lng);
  }
  std::string message(const qv::Result<nlohmann::json>& r) { return r ? "ok" : r.error().message(); }

  qv::fakes::WeatherServices services;
  qv::platform::PeerSettings peers;
  w::ForecastCache cache;
};

}  // namespace

TEST(WeatherTexts, RoundingAndTexts) {
  // 48.8512 × 100 = 4885.12, which rounds to 4885 and gives 48.85. The text drops trailing zeros
  // (2.3, 7), whereas the cache key below always has two decimals (2.30).
  EXPECT_EQ(w::coordinate_text(w::round_hundredths(48.8512)), "48.85");
  EXPECT_EQ(w::coordinate_text(w::round_hundredths(2.3)), "2.3");
  EXPECT_EQ(w::coordinate_text(w::round_hundredths(-0.5700001)), "-0.57");
  EXPECT_EQ(w::coordinate_text(w::round_hundredths(7.0)), "7");
  // −0.1 hundredths round to negative zero, and the text keeps its sign.
  EXPECT_EQ(w::coordinate_text(w::round_hundredths(-0.001)), "-0");
  EXPECT_EQ(w::coordinate_text(w::round_hundredths(0.125)), "0.13");  // halves away from zero
  EXPECT_EQ(w::coordinate_text(w::round_hundredths(-179.999)), "-180");
  EXPECT_EQ(w::cache_key(48.85, 2.3), "48.85,2.30");

  // A city made of spaces counts as missing, so the locality is used.
  EXPECT_EQ(w::place_name(nlohmann::json{{"city", "   "}, {"locality", "Paris"}}), "Paris");
  EXPECT_EQ(w::place_name(nlohmann::json{{"city", std::string(100, 'e')}}), std::string(80, 'e'));
  std::string accented;
  for (int i = 0; i < 90; ++i) accented += "é";
  // The limit of 80 counts characters, not bytes: 90 accented letters are cut to 80, which take
  // two bytes each in UTF-8, hence 160.
  EXPECT_EQ(w::place_name(nlohmann::json{{"city", accented}})->size(), 160u);
  // Values that are not strings are passed over without an error, and with neither field usable
  // there is no name.
  EXPECT_EQ(w::place_name(nlohmann::json{{"city", 5}, {"locality", nullptr}}), std::nullopt);
  EXPECT_EQ(w::place_name(nlohmann::json::array()), std::nullopt);
}

TEST_F(Weather, AnswersFromTheServicesAndSendsTheExactQuery) {
  auto r = ask(48.8512, 2.3);
  ASSERT_TRUE(r) << r.error().diagnostic();
  EXPECT_EQ(r->dump(), R"({"current":{"is_day":1,"temperature_2m":12.5},"daily":{"temperature_2m_max":[14.0],)"
                       R"("time":["2026-12-17"]},"hourly":{"temperature_2m":[12.5],"time":["2026-12-17T10:00"]},)"
                       R"("place":"Paris"})");
  auto seen = services.server().seen();
  // Exactly two requests, the forecast first and the place second. The indexes below rely on that
  // order.
  ASSERT_EQ(seen.size(), 2u);
  // The services receive the rounded position, 48.85 for 48.8512, so what is asked matches what
  // the cache is keyed on. Commas inside the lists are escaped as %2C.
  EXPECT_EQ(seen[0].target,
            "/v1/forecast?latitude=48.85&longitude=2.3&current=temperature_2m%2Capparent_temperature%2Cweather_code"
            "%2Cwind_speed_10m%2Cwind_gusts_10m%2Cprecipitation%2Cis_day&hourly=temperature_2m%2Cprecipitation_"
            "probability%2Cweather_code%2Cwind_gusts_10m&daily=weather_code%2Ctemperature_2m_max%2Ctemperature_2m_"
            "min%2Cprecipitation_probability_max%2Cwind_gusts_10m_max%2Csunrise%2Csunset&timezone=auto&forecast_"
            "days=4&forecast_hours=12");
  EXPECT_EQ(seen[1].target, "/data/reverse-geocode-client?latitude=48.85&longitude=2.3&localityLanguage=fr");
}

TEST_F(Weather, CachesOneRoundedPositionFor599Seconds) {
  ASSERT_TRUE(ask(48.8512, 2.3));
  ASSERT_TRUE(ask(48.8549, 2.3));  // rounds to the same hundredths
  EXPECT_EQ(services.forecasts(), 1u);
  EXPECT_EQ(services.places(), 1u);

  clock.advance_seconds(599);
  // The age is now 599.999 s. It is counted in whole seconds, so it is still 599 and the entry is
  // served.
  clock.advance(std::chrono::milliseconds(999));
  ASSERT_TRUE(ask(48.85, 2.3));
  EXPECT_EQ(services.forecasts(), 1u);
  clock.advance(std::chrono::milliseconds(1));  // 600 whole seconds
  ASSERT_TRUE(ask(48.85, 2.3));
  EXPECT_EQ(services.forecasts(), 2u);

  // One entry: two sites alternating fetch every time.
  ASSERT_TRUE(ask(45.76, 4.83));
  ASSERT_TRUE(ask(48.85, 2.3));
  ASSERT_TRUE(ask(45.76, 4.83));
  // Two fetches so far plus three: each position replaces the other in the single entry. The clock
  // has not moved since the last fetch, so expiry plays no part.
  EXPECT_EQ(services.forecasts(), 5u);
  EXPECT_EQ(services.places(), 5u);
}

TEST_F(Weather, PositionAndSessionChecks) {
  const double inf = std::numeric_limits<double>::infinity();
  // The bounds themselves are valid: the pole and the antimeridian are accepted.
  EXPECT_TRUE(ask(90, -180));
  EXPECT_EQ(message(ask(90.0001, 0)), "Position invalide.");
  EXPECT_EQ(message(ask(0, 180.5)), "Position invalide.");
  // Comparisons with NaN are false, so a check that only looks for values beyond the limits would
  // let it through.
  EXPECT_EQ(message(ask(std::nan(""), 0)), "Position invalide.");
  EXPECT_EQ(message(ask(0, -inf)), "Position invalide.");
  sign_out();
  // The position is invalid as well, but the session error wins: the session is checked first.
  auto r = ask(90.0001, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), qv::ErrorKind::Session);
}

TEST_F(Weather, ServiceFailures) {
  services.set_forecast(500, "{}");
  EXPECT_EQ(message(ask(48.85, 2.3)), "Météo indisponible : une connexion est nécessaire.");
  // The status decides before any body is read, however large the error page.
  services.set_forecast(503, std::string(5u << 20, 'x'));
  EXPECT_EQ(message(ask(48.85, 2.3)), "Météo indisponible : une connexion est nécessaire.");
  services.set_forecast(200, "<html>");
  EXPECT_EQ(message(ask(48.85, 2.3)), "Réponse météo illisible.");
  EXPECT_EQ(services.places(), 0u);  // the place is asked only after a readable forecast
  // A failed call stores nothing.
  services.set_forecast(200, R"({"current":{"t":1},"daily":[]})");
  auto r = ask(48.85, 2.3);
  ASSERT_TRUE(r);
  // A part missing from the service's reply becomes null in the answer instead of failing the
  // call.
  EXPECT_TRUE((*r)["hourly"].is_null());
  // Three failures and one success at the same position make four requests, so none of the
  // failures was served again from the cache.
  EXPECT_EQ(services.forecasts(), 4u);

  // The place never makes the call fail.
  services.set_place(502, "<html>bad gateway</html>");
  // A new position is needed here: the previous one is now cached and would be answered without
  // asking for the place.
  auto no_place = ask(45.0, 5.0);
  ASSERT_TRUE(no_place);
  EXPECT_TRUE((*no_place)["place"].is_null());
  EXPECT_EQ((*no_place)["current"], (nlohmann::json{{"t", 1}}));

  qv::platform::PeerSettings unreachable = peers;
  services.server().stop();
  // Another position not asked before, so the cache cannot hide that the server has stopped.
  auto gone = w::weather_forecast(*state, unreachable, cache, 10.0, 10.0);
  EXPECT_EQ(message(gone), "Météo indisponible : une connexion est nécessaire.");

  // Plain HTTP towards another host than loopback is never sent.
  unreachable.weather_base = "http://example.invalid";
  // The shorter message, without the mention of a connection, tells a request that was not sent
  // from one that failed on the way.
  EXPECT_EQ(message(w::weather_forecast(*state, unreachable, cache, 11.0, 10.0)), "Météo indisponible.");
}

TEST_F(Weather, PoisonedCacheIsNeverRepaired) {
  cache.poison("test");
  EXPECT_EQ(message(ask(48.85, 2.3)), "Météo indisponible.");
  // The call ends at the cache: it does not fall back on a fresh request.
  EXPECT_EQ(services.forecasts(), 0u);
}

}  // namespace unit_commands_maps_weather
