// The platform request against the loopback platform: one error per path and status, the ready replies of the
// deletion notices, the 401 and 403 rules, the transport wording, the reply limit and the JSON reading rule.

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include "cloud/business/platform_post.hpp"
#include "cloud/business/session.hpp"
#include "cloud/platform_call.hpp"
#include "domain/log.hpp"
#include "fakes/sync_platform.hpp"
#include "support/central_session_double.hpp"

namespace unit_cloud_business_platform_post {
namespace {

using nlohmann::json;
namespace cb = qv::cloud::business;

// The loopback platform is built with this identifier and the credentials test sends it as
// organizationId, so request and platform name the same organization.
const std::string kOrganization = "66666666-6666-4666-8666-666666666666";
// The general refusal text. The tables expect it wherever a path has no wording of its own for the
// status, and also when a success reply does not hold readable JSON.
const std::string k83 = "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.";

// Sends the program's log to a string for as long as the object lives, so a test can compare what
// was logged. The sinks are set for the whole logger setup, hence a local object per case: its
// destructor takes the sink away before the next case installs its own.
class LogCapture {
 public:
  LogCapture() {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    // Logger name, level and message joined by bars. The table test searches for the name and
    // level in exactly this form, so a change here must be made there too.
    sink_->set_pattern("%n|%l|%v");
    qv::log::set_sinks({sink_});
  }
  ~LogCapture() { qv::log::set_sinks({}); }
  std::string text() const { return out_.str(); }

