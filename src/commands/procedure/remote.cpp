// The remote search of published procedures and the source PDF of a cached revision.

#include <utility>

#include "cloud/central_session.hpp"
#include "cloud/documentary_messages.hpp"
#include "cloud/platform_call.hpp"
#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/pdf/acceptance.hpp"
#include "platform/peers.hpp"
#include "reference_protocol/procedure/manifest.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv::commands::procedure {
namespace {

using nlohmann::json;
namespace cache = database::procedure_cache;

// This is 64 MiB (64 × 1024 × 1024), passed as the byte limit of the source download below.
constexpr std::uint64_t kSourceReplyCap = 67'108'864;

// The cached or downloaded bytes are the source the document names: digest, an acceptable PDF, page count.
bool source_matches(std::string_view bytes, const proc::Source& source) {
  // The digest is compared first, so the PDF check only runs on bytes that already carry the
  // digest the document names.
  if (qv::sha256_hex(bytes) != source.sha256) return false;
  auto pages = platform::pdf::check_pdf_acceptable(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  // A PDF that fails the check and one with another page count both give a plain false. The caller
  // decides what that means: a cached copy is downloaded again, while a fresh download is refused.
  return pages && *pages == source.pages;
}

ByteString to_bytes(const std::string& s) {
  return ByteString::owned(std::vector<std::uint8_t>(s.begin(), s.end()));
}

}  // namespace

// The session generation is read before the credentials and compared again once the reply has been
// verified, so an answer that arrives after the session changed is dropped. Errors from the
// session, the client or the exchange are passed on as they are; the checks made here all answer
// the invalid-package error.
Result<json> remote_search(App& app, std::string_view query, const Settings& settings) {
  // The limit counts bytes, not characters, and applies before any session or network work: 1000
  // letters "é" take 2000 bytes in UTF-8 and pass, 1001 take 2002 and are refused.
  if (query.size() > 2000) return invalid();
  const std::uint64_t generation = cloud::session_generation();
  const auto credentials = TRY(cloud::central_session(app));
  const auto client =
      TRY(cloud::documentary_client(platform::peers_of(app), credentials.device_proof, cloud::DocumentaryTimeouts::Extended));
  const json body{{"query", std::string(query)}, {"generate", true}};
  std::string text;
  try {
    text = body.dump();
  } catch (const nlohmann::json::exception&) {
    return invalid();  // a query that is not UTF-8
  }
  const std::string reply = TRY(cloud::documentary_exchange(client, "POST", "/procedures/search",
                                                            credentials.access_token, std::move(text),
                                                            proc::kManifestReplyCap, settings.wait));
  auto key = reference_protocol::parse_server_public_key(settings.key_pem);
  if (!key) return invalid();
  // The signature is verified before anything is parsed, and from here on only the signed payload
  // is read, never the raw reply.
  auto payload = reference_protocol::verify_signed_payload(reply, *key);
  if (!payload) return invalid();
  auto value = qv::json::parse({reinterpret_cast<const char*>(payload->data()), payload->size()});
  if (!value) return invalid();
  if (cloud::session_generation() != generation) return invalid();
  const json& v = *value;
  // The answer must repeat the query byte for byte, which ties it to this request: a correctly
  // signed answer to another search is refused. Each contains() comes before its lookup because
  // operator[] on a const object must not be given a missing key.
  if (!v.is_object() || !v.contains("kind") || v["kind"] != proc::kSearchKind || !v.contains("query") ||
      !v["query"].is_string() || v["query"].get_ref<const std::string&>() != query)
    return invalid();
  return std::move(*value);
}

Result<json> procedure_remote_search(App& app, std::string_view query) {
  return remote_search(app, query, default_settings());
}

// Works in two database sections with the download between them. The first finds the source and
// answers from the cache when it can; the second checks again what may have changed during the
// request, then stores the file.
Result<ByteString> source_pdf(App& app, std::string_view revision_id, const Settings&) {
  const SessionKey key = TRY(capture_procedure_session(app));
  proc::Source source;
  {
    // This block ends before the network calls so that its scope is released first; only the copy
    // in `source` outlives it.
    auto scope = TRY(guards::enter(*app.state, {.library = "references"}));
    const json item = TRY(cache::find_catalog_item(scope.conn(), revision_id));
    auto document = TRY(cache::read_cached_procedure_document(scope.conn(), revision_id));
    // The document itself is not fetched here: a revision that is not in the cache gives the
    // offline error, and a document that names no source is invalid.
    if (!document) return fail(proc::offline_procedure_error());
    if (!document->source) return invalid();
    source = *document->source;
    const json catalogue = TRY(cache::read_procedure_catalog(scope.conn()));
    const auto purged = TRY(proc::purged_procedure_sources(catalogue));
    auto deleted = item.find("sourceDeleted");
    // This comes before the cache read, so a purged or deleted source is refused even when its
    // file is still stored. Only a boolean true in "sourceDeleted" counts; a missing field or
    // another type means not deleted.
    if (purged.contains(source.sha256) || (deleted != item.end() && deleted->is_boolean() && deleted->get<bool>()))
      return invalid();
    auto cached = TRY(cache::read_procedure_source(scope.conn(), source.sha256));
    // A cached copy that no longer matches is treated as absent: downloaded again and written over.
    if (cached && source_matches(*cached, source)) return to_bytes(*cached);
  }

  const auto credentials = TRY(cloud::central_session(app));
  const auto client =
      TRY(cloud::documentary_client(platform::peers_of(app), credentials.device_proof, cloud::DocumentaryTimeouts::Standard));
  const std::string body =
      TRY(fetch_procedure_file(client, credentials.access_token, "/procedures/source/" + source.sha256, kSourceReplyCap));
  // Downloaded bytes pass the same test as cached ones, before they are stored or returned.
  if (!source_matches(body, source)) return invalid();

  TRY(ensure_session_unchanged(app, key));
  auto scope = TRY(guards::enter(*app.state, {.library = "references"}));
  // The catalogue is read again because another operation may have purged this source while the
  // download ran. Without this second look, the store below could put back a file that was just
  // removed.
  const json catalogue = TRY(cache::read_procedure_catalog(scope.conn()));
  const auto purged = TRY(proc::purged_procedure_sources(catalogue));
  if (purged.contains(source.sha256)) return invalid();
  TRY(cache::store_procedure_source(scope.conn(), source.sha256, body));
  return to_bytes(body);
}

Result<ByteString> procedure_source(App& app, std::string_view revision_id) {
  return source_pdf(app, revision_id, default_settings());
}

}  // namespace qv::commands::procedure
