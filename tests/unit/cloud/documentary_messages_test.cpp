// The sentences the user reads for each reply or failure of the documentary server.

#include <string>

#include <gtest/gtest.h>

#include "cloud/documentary_messages.hpp"

namespace unit_cloud_documentary_messages {
namespace {

using qv::ErrorKind;
using qv::cloud::documentary_error_from_response;

// The answer for a path that no narrower sentence covers. In the table below it comes with
// `Forbidden`, while the sentences that name a resource come with `Validation`.
constexpr const char* kRefs = "Accès aux référentiels non autorisé : demandez-le à votre administrateur";
constexpr const char* kNs1 = "Catalogue NS1 non autorisé : demandez-le à votre administrateur";
constexpr const char* kProcedures = "Accès aux modes opératoires non autorisé : demandez-le à votre administrateur";

// A 403 is worded from the path of the refused address, so near-identical paths are set side by
// side to fix where each match ends.
TEST(DocumentaryMessages, ForbiddenRepliesAreToldByTheirPath) {
  struct Case {
    const char* url;
    ErrorKind kind;
    const char* message;
  };
  // The query is ignored: `/glossary?lang=fr` reads like `/glossary`. But `/glossary/x` falls back
  // to the general sentence, as do `library.json` below `/references/` and anything below
  // `/procedures/source/`. The last row has neither scheme nor host, so a bare path must be
  // understood too.
  const Case cases[] = {
      {"https://docs.example/glossary", ErrorKind::Validation,
       "Accès au glossaire non autorisé : demandez-le à votre administrateur"},
      {"https://docs.example/glossary?lang=fr", ErrorKind::Validation,
       "Accès au glossaire non autorisé : demandez-le à votre administrateur"},
      {"https://docs.example/glossary/x", ErrorKind::Forbidden, kRefs},
      {"https://docs.example/knowledge.json", ErrorKind::Validation,
       "Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur"},
      {"https://docs.example/ostrel/a", ErrorKind::Validation,
       "Accès à O.S.T.R.E.L non autorisé : demandez-le à votre administrateur"},
      {"https://docs.example/library.json", ErrorKind::Validation, kNs1},
      {"https://docs.example/manifest.sig", ErrorKind::Validation, kNs1},
      {"https://docs.example/references/library.json", ErrorKind::Forbidden, kRefs},
      {"https://docs.example/procedures/p1", ErrorKind::Validation, kProcedures},
      {"https://docs.example/procedures/source/p1", ErrorKind::Forbidden, kRefs},
      {"https://docs.example/objects/ab.pdf", ErrorKind::Forbidden, kRefs},
      {"/ns1-symbols?v=2", ErrorKind::Validation, kNs1},
  };
  for (const auto& c : cases) {
    // The body is empty, so the status and the address alone decide the answer.
    const auto e = documentary_error_from_response(403, c.url, "");
    EXPECT_EQ(e.kind(), c.kind) << c.url;
    EXPECT_EQ(e.message(), c.message) << c.url;
  }
}

// The server's `error` text is looked up exactly, including case and typographic apostrophe. A
// known text is quoted after "Publication refusée : " and followed by what to do; everything else
// gets the plain HTTP sentence.
TEST(DocumentaryMessages, RejectionsOf422NameTheKnownCauseOrFallBack) {
  const std::string generic = "Le serveur documentaire a répondu HTTP 422. Aucune activation partielle.";
  struct Case {
    std::string body;
    std::string message;
  };
  // Other fields beside `error` do no harm, as the `id` in the second row shows. The text counts
  // only as a string under `error` in an object: the number 42 and the bare array both fall back,
  // as do HTML and an empty body.
  const Case cases[] = {
      {R"({"error":"Objet absent : publication non activée"})",
       "Publication refusée : Objet absent : publication non activée. Un PDF du lot manque sur le serveur. Le "
       "transfert doit être terminé avant publication."},
      {R"({"error":"Revue métier requise : ouvrir les documents en attente dans l’administration","id":3})",
       "Publication refusée : Revue métier requise : ouvrir les documents en attente dans l’administration. Le PDF "
       "doit être approuvé avant publication. Ouvrez ce lot dans « Documents à valider », examinez l’édition, puis "
       "approuvez-la et publiez ce même lot."},
      // A straight apostrophe is another text.
      {R"({"error":"Validation d'une autre révision"})", generic},
      {R"({"error":"validation d’une autre révision"})", generic},
      {R"({"error":42})", generic},
      {R"(["Référentiel supprimé réintroduit"])", generic},
      {"<html>422</html>", generic},
      {"", generic},
      // Over 4,096 bytes: not parsed, even when it names a known rejection.
      {R"({"error":"Référentiel supprimé réintroduit","pad":")" + std::string(5000, 'x') + "\"}", generic},
  };
  for (const auto& c : cases) {
    const auto e = documentary_error_from_response(422, "https://docs.example/api/publications/1/commit", c.body);
    EXPECT_EQ(e.kind(), ErrorKind::Validation);
    // Only the first 80 bytes of the body label a failure, which keeps the row padded with 5,000
    // letters readable.
    EXPECT_EQ(e.message(), c.message) << c.body.substr(0, 80);
  }
}

// Statuses without a sentence of their own share one that carries the number, a redirect such as
// 302 included.
TEST(DocumentaryMessages, StatusesHaveTheirSentence) {
  EXPECT_EQ(documentary_error_from_response(404, "/x", "").message(),
            "Le serveur documentaire a répondu HTTP 404. Aucune activation partielle.");
  EXPECT_EQ(documentary_error_from_response(302, "/x", "").message(),
            "Le serveur documentaire a répondu HTTP 302. Aucune activation partielle.");
  // 426 has its own sentence. Only a fragment of it is checked, so the rest can be reworded
  // without touching this test.
  const auto upgrade = documentary_error_from_response(426, "/library.json", "");
  EXPECT_EQ(upgrade.kind(), ErrorKind::Validation);
  EXPECT_NE(upgrade.message().find("modes opératoires"), std::string::npos);
  // Without an address there is no path to narrow the refusal, so the 403 keeps the `Forbidden`
  // kind.
  EXPECT_EQ(qv::cloud::documentary_status_message(403).kind(), ErrorKind::Forbidden);
}

TEST(DocumentaryMessages, TransportFailuresAreSortedByCause) {
  using Cause = qv::platform::HttpError::Cause;
  // Starts with a space because it is appended directly to the sentence for the cause. Every
  // transport failure must end with this reassurance.
  const std::string kept = " La bibliothèque installée reste disponible ; aucun référentiel n’a été supprimé.";
  struct Case {
    Cause cause;
    std::string first;
  };
  const Case cases[] = {
      {Cause::Timeout, "Le serveur documentaire n’a pas répondu dans le délai prévu. Réessayez dans quelques instants."},
      {Cause::Connect,
       "Connexion au serveur documentaire impossible. Vérifiez votre réseau, VPN ou proxy, puis réessayez."},
      {Cause::Other, "La requête documentaire n’a pas pu aboutir. Réessayez ; si le problème persiste, reconnectez-vous."},
  };
  for (const auto& c : cases) {
    // A fresh failure with only `cause` set: the kind and the sentence must not depend on its
    // other fields.
    qv::platform::HttpError failure;
    failure.cause = c.cause;
    const auto e = qv::cloud::documentary_transport_message(failure);
    EXPECT_EQ(e.kind(), ErrorKind::Validation);
    EXPECT_EQ(e.message(), c.first + kept);
  }
}

// The causes as the HTTP client reports them for a refused connection and a stalled server.
TEST(DocumentaryMessages, TheHttpClientReportsARefusedConnectionAsConnect) {
  // This goes through the real client, because the sentences above are only right if the client
  // sorts its failures into the same causes.
  qv::platform::HttpOptions options;
  options.body_limit = 1024;
  // A refusal on the loopback address normally comes at once; the two limits only keep the test
  // from hanging if it does not.
  options.connect_timeout = std::chrono::seconds(5);
  options.total_timeout = std::chrono::seconds(10);
  qv::platform::HttpRequest request;
  request.url = "http://127.0.0.1:1/library.json";  // port 1: nothing listens
  auto reply = qv::platform::http_perform(request, options);
  // Must stop the test here, since `error()` may only be read when there is no reply.
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().cause, qv::platform::HttpError::Cause::Connect);
}

}  // namespace

}  // namespace unit_cloud_documentary_messages
