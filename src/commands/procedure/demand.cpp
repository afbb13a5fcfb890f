// Opening, pinning and the on-demand download of one procedure revision.

#include <set>
#include <utility>

#include "cloud/central_session.hpp"
#include "cloud/documentary_messages.hpp"
#include "commands/procedure/procedure.hpp"
#include "database/procedure_cache/cache.hpp"
#include "database/sql/sqlite_error.hpp"
#include "domain/encoding.hpp"
#include "domain/log.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"
#include "reference_protocol/procedure/manifest.hpp"
#include "reference_protocol/procedure/metadata.hpp"
#include "reference_protocol/procedure/validation.hpp"
#include "reference_protocol/signed_envelope.hpp"

namespace qv::commands::procedure {
namespace {

using nlohmann::json;
namespace cache = database::procedure_cache;
// Brings one procedure revision to the screen, from the local cache when it is there, else from
// the documentary server. Opening looks in the cache first and asks for a central session only
// when it finds nothing; pinning opens first, then marks the procedure. A download is checked
// against the catalogue item, then its images are gathered, checked and installed with it.
// Database scopes are closed before each network exchange, so the session captured at the start is
// compared again before results are stored or returned.
constexpr std::string_view kDemandLogTarget = "quentrovia_studio_lib::commands::procedure";

constexpr std::uint64_t kImageReplyCap = 1'500'000;

void emit_progress(App& app, std::string_view revision_id, std::size_t done, std::size_t total) {
  app.emit("procedures:download", json{{"done", done}, {"revisionId", revision_id}, {"total", total}}.dump());
}

// One image by its digest, once, with the image limit.
Result<std::string> fetch_image(const cloud::DocumentaryClient& client, std::string_view token, std::string_view sha) {
  return fetch_procedure_file(client, token, "/procedures/images/" + std::string(sha), kImageReplyCap);
}

}  // namespace

// Returns the verified document of a revision and tries to keep a local copy. The checks run from
// the outside in: digest and size of the reply against the catalogue, the package with the public
// key, the identity and metadata of the document, each image's digest, then the complete document
// with its images. Nothing is installed until all of them pass.
Result<proc::Document> download_procedure(App& app, const cloud::DocumentaryClient& client,
                                          std::string_view access_token, std::string_view revision_id,
                                          const SessionKey& key, const Settings& settings) {
  json item;
  {
    // This scope covers the local reads only and ends before the request to the server. The item
    // is a copy, so it stays usable afterwards.
    auto scope = TRY(guards::enter(*app.state, {}));
    item = TRY(cache::find_catalog_item(scope.conn(), revision_id));
    auto cached = TRY(cache::read_cached_procedure_document(scope.conn(), revision_id));
    // The cached copy is good only while the digest of its envelope is the one the catalogue
    // lists. When the catalogue lists another digest for the same revision, the code goes on to
    // the download.
    if (cached) {
      const std::string envelope = TRY(cache::read_cached_document_envelope(scope.conn(), revision_id));
      auto sha = item.find("sha256");
      if (sha != item.end() && sha->is_string() && sha->get_ref<const std::string&>() == qv::sha256_hex(envelope))
        return std::move(*cached);
    }
  }

  const std::string path = "/procedures/document/" + std::string(revision_id) + "?" + std::string(proc::kCapabilityQuery);
  const std::string reply = TRY(cloud::documentary_exchange(client, "GET", path, access_token, std::nullopt,
                                                            proc::kMaxPackageBytes, settings.wait));
  auto sha = item.find("sha256");
  auto size = item.find("size");
  if (sha == item.end() || !sha->is_string() || sha->get_ref<const std::string&>() != qv::sha256_hex(reply))
    return invalid();
  // The sign is tested before the unsigned conversion, since -1 would turn into
  // 18446744073709551615. A missing or non-integer size refuses the reply as a wrong one does.
  if (size == item.end() || !size->is_number_integer() || size->get<std::int64_t>() < 0 ||
      size->get<std::uint64_t>() != reply.size())
    return invalid();
  const auto public_key = TRY(proc::load_procedure_public_key(settings.key_pem));
  proc::Document document = TRY(proc::read_procedure_package(reply, public_key));
  auto item_document = item.find("document");
  // A readable package is not enough: it must hold the revision that was asked for and agree with
  // the catalogue's description. An item without "document" is compared as null.
  if (document.revision_id != revision_id ||
      !proc::procedure_metadata_matches(document, item_document == item.end() ? json(nullptr) : *item_document))
    return invalid();

  const std::vector<const proc::ImageAsset*> images = proc::document_images(std::as_const(document));
  // Views into the document's own digests, so the document must stay alive and unmodified while
  // they are used.
  std::set<std::string_view> distinct;
  for (const auto* image : images) distinct.insert(image->sha256);
  // The package itself counts as one step. Three images of which two share a digest give a total
  // of 3, and the progress runs 1/3, 2/3, 3/3.
  const std::size_t total = distinct.size() + 1;
  emit_progress(app, revision_id, 1, total);

  proc::FetchedImages fetched;
  for (const auto* image : images) {
    // The package must name its images by digest without carrying their bytes. The digest's form
    // is checked before it becomes part of a request path.
    if (!image->data.empty() || !reference_protocol::is_sha256_hex(image->sha256)) return invalid();
    if (fetched.contains(image->sha256)) continue;
    std::optional<std::string> bytes;
    {
      // One short scope per image, closed again before a possible fetch.
      auto scope = TRY(guards::enter(*app.state, {}));
      bytes = TRY(cache::read_cached_image(scope.conn(), image->sha256));
    }
    // A cached copy whose bytes no longer match their digest counts as absent: it is fetched again and the
    // verified bytes replace it at the installation.
    if (bytes && qv::sha256_hex(*bytes) != image->sha256) bytes.reset();
    if (!bytes) bytes = TRY(fetch_image(client, access_token, image->sha256));
    // Bytes from the cache and bytes from the server both pass here, so what enters the map
    // matches its key.
    if (qv::sha256_hex(*bytes) != image->sha256) return invalid();
    fetched.emplace(image->sha256, std::move(*bytes));
    emit_progress(app, revision_id, fetched.size() + 1, total);
  }

  // The images are put into a copy, which serves the validation only. The document without image
  // bytes is the one installed and returned.
  proc::Document embedded = document;
  if (proc::embed_images(embedded, [&fetched](std::string_view sha) -> std::optional<std::string> {
        auto it = fetched.find(std::string(sha));
        if (it == fetched.end()) return std::nullopt;
        return it->second;
      }))
    return invalid();
  // The document's own mode decides: no publicationMode is strict publication, "editorial" is editorial.
  if (proc::validate_procedure_document(embedded)) return invalid();

  // The exchanges may have taken long enough for the user to change; the copy must not be
  // installed under another session.
  TRY(ensure_session_unchanged(app, key));
  auto scope = TRY(guards::enter(*app.state, {.library = "procedures"}));
  SessionUser user = scope.user();
  // Closes the gap between the check above and this scope: the user is compared once more in the
  // very scope that does the write.
  if (user.id != key.user_id) return invalid();
  // The copy kept for the next opening: a disk that takes no write now leaves the document read from the server
  // to be shown all the same, and a later opening downloads it again.
  if (auto kept = cache::install_procedure_package(scope.conn(), revision_id, reply, document, fetched); !kept) {
    // Only an error that says writes are impossible is tolerated; other installation errors still
    // fail the download.
    if (!database::writes_impossible(kept.error())) return fail(kept.error());
    log::get(kDemandLogTarget)
        ->warn("Procedure {} shown without its local copy: {}", revision_id, kept.error().message());
  }
  return document;
}

// Answers with the catalogue item of the revision, completed with the document, its availability
// and its pin. A cached document needs no central session, so it opens without the server. Errors
// of the download path go through the offline mapping; those of the local reads are returned as
// they are.
Result<json> open_procedure(App& app, std::string_view revision_id, const Settings& settings) {
  const SessionKey key = TRY(capture_procedure_session(app));
  std::optional<proc::Document> document;
  {
    auto scope = TRY(guards::enter(*app.state, {}));
    // The item is dropped here: the call stands for its failure, which ends the opening before the
    // cache or the server is asked.
    TRY(cache::find_catalog_item(scope.conn(), revision_id));
    document = TRY(cache::read_cached_procedure_document(scope.conn(), revision_id));
  }
  if (!document) {
    auto credentials = cloud::central_session(app);
    if (!credentials) return fail(map_procedure_offline_error(credentials.error()));
    auto client = TRY(cloud::documentary_client(platform::peers_of(app), credentials->device_proof,
                                                cloud::DocumentaryTimeouts::Standard));
    json item;
    {
      auto scope = TRY(guards::enter(*app.state, {}));
      item = TRY(cache::find_catalog_item(scope.conn(), revision_id));
    }
    auto legacy = item.find("legacy");
    // A legacy item has the catalogue synchronised first. The download reads its item from the
    // database again, so it compares the reply with the refreshed entry and not with the one read
    // here.
    if (legacy != item.end() && legacy->is_boolean() && legacy->get<bool>()) {
      auto refreshed = sync_procedures(app, settings);
      if (!refreshed) return fail(map_procedure_offline_error(refreshed.error()));
    }
    auto downloaded = download_procedure(app, client, credentials->access_token, revision_id, key, settings);
    if (!downloaded) return fail(map_procedure_offline_error(downloaded.error()));
    document = std::move(*downloaded);
  }

  // Applies to the cached path too, so a document read under one session is not handed to the
  // next.
  TRY(ensure_session_unchanged(app, key));
  auto scope = TRY(guards::enter(*app.state, {}));
  // Read again rather than reused, as a synchronisation may have rewritten the catalogue since the
  // first read.
  json answer = TRY(cache::find_catalog_item(scope.conn(), revision_id));
  // The last opening keeps a procedure in the cache a while longer: a disk that takes no write now does not keep
  // the technician from reading it.
  if (auto noted = cache::note_procedure_opened(scope.conn(), document->procedure_id, now_seconds(settings, *app.state));
      !noted) {
    if (!database::writes_impossible(noted.error())) return fail(noted.error());
    log::get(kDemandLogTarget)
        ->warn("Procedure {} opened, its opening not noted: {}", revision_id, noted.error().message());
  }
  answer["document"] = proc::procedure_document_to_value(*document);
  answer["available"] = true;
  answer["pinned"] = TRY(cache::procedure_pinned(scope.conn(), document->procedure_id));
  return answer;
}

Result<json> procedure_open(App& app, std::string_view revision_id) {
  return open_procedure(app, revision_id, default_settings());
}

// The session is captured before the opening and compared after it, so the pin is written for the
// user who asked for it. The answer is that of the opening, with "pinned" replaced once the row
// has changed.
Result<json> pin_procedure(App& app, std::string_view revision_id, bool pinned, const Settings& settings) {
  const SessionKey key = TRY(capture_procedure_session(app));
  json answer = TRY(open_procedure(app, revision_id, settings));
  TRY(ensure_session_unchanged(app, key));
  auto scope = TRY(guards::enter(*app.state, {.library = "procedures"}));
  const json& document = answer["document"];
  if (!document.is_object() || !document.contains("procedureId") || !document["procedureId"].is_string())
    return invalid();
  const std::size_t changed =
      TRY(cache::set_procedure_pinned(scope.conn(), document["procedureId"].get<std::string>(), pinned));
  // The open recorded the row; were it gone, the pin would not be kept and must not be reported.
  if (changed == 0) return fail(proc::invalid_local_copy_error());
  answer["pinned"] = pinned;
  return answer;
}

Result<json> procedure_pin(App& app, std::string_view revision_id, bool pinned) {
  return pin_procedure(app, revision_id, pinned, default_settings());
}

// Gets the body of one file, of at most cap bytes. An AppError from the exchange is passed on
// unchanged, and other transport failures are reported as being offline. Image downloads come
// through here as well.
Result<std::string> fetch_procedure_file(const cloud::DocumentaryClient& client, std::string_view token,
                                         const std::string& path, std::uint64_t cap) {
  auto request = cloud::documentary_get(client, "GET", path, token);
  // The status 422 is let through with the successes so that its body reaches the error built
  // below.
  auto reply = cloud::documentary_send(client, request, cap,
                                       [](long status) { return (status >= 200 && status <= 299) || status == 422; });
  if (!reply) {
    if (std::holds_alternative<AppError>(reply.error())) return fail(std::get<AppError>(reply.error()));
    return fail(proc::offline_procedure_error());
  }
  // A 422 says why in its body, read for that.
  if (reply->status < 200 || reply->status > 299)
    return fail(cloud::documentary_error_from_response(reply->status, reply->url, reply->body));
  return std::move(reply->body);
}

}  // namespace qv::commands::procedure