 private:
  // Declared before the sink because the sink keeps a reference to this stream; members are
  // destroyed in reverse order, so the stream outlives this object's hold on the sink.
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Flattens a result into one comparable string: "ok " and the JSON, or the error's kind and its
// message. The dump writes object keys in sorted order, so a reply of {"b":1,"a":2} is compared as
// {"a":2,"b":1}.
std::string outcome(const qv::Result<json>& r) {
  if (r) return "ok " + r->dump();
  // Indexed by the numeric value of the error kind, without a range check: the names must stay in
  // the order of the enumerators, and a new kind needs its entry here.
  const char* kinds[] = {"Authentication", "Session", "Forbidden", "Validation", "UpdatePaused", "Storage"};
  return std::string(kinds[static_cast<int>(r.error().kind())]) + " " + r.error().message();
}

// The messages of a team-like procedure: the statuses answer these, so the procedure's own rules show.
qv::cloud::PlatformMessages team_messages() {
  // The unauthorized text is the one the other procedures give, which lets the 401 test expect a
  // single string for all three. The forbidden text is deliberately different, so the 403 test can
  // tell that the caller's own messages were used.
  return {
      .no_answer = qv::AppError::session(k83),
      .unauthorized = qv::AppError::session("Accès central refusé ; opérations conservées sur cet appareil."),
      .forbidden = qv::AppError::forbidden("interdit"),
      .statuses = {},
      .other_status = qv::AppError::session(k83),
      .bad_body = qv::AppError::session(k83),
  };
}

class PlatformPost : public ::testing::Test {
 protected:
  // The app holds a plain pointer to the session double, so the fixture owns both. Tests change
  // the double's fields afterwards and the next request sees the change, the platform address
  // included.
  void SetUp() override {
    sessions.base = platform.url();
    app.central_sessions = &sessions;
  }
  qv::fakes::SyncPlatform platform{kOrganization};
  qv::test::SessionDouble sessions;
  qv::App app;
};

// Runs a table of path, scripted status and body through the request, checking the answer and
// whether a warning was logged. The two are independent: a 500 on /v1/projects/team warns, while a
// 500 on /v1/missions/purge is answered with its own text and stays quiet.
TEST_F(PlatformPost, EachPathAndStatusAnswersItsOwnOutcome) {
  struct Case {
    std::string path;
    int status;
    std::string body;
    std::string expected;
    bool warning;
  };
  // The same status changes meaning with the path. A 404 on /v1/projects/deleted is an empty list,
  // even with a body that is not JSON, but on /v1/projects/delete it is an error with a warning.
  // For success replies, whitespace after the JSON is accepted, whereas "[] x" and an empty body
  // give the general refusal without a warning.
  const Case cases[] = {
      {"/v1/projects/deleted", 404, "page absente", "ok []", false},
      {"/v1/missions/purged", 404, "", R"(ok {"missions":[]})", false},
      {"/v1/cahier-vt/purged", 404, "", R"(ok {"cahiers":[],"fiches":[]})", false},
      {"/v1/projects/deleted", 500, "", "Session " + k83, true},
      {"/v1/projects/deleted", 409, "", "Session " + k83, true},
      {"/v1/projects/delete", 404, "",
       "Session Le serveur ne peut pas confirmer la suppression actuellement. Les données locales sont conservées. "
       "Réessayez plus tard.",
       true},
      {"/v1/projects/delete", 409, "",
       "Session Le chantier a été modifié entre-temps. Synchronisez puis rouvrez la fenêtre de suppression.", false},
      {"/v1/projects/delete", 403, "",
       "Forbidden Droits insuffisants ou authentification à renouveler. Reconnectez-vous ; seuls le responsable VT "
       "du chantier et un administrateur habilité peuvent le supprimer.",
       false},
      {"/v1/projects/team/request", 409, "", "Session Une demande est déjà en attente pour cette personne.", false},
      {"/v1/projects/team/cancel", 409, "", "Session Cette demande a déjà été traitée. Actualisez l’équipe.", false},
      {"/v1/projects/team", 404, "",
       "Session La plateforme n’est pas encore à jour pour la gestion d’équipe. Réessayez après sa mise à jour.", false},
      {"/v1/projects/team/candidates", 422, "",
       "Session Demande incomplète : choisissez un technicien ou saisissez une adresse e-mail valide.", false},
      {"/v1/projects/team", 500, "", "Session " + k83, true},
      {"/v1/missions/purge", 500, "",
       "Session Le serveur ne peut pas confirmer la suppression actuellement. La mission est conservée ; réessayez "
       "plus tard.",
       false},
      {"/v1/missions/purge", 404, "",
       "Session La plateforme n’est pas encore à jour pour la suppression des missions. Réessayez après sa mise à "
       "jour ; rien n’a été supprimé.",
       false},
      {"/v1/missions/purge", 409, "", "Session Cette mission n’est pas annulée sur le serveur : rien n’a été supprimé.",
       false},
      {"/v1/cahier-vt/purge", 422, "",
       "Session Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.", false},
      {"/v1/cahier-vt/purge", 409, "", "Session Le cahier a été clôturé entre-temps : il ne peut plus être supprimé.",
       false},
      {"/v1/cahier-vt/purge", 503, "",
       "Session Le serveur ne peut pas confirmer la suppression actuellement. Le cahier est conservé ; réessayez plus "
       "tard.",
       false},
      {"/v1/companies", 422, "", "Validation company:invalid", true},
      {"/v1/companies", 409, "", "Validation company:conflict", true},
      {"/v1/companies", 404, "", "Session " + k83, true},
      {"/v1/sync/push", 404, "", "Session " + k83, true},
      {"/v1/sync/pull", 403, "",
       "Forbidden Accès à cette ressource refusé. Les autres chantiers et les données conservées restent inchangés.",
       false},
      {"/v1/push/register", 204, "", "Session " + k83, false},
      {"/v1/sync/push", 200, "", "Session " + k83, false},
      {"/v1/sync/push", 200, "[]\r\n\t ", "ok []", false},
      {"/v1/sync/push", 200, "[] x", "Session " + k83, false},
      {"/v1/sync/push", 201, R"({"b":1,"a":2})", R"(ok {"a":2,"b":1})", false},
      // The last status of the success range is read; the first after it is a refusal.
      {"/v1/sync/push", 299, "[]", "ok []", false},
      {"/v1/sync/push", 300, "[]", "Session " + k83, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.status));
    // Created inside the loop so that the text holds this case's log alone; a warning left from an
    // earlier case would otherwise satisfy the search below.
    LogCapture log;
    platform.set(c.path, {c.status, c.body});
    EXPECT_EQ(outcome(cb::platform_post(app, c.path, json::object())), c.expected);
    const std::string warning =
        "Échange central " + c.path + " refusé : HTTP " + std::to_string(c.status);
    // Compares presence with the expected flag, so an unexpected warning fails the case just as a
    // missing one does.
    EXPECT_EQ(log.text().find(warning) != std::string::npos, c.warning) << log.text();
    if (c.warning) {
      EXPECT_NE(log.text().find("quentrovia_studio_lib::cloud::business|warning|"), std::string::npos);
    }
    // The platform is shared by the whole table, so the scripted answer is withdrawn before the
    // next case.
    platform.unset(c.path);
  }
}

TEST_F(PlatformPost, A401AdvancesTheGenerationOnceAndLogsNothing) {
  LogCapture log;
  platform.set("/v1/sync/pull", {401, ""});
  // The generation is read through a free function and not reset by the fixture, so tests compare
  // it with a value taken just before the call rather than with a fixed number.
  const auto before = qv::cloud::session_generation();
  EXPECT_EQ(outcome(cb::platform_post(app, "/v1/sync/pull", json::object())),
            "Session Accès central refusé ; opérations conservées sur cet appareil.");
  EXPECT_EQ(qv::cloud::session_generation(), before + 1);
  EXPECT_EQ(log.text(), "");
}

// A 401 is asked again once with the tokens renewed; only a refused renewal, or a 401 to the renewed token, is
// the 401 rule; a renewal that could not be tried answers its own error and moves nothing on. The same for
// the procedure of the single-call commands, of the synchronisation and of the team commands.
TEST_F(PlatformPost, A401IsSentAgainOnceWithRenewedTokens) {
  // This is the one token the test registers. The platform therefore answers 401 to "jeton-perime"
  // and to "jeton-inconnu", and accepts the request once it carries the renewed token.
  platform.add_account("jeton-renouvele", {"55555555-5555-4555-8555-555555555555", "Léa PETIT", "appareil"});
  const qv::cloud::PlatformMessages team_like = team_messages();
  using Call = std::function<qv::Result<json>()>;
  // Three entry points send to the same path, so any difference in the 401 handling comes from the
  // procedure and not from the address.
  const std::pair<std::string, Call> procedures[] = {
      {"single call", [&] { return cb::platform_post(app, "/v1/push/register", json::object()); }},
      {"sync", [&] { return cb::platform_post_with(app, "/v1/push/register", json::object(), &cb::ensure_central_session); }},
      {"team", [&] { return qv::cloud::platform_error_message(app, "/v1/push/register", json::object(), team_like); }},
  };
  const std::string refused = "Session Accès central refusé ; opérations conservées sur cet appareil.";
  // The two optional fields choose the renewal's result: a token means renewed, an error means the
  // renewal could not be tried, and both empty means it was refused. The last two numbers are the
  // requests expected at the platform and the steps the generation advances.
  struct Case {
    std::string name;
    std::optional<std::string> renewed;
    std::optional<qv::AppError> error;
    std::string answer;
    int sent;
    int moved;
  };
  // In the second row "jeton-perime" gets a 401, the renewal gives "jeton-inconnu", and that gets
  // a 401 too: two requests and one generation step. With the renewal out of reach there is one
  // request and no step.
  const Case cases[] = {
      {"renewed", "jeton-renouvele", {}, R"(ok {"registered":true})", 2, 0},
      {"renewed and refused again", "jeton-inconnu", {}, refused, 2, 1},
      {"renewal refused", {}, {}, refused, 1, 1},
      {"renewal out of reach", {}, qv::AppError::session("Serveur d’identité injoignable : nouvel essai automatique. Vos données sont conservées."),
       "Session Serveur d’identité injoignable : nouvel essai automatique. Vos données sont conservées.", 1, 0},
  };
  for (const auto& [procedure, call] : procedures) {
    for (const Case& c : cases) {
      SCOPED_TRACE(procedure + ": " + c.name);
      // The double keeps its state across all the rounds, so the expired token, the planned
      // renewal and the counter are set again; otherwise a token renewed in one round would be
      // used for the first request of the next.
      sessions.token = "jeton-perime";
      sessions.renewed_token = c.renewed;
      sessions.renewal_error = c.error;
      sessions.token_renewals = 0;
      platform.clear_log();
      const auto before = qv::cloud::session_generation();
      EXPECT_EQ(outcome(call()), c.answer);
      EXPECT_EQ(sessions.token_renewals, 1);
      EXPECT_EQ(sessions.refused_tokens.back(), "jeton-perime");
      const auto sent = platform.seen();
      // An assertion that stops the test, because the second request is indexed just below.
      ASSERT_EQ(static_cast<int>(sent.size()), c.sent);
      if (c.sent == 2) {
        EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + *c.renewed);
      }
      EXPECT_EQ(qv::cloud::session_generation(), before + c.moved);
    }
  }
}

// A 403 is no ended token: nothing is renewed and nothing sent again, whichever procedure sent it; the session
// is prepared once more and the refusal answered.
TEST_F(PlatformPost, A403PreparesTheSessionAgainAndItsRefusalWins) {
  platform.set("/v1/projects/delete", {403, ""});
  platform.set("/v1/push/register", {403, ""});
  // The renewed token is valid on purpose: a renewal made by mistake would be possible and would
  // show in the counters.
  platform.add_account("jeton-renouvele", {"55555555-5555-4555-8555-555555555555", "Léa PETIT", "appareil"});
  const qv::cloud::PlatformMessages team_like = team_messages();
  using Call = std::function<qv::Result<json>()>;
  const std::tuple<std::string, Call, std::string> procedures[] = {
      {"single call", [&] { return cb::platform_post(app, "/v1/projects/delete", json::object()); },
       "Forbidden Droits insuffisants ou authentification à renouveler. Reconnectez-vous ; seuls le responsable VT "
       "du chantier et un administrateur habilité peuvent le supprimer."},
      {"sync", [&] { return cb::platform_post_with(app, "/v1/push/register", json::object(), &cb::ensure_central_session); },
       "Forbidden Accès à cette ressource refusé. Les autres chantiers et les données conservées restent inchangés."},
      {"team", [&] { return qv::cloud::platform_error_message(app, "/v1/push/register", json::object(), team_like); },
       "Forbidden interdit"},
  };
  for (const auto& [procedure, call, answer] : procedures) {
    SCOPED_TRACE(procedure);
    sessions.renewed_token = "jeton-renouvele";
    sessions.token_renewals = 0;
    sessions.calls = 0;
    platform.clear_log();
    const auto before = qv::cloud::session_generation();
    EXPECT_EQ(outcome(call()), answer);
    EXPECT_EQ(sessions.token_renewals, 0);
    EXPECT_EQ(platform.seen().size(), 1u);
    // One preparation comes before the request and one after the 403, while the platform sees a
    // single request.
    EXPECT_EQ(sessions.calls, 2);
    EXPECT_EQ(qv::cloud::session_generation(), before);
  }
  sessions.token = "jeton-acces";
  sessions.renewed_token.reset();
  sessions.calls = 0;
  // Compares the kind alone: "Forbidden" and its space are ten characters. The full wording was
  // checked in the loop above.
  EXPECT_EQ(outcome(cb::platform_post(app, "/v1/projects/delete", json::object())).substr(0, 10), "Forbidden ");
  EXPECT_EQ(sessions.calls, 2);
  sessions.calls = 0;
  sessions.refusal = qv::AppError::session("Session centrale requise");
  // The first preparation passes and the request is sent; the second, made after the 403, is
  // refused, and its error replaces the wording of the 403.
  sessions.refuse_from_call = 2;
  EXPECT_EQ(outcome(cb::platform_post(app, "/v1/projects/delete", json::object())), "Session Session centrale requise");
  // A refusal before the request sends nothing.
  sessions.calls = 0;
  sessions.refuse_from_call = 1;
  // Earlier requests of this test are still in the platform's log, so the count is taken now and
  // must be unchanged after the call.
  const auto sent = platform.count("/v1/projects/delete");
  EXPECT_EQ(outcome(cb::platform_post(app, "/v1/projects/delete", json::object())), "Session Session centrale requise");
  EXPECT_EQ(platform.count("/v1/projects/delete"), sent);
}

// No HTTP client can be had for an address the rules refuse (plain HTTP away from this machine): nothing is sent.
TEST_F(PlatformPost, AnAddressNoClientTakesIsTheNetworkClientError) {
  sessions.base = "http://plateforme.exemple.fr";
  EXPECT_EQ(outcome(cb::platform_post(app, "/v1/push/register", json::object())), "Session Client réseau indisponible");
  EXPECT_EQ(platform.seen().size(), 0u);
}

TEST_F(PlatformPost, NoReplyIsWordedByPath) {
  // A loopback address on a port where no server is expected to listen: a client can be made, but
  // the connection gets no reply. This differs from the refused address of the previous test,
  // which has its own error.
  sessions.base = "http://127.0.0.1:1";
  EXPECT_EQ(outcome(cb::platform_post(app, "/v1/cahier-vt/purge", json::object())),
            "Session Serveur injoignable. Vérifiez votre connexion avant de réessayer. La suppression n’est pas "
            "confirmée ; les données locales sont conservées.");
  EXPECT_EQ(outcome(cb::platform_post(app, "/v1/missions/purge", json::object())), "Session " + k83);
  sessions.base.clear();  // no platform address configured
  EXPECT_EQ(outcome(cb::platform_post(app, "/v1/sync/pull", json::object())), "Session " + k83);
}

TEST_F(PlatformPost, AReplyOfExactlyTheLimitIsReadAndOneByteMoreIsNot) {
  // The two quotes count towards the size, so kReplyLimit - 2 letters make a JSON string of
  // exactly kReplyLimit bytes.
  std::string body = "\"" + std::string(cb::kReplyLimit - 2, 'a') + "\"";
  platform.set("/v1/sync/pull", {200, body});
  // The exchange hands back the reply as text, which allows its size to be checked in bytes before
  // any JSON reading.
  auto r = cb::platform_exchange(app, "/v1/sync/pull", "{}", &qv::cloud::central_session);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->size(), cb::kReplyLimit);
  // The extra letter goes in after the opening quote, so the body is still valid JSON and its
  // length is the sole reason for the refusal.
  body.insert(1, "a");
  platform.set("/v1/sync/pull", {200, body});
  EXPECT_EQ(outcome(cb::platform_post(app, "/v1/sync/pull", json::object())), "Session " + k83);
}

TEST_F(PlatformPost, TheRequestCarriesTheCredentialsAndTheSortedBody) {
  platform.add_account("jeton-acces", {"55555555-5555-4555-8555-555555555555", "Léa Petit", "dev"});
  // The keys are given out of order to show that the body sent is sorted: organizationId,
  // platform, token. The comparison below is on the exact text, so added spaces would fail it as
  // well.
  auto r = cb::platform_post(app, "/v1/push/register",
                             json{{"token", "t"}, {"platform", "ios"}, {"organizationId", kOrganization}});
  ASSERT_TRUE(r) << r.error().message();
  const auto seen = platform.seen().back();
  EXPECT_EQ(seen.body, R"({"organizationId":")" + kOrganization + R"(","platform":"ios","token":"t"})");
  EXPECT_EQ(seen.header("Authorization"), "Bearer jeton-acces");
  EXPECT_EQ(seen.header("x-quentrovia-device-proof"), "preuve-appareil");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
}

}  // namespace

}  // namespace unit_cloud_business_platform_post
