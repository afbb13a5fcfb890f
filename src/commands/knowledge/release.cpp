// Knowledge releases: download, installation, loading, and the administration page of document review.

#include "commands/knowledge/release.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "cloud/central_session.hpp"
#include "commands/references/remote_store.hpp"
#include "cloud/platform_call.hpp"
#include "domain/encoding.hpp"
#include "domain/json/uuid.hpp"
#include "domain/log.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/http_client.hpp"
#include "platform/opener.hpp"
#include "platform/peers.hpp"

namespace qv::commands::knowledge {
namespace rp = reference_protocol;
namespace kn = qv::knowledge;
using database::Connection;
using nlohmann::json;

namespace {

// The key a test put in place of the build's, if any.
struct KeyOverride {
  // Guards `pem`; each access takes it first.
  std::mutex mutex;
  std::optional<std::string> pem;
};
// A function-local static is built on first use, once even with several threads, so it does not
// depend on the initialisation order of other files.
KeyOverride& key_override() {
  static KeyOverride o;
  return o;
}

template <class Bytes>
std::string_view bytes_text(const Bytes& bytes) {
  // A view only: the buffer must outlive each use of the text.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// There is a single slot: a later instance replaces the key of an earlier one, and the end of
// either brings back the build's key.
TestReleaseKey::TestReleaseKey(std::string pem) {
  std::lock_guard lock(key_override().mutex);
  key_override().pem = std::move(pem);
}

TestReleaseKey::~TestReleaseKey() {
  std::lock_guard lock(key_override().mutex);
  key_override().pem.reset();
}

Result<rp::ServerPublicKey> knowledge_release_public_key() {
  std::string pem;
  {
    // The key is copied under the lock and parsed outside it, so the text stays valid even if the
    // override goes away meanwhile.
    std::lock_guard lock(key_override().mutex);
    pem = key_override().pem ? *key_override().pem : std::string(platform::catalog_key_pem(platform::default_peer_settings()));
  }
  auto key = rp::parse_server_public_key(pem);
  if (!key) return fail(invalid(key.error()));
  return *key;
}

// Needs no store, which lets knowledge_sync call it while the store is free.
Result<std::string> fetch_release(App& app, std::string_view path, std::uint64_t limit,
                                  const FetchMessages& messages) {
  const cloud::CentralCredentials central = TRY(cloud::central_session(app));
  const platform::PeerSettings& peers = platform::peers_of(app);
  platform::HttpRequest request;
  request.url = peers.documentary_base + std::string(path);
  request.headers.emplace_back("Authorization", "Bearer " + central.access_token);
  request.headers.emplace_back("x-quentrovia-device-proof", central.device_proof);
  // A credential that cannot be a header value is never spliced into the request.
  for (const auto& [name, value] : request.headers)
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7F) return fail(messages.transport);
  platform::HttpOptions options;
  options.connect_timeout = std::chrono::seconds(5);
  options.total_timeout = std::chrono::seconds(30);
  options.body_limit = limit;
  options.ca_file = peers.ca_file;
  // The body of an error reply is not read, so such a reply is judged on its status and not on its
  // size.
  options.read_body_for = [](long status) { return status >= 200 && status <= 299; };
  auto reply = platform::http_perform(request, options);
  if (!reply) {
    if (reply.error().kind == platform::HttpError::Kind::BodyTooLarge) return fail(invalid(kTooLargeMessage));
    return fail(messages.transport);
  }
  // Must come before the range test, which would otherwise answer a 403 with the general status
  // message.
  if (reply->status == 403 && messages.forbidden) return fail(*messages.forbidden);
  if (reply->status < 200 || reply->status > 299) return fail(messages.status);
  return std::move(reply->body);
}

// The signature comes first, so nothing is parsed before the key has vouched for it.
Result<OpenedRelease> open_knowledge_release(std::string_view envelope, const rp::ServerPublicKey& key) {
  auto payload = rp::verify_signed_payload(envelope, key);
  if (!payload) return fail(invalid(payload.error()));
  if (payload->size() > rp::kSignedPayloadCap) return fail(invalid(kJsonTooLargeMessage));
  const std::string_view text = bytes_text(*payload);
  // Checked on the raw text, because once read into a structure a key given twice can no longer be
  // seen.
  if (!rp::reject_duplicate_keys(text)) return fail(invalid(kAmbiguousJsonMessage));
  auto bundle = kn::read_corpus_bundle(text);
  if (!bundle) return fail(invalid(kSchemaMessage));
  // The precise reason goes to the log only; the user gets the general message.
  if (auto valid = kn::validate_knowledge_bundle(*bundle); !valid) {
    log::get("quentrovia_studio_lib::commands::knowledge")
        ->info("knowledge release refused by its validation: {}", valid.error().message());
    return fail(invalid(kUnavailableMessage));
  }
  return OpenedRelease{std::move(*bundle), std::move(*payload)};
}

Result<json> install_knowledge_release(Connection& conn, std::string_view envelope, const rp::ServerPublicKey& key,
                                       std::int64_t now) {
  const OpenedRelease opened = TRY(open_knowledge_release(envelope, key));
  const kn::CorpusBundle& bundle = opened.bundle;
  // The tolerance applies to the issue date only. With now = 940, a release issued at 1000 passes
  // and one issued at 1001 is refused; expiry has no margin, though expires_at equal to now
  // passes.
  if (bundle.issued_at > now + kClockToleranceSeconds || bundle.expires_at < now)
    return fail(invalid(kClockWindowMessage));

  // The state is read inside the transaction that updates it, so the version comparison still
  // holds when the rows are written.
  auto tx = TRY(conn.transaction());
  auto [max_version, max_digest, last_observed_at] = TRY((conn.query_row<std::int64_t, std::string, std::int64_t>(
      "SELECT max_version,max_digest,last_observed_at FROM knowledge_release_state WHERE id=1")));
  const std::string digest = qv::sha256_hex(envelope);
  const auto installed_max = static_cast<std::uint64_t>(max_version);
  if (bundle.version < installed_max) return fail(invalid(kRollbackMessage));
  // The digest covers the whole envelope, signature included. The same envelope may therefore be
  // installed again, but the same version in a different envelope is refused.
  if (bundle.version == installed_max && digest != max_digest) return fail(invalid(kSameVersionMessage));
  // With 1000 recorded, a reading of 940 passes and 939 is refused.
  if (last_observed_at > now + kClockToleranceSeconds) return fail(invalid(kClockBackMessage));
  // The release must cover at least the installed library: for library 7, corpus 7 or 8 passes and
  // 6 is refused. load_installed_knowledge applies the same rule in its query.
  const auto reference = static_cast<std::uint64_t>(TRY(references::installed_library_version(conn)));
  if (reference > bundle.corpus_version) return fail(invalid(kLibraryAheadMessage));

  const auto version = static_cast<std::int64_t>(bundle.version);
  // Installing the same envelope again leaves the existing row and its first installation time.
  TRY(conn.execute("INSERT OR IGNORE INTO knowledge_releases VALUES(?1,?2,?3,?4,?5)", version,
                   static_cast<std::int64_t>(bundle.corpus_version), database::as_blob(envelope),
                   database::as_blob(std::span<const std::uint8_t>(opened.payload)), now));
  // The clock record only grows: a reading up to 60 s behind the stored one passes, but does not lower it,
  // or repeated installations would walk the clock guard back by 60 s each.
  TRY(conn.execute("UPDATE knowledge_release_state SET max_version=?1,max_digest=?2,installed_version=?1,"
                   "last_observed_at=max(last_observed_at,?3) WHERE id=1",
                   version, digest, now));
  TRY(tx.commit());

  json answer = json::object();
  answer["assertions"] = static_cast<std::uint64_t>(bundle.assertions.size());
  answer["corpusVersion"] = bundle.corpus_version;
  answer["models"] = static_cast<std::uint64_t>(bundle.models.size());
  answer["version"] = bundle.version;
  return answer;
}

// Expiry is not tested here: callers receive an expired corpus and decide whether to flag or
// refuse it.
Result<kn::CorpusBundle> load_installed_knowledge(Connection& conn) {
  const std::int64_t reference = TRY(references::installed_library_version(conn));
  auto envelope = TRY(conn.query_optional<database::Blob>(
      "SELECT r.envelope FROM knowledge_releases r JOIN knowledge_release_state s ON s.installed_version=r.version "
      "WHERE s.id=1 AND r.corpus_version>=?1",
      reference));
  // Also reached when a release is installed but the library has since moved past its corpus
  // version; a new synchronisation is asked for in both cases.
  if (!envelope) return fail(invalid(kNothingLoadableMessage));
  const auto key = TRY(knowledge_release_public_key());
  // The stored envelope is verified again, not the payload stored beside it, so a row altered on
  // disk or signed by another key is refused.
  OpenedRelease opened = TRY(open_knowledge_release(bytes_text(*envelope), key));
  return std::move(opened.bundle);
}

Result<json> knowledge_sync(App& app) {
  if (!app.state) return fail(AppError::storage(std::string(guards::kStoreUnavailableMessage)));
  guards::Ticket ticket;
  {
    // This first entry checks the session and the right before any network traffic. The scope is
    // then given up for a ticket, and its end frees the store.
    auto scope = TRY(guards::enter(*app.state, {.library = "knowledge", .connection = false}));
    ticket = std::move(scope).leave(invalid(kSessionChangedMessage));
  }
  // The store is free while the release travels.
  const std::string body =
      TRY(fetch_release(app, "/knowledge.json", kReleaseBodyLimit,
                        FetchMessages{invalid(kUnavailableMessage), AppError::forbidden(std::string(kForbiddenMessage)),
                                      invalid(kNoReleaseMessage)}));

  // The session may have changed during the download, so the ticket must be accepted again before
  // anything is written.
  auto scope = TRY(guards::reenter(ticket));
  const auto key = TRY(knowledge_release_public_key());
  // Read after the download, so the time it took counts in the expiry and clock checks.
  const std::int64_t now = app.state->process.clock().unix_seconds();
  Connection& conn = *TRY(connection_of(scope.store()));
  return install_knowledge_release(conn, body, key, now);
}

Status open_document_review_admin(App& app, const std::optional<std::string>& operation_id) {
  std::string address = platform::peers_of(app).administration_base + "/admin/#knowledge";
  if (operation_id) {
    // The address receives the parsed identifier written out again, not the caller's text, so
    // nothing but a UUID can be added to it.
    auto id = qv::json::Uuid::parse(*operation_id);
    if (!id) return fail(invalid(kInvalidOperationMessage));
    // Placed after the "#", the parameter belongs to the fragment, which a browser does not send
    // in its HTTP request.
    address += "?operation=" + id->to_string();
  }
  if (!platform::opener_of(app).open_uri(address))
    return fail(AppError::storage(std::string(kBrowserMessage)));
  return {};
}

}  // namespace qv::commands::knowledge
