// Submission and publication of a prepared library publication: the draft announced, the objects the server
// lacks uploaded in acknowledged chunks, then the submission recorded or the commit checked, recorded and
// followed by a sync.

#include "commands/references/remote_publish.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <unordered_set>

#include "app/app_state.hpp"
#include "cloud/central_session.hpp"
#include "cloud/documentary_client.hpp"
#include "cloud/documentary_credentials.hpp"
#include "cloud/documentary_messages.hpp"
#include "cloud/remote_operation.hpp"
#include "commands/references/library.hpp"
#include "commands/references/remote.hpp"
#include "commands/references/remote_publication.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "domain/encoding.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/pdf/acceptance.hpp"
#include "reference_protocol/signed_envelope.hpp"
#include "reference_protocol/validation.hpp"

namespace qv::commands::references {
namespace rp = reference_protocol;
using nlohmann::json;

namespace {

// An operation answer is received under this cap and then read under the smaller kOperationCap, so
// one that falls between the two arrives whole and is still refused as too large.
constexpr std::uint64_t kAnswerCap = 11'185'834;
constexpr std::uint64_t kOperationCap = 8'388'608;
constexpr std::uint64_t kOffsetCap = 1'024;
constexpr std::uint64_t kObjectLimit = 104'857'600;

// Cap, duplicate and depth scan, then the typed reading.
template <class T, class Read>
Result<T> bounded(std::string_view text, std::uint64_t cap, Read read) {
  // Size is tested first so that an oversized text is never scanned, and duplicate keys are
  // refused before the typed reading so that no field has two possible values. The reader's own
  // error is dropped: the caller only learns which of the three stages failed.
  if (text.size() > cap) return fail(invalid("JSON trop volumineux"));
  if (!rp::reject_duplicate_keys(text)) return fail(invalid("JSON ambigu ou invalide"));
  auto value = read(text);
  if (!value) return fail(invalid("Schéma JSON invalide"));
  return std::move(*value);
}

// The one-field answer used twice by an upload: how many bytes the server already holds, and how
// many it holds after a chunk.
struct Offset {
  std::uint64_t offset = 0;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Offset", field("offset", &Offset::offset));
  }
};

// The size cap applies to the JSON text, not to the offset's value; upload_object checks the value
// against the object itself.
Result<std::uint64_t> read_offset(std::string_view text) {
  const Offset o = TRY((bounded<Offset>(text, kOffsetCap, [](std::string_view t) { return qv::json::from_json<Offset>(t); })));
  return o.offset;
}

Result<rp::Operation> read_operation(std::string_view text) {
  return bounded<rp::Operation>(text, kOperationCap, [](std::string_view t) { return rp::operation_from_json(t); });
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills a local tm rather than the static buffer shared by gmtime, so concurrent calls do not
  // disturb each other. The formatted text takes twenty characters and its terminator, within the
  // 32 reserved.
  gmtime_r(&now, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// The token goes with each request of the publication; the proof, when there is one, is given once
// to the client being built. Only central mode fills the proof.
struct PublishingCredential {
  std::string token;
  std::optional<std::string> device_proof;
};

// The central session's token and device proof for a publishing request, the right to publish held. A
// workstation without a central platform cannot publish: that request is refused as invalid, not as a session
// to open again.
Result<PublishingCredential> central_documentary_credentials(App& app) {
  // The missing configuration is recognised by its message text, so that constant must stay the
  // one central_session reports. Other session errors pass through unchanged in the TRY below.
  auto session = cloud::central_session(app);
  if (!session && session.error().message() == cloud::kCentralConfigurationRequiredMessage)
    return fail(invalid(std::string(cloud::kCentralConfigurationRequiredMessage)));
  const cloud::CentralCredentials central = TRY(std::move(session));
  TRY(guards::require_right("references.publish", app.state->process));
  return PublishingCredential{central.access_token, central.device_proof};
}

// In central mode the vault is not consulted. Otherwise the entry is looked up per user and for
// the "publish" purpose; a failed vault read is returned as it is, while an absent entry becomes a
// refusal.
Result<PublishingCredential> publishing_credential(App& app, const std::string& user_id, platform::Vault& vault) {
  if (guards::central_mode(app.state->process)) return central_documentary_credentials(app);
  auto stored = TRY(cloud::read_documentary_credential(vault, user_id, "publish"));
  if (!stored) return fail(invalid("Autorisation de publication requise dans le coffre natif."));
  return PublishingCredential{std::move(*stored), std::nullopt};
}

// The object read once: the same bytes are checked and uploaded, so what is sent is what was verified.
Result<std::vector<std::uint8_t>> verified_object_bytes(const std::filesystem::path& path, const rp::File& file) {
  // Size and digest are compared before the PDF check, so the PDF reader only sees bytes that
  // match the manifest. An unreadable file and a mismatch give the same message.
  auto bytes = database::read_sealed_object(path, kObjectLimit);
  if (!bytes || bytes->size() != file.size || sha256_hex(*bytes) != file.sha256)
    return fail(invalid("Objet local à publier corrompu."));
  auto pages = platform::pdf::check_pdf_acceptable(*bytes);
  if (!pages) return fail(invalid(pages.error()));
  if (*pages != file.pages) return fail(invalid("Le nombre de pages PDF ne correspond pas au manifeste."));
  return std::move(*bytes);
}

// Returns a pointer into the catalogue, which must outlive it. The same digest may appear in
// several editions; the first match is enough, since the digest fixes the content. Null means the
// catalogue does not declare the digest.
const rp::File* declared_file(const rp::Catalog& catalog, std::string_view sha256) {
  for (const auto& d : catalog.documents)
    for (const auto& e : d.editions)
      for (const auto& f : e.files)
        if (f.sha256 == sha256) return &f;
  return nullptr;
}

// The server's offset drives the loop: each turn asks for it, sends the next chunk from there and
// checks the acknowledgement. For 2,621,440 bytes starting from nothing, the chunks begin at 0,
// 1,048,576 and 2,097,152, the last being 524,288 long, and a fourth GET reports the full size and
// ends the loop. An upload interrupted earlier resumes at the offset reported.
Status upload_object(const cloud::DocumentaryClient& client, const std::string& token, const std::string& object_path,
                     const std::vector<std::uint8_t>& bytes, std::uint64_t base, const PublishSettings& settings) {
  const std::uint64_t size = bytes.size();
  int attempts = 0;
  while (true) {
    TRY(cloud::check_not_cancelled());
    const std::string answer =
        TRY(cloud::documentary_exchange(client, "GET", object_path, token, std::nullopt, kAnswerCap, settings.sync.wait));
    const std::uint64_t offset = TRY(read_offset(answer));
    // Must come before the subtraction below: these are unsigned values, and an offset past the
    // end would wrap to a huge length.
    if (offset > size) return fail(invalid("Reprise serveur incohérente."));
    // Advanced before the completion test, so bytes the server held from an earlier attempt count
    // as progress too.
    cloud::advance_remote_progress(base, offset);
    if (offset == size) return {};
    const std::uint64_t length = std::min<std::uint64_t>(size - offset, kPublicationChunk);
    platform::HttpRequest put =
        cloud::documentary_get(client, "PUT", object_path + "?offset=" + std::to_string(offset), token);
    put.headers.emplace_back("Content-Type", "application/octet-stream");
    put.body = std::string(reinterpret_cast<const char*>(bytes.data()) + offset, length);
    // A copy, so the limits set for this chunk do not reach the client's other requests.
    platform::HttpOptions options = client.options;
    // The acknowledgement is held to an offset's size; a refusal to the rejections' own cap, as everywhere.
    options.body_limit = kOffsetCap;
    options.body_limit_for = [](long status) { return status == 422 ? cloud::kRejectionBodyCap : kOffsetCap; };
    options.read_body_for = [](long status) { return (status >= 200 && status <= 299) || status == 422; };
    auto reply = settings.send_chunk ? settings.send_chunk(put, options) : platform::http_perform(put, options);
    // After either failure the loop returns to the GET instead of resending blindly: the chunk may
    // have been stored although its reply was lost, and the reported offset settles it.
    if (!reply && (reply.error().kind == platform::HttpError::Kind::NoReply ||
                   reply.error().kind == platform::HttpError::Kind::Refused)) {
      // Two failures in a row are retried after half a second each; the third ends the upload.
      // Only these two kinds of chunk failure are retried, not a failed offset request.
      if (++attempts > 2) return fail(invalid("Envoi interrompu : réessayez la même publication."));
      if (settings.sync.wait) settings.sync.wait(std::chrono::milliseconds(500));
      else std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    if (!reply) {
      if (reply.error().kind == platform::HttpError::Kind::Cancelled)
        return fail(invalid(cloud::kTransferCancelledMessage));
      if (reply.error().kind == platform::HttpError::Kind::BodyTooLarge) {
        if (reply.error().status == 422) return fail(cloud::documentary_status_message(422));
        return fail(invalid(cloud::kResponseTooLargeMessage));
      }
      // A refusal cut short still says what it managed to: its first bytes go to the rejection reading.
      if (reply.error().kind == platform::HttpError::Kind::BodyBroken && reply.error().status == 422)
        return fail(cloud::documentary_error_from_response(422, object_path, reply.error().partial_body));
      return fail(invalid(cloud::kConnectionInterruptedMessage));
    }
    if (reply->status < 200 || reply->status > 299)
      return fail(cloud::documentary_error_from_response(reply->status, reply->url, reply->body));
    const std::uint64_t acknowledged = TRY(read_offset(reply->body));
    // The acknowledgement must match exactly: a chunk of 524,288 bytes sent at 1,048,576 has to
    // give 1,572,864. A partly accepted chunk is an error here, not a point to resume from.
    if (acknowledged != offset + length) return fail(invalid("Accusé de réception incohérent."));
    cloud::advance_remote_progress(base, acknowledged);
    // The retry allowance is per chunk, so a long upload may survive more than two interruptions
    // overall.
    attempts = 0;
  }
}

}  // namespace

// With send_chunk left empty, upload_object sends its chunks through platform::http_perform.
PublishSettings default_publish_settings() { return PublishSettings{default_sync_settings(), {}}; }

// Both outcomes share the announcement and the uploads; `submit` then stamps the draft and stops,
// while publishing goes on to commit, record and sync. Running it again with the same operation
// announces the same stored text and sends only what the server reports missing.
Status publish_library_operation(App& app, const std::string& user_id, std::string_view operation_id, bool submit,
                                 const PublishSettings& settings) {
  // The identifier becomes part of the request paths below, so its form is checked before anything
  // else.
  if (!rp::is_identifier(operation_id)) return fail(invalid("Opération invalide."));
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  std::string text;
  std::optional<guards::Ticket> ticket;
  {
    // Entered for the draft, left for the uploads, re-entered for each write: the Store is never held on the
    // network, and a write after the session changed is refused.
    auto scope = TRY(guards::enter(*app.state));
    if (scope.user().id != user_id) return fail(invalid("La session a changé."));
    text = TRY(scope.conn().query_row<std::string>(
        "SELECT prepared_json FROM reference_publication_drafts WHERE operation_id=?1", operation_id));
    ticket = std::move(scope).leave(invalid("La session a changé."));
  }
  // Parsed for local use only: the announcement posts the stored text itself, not a new
  // serialisation of this value.
  const rp::Prepare prepare = TRY((bounded<rp::Prepare>(text, kPreparedJsonLimit,
                                                        [](std::string_view t) { return rp::prepare_from_json(t); })));
  platform::Vault& vault = settings.sync.vault ? *settings.sync.vault : platform::native_vault();
  const PublishingCredential credential = TRY(publishing_credential(app, user_id, vault));
  const cloud::DocumentaryClient client = TRY(cloud::documentary_client(
      platform::peers_of(app),
      credential.device_proof ? std::optional<std::string_view>(*credential.device_proof) : std::nullopt,
      cloud::DocumentaryTimeouts::Extended));

  cloud::set_remote_progress("Vérification de la publication sur le serveur", 0, 0);
  auto announced = cloud::documentary_exchange(client, "POST", "/api/publications", credential.token, text, kAnswerCap,
                                               settings.sync.wait);
  if (!announced) return fail(invalid("Préparation serveur non confirmée : " + announced.error().message()));
  const rp::Operation operation = TRY(read_operation(*announced));

  // A digest is added once however many editions carry it: a missing 3 MB file listed in two
  // editions adds 3 MB to the total, not 6. Files the server already has add nothing.
  std::unordered_set<std::string> counted;
  std::uint64_t total = 0;
  for (const auto& d : prepare.catalog.documents)
    for (const auto& e : d.editions)
      for (const auto& f : e.files)
        if (std::find(operation.missing.begin(), operation.missing.end(), f.sha256) != operation.missing.end() &&
            counted.insert(f.sha256).second)
          total += f.size;
  cloud::set_remote_progress("Envoi des objets absents", 0, total);

  const std::filesystem::path objects = TRY(reference_objects_dir(app));
  // Kept in an optional so that it can be released by hand before the final sync; an earlier
  // return releases it through the destructor.
  std::optional<platform::ExclusiveFileLock> lock = TRY(cloud::acquire_sync_lock(objects.parent_path() / "reference-staging"));
  const std::string prefix = "/api/publications/" + std::string(operation_id);
  for (const auto& missing : operation.missing) {
    const rp::File* file = declared_file(prepare.catalog, missing);
    if (!file) return fail(invalid("Le serveur demande un objet non déclaré."));
    // The digest is about to form a local file name and a request path, so it must be plain
    // hexadecimal first.
    if (!rp::is_sha256_hex(file->sha256)) return fail(invalid("Objet local à publier corrompu."));
    const auto bytes = TRY(verified_object_bytes(objects / (file->sha256 + ".pdf"), *file));
    // The progress reached before this object; upload_object reports its own offsets relative to
    // it.
    const std::uint64_t base = cloud::remote_progress_done();
    TRY(upload_object(client, credential.token, prefix + "/objects/" + file->sha256, bytes, base, settings));
  }
  TRY(cloud::check_not_cancelled());
  // Uploads can last long, so the session is opened again and must still belong to the user who
  // started, before anything is submitted or committed.
  const SessionUser now_signed_in = TRY(open_remote_library_session(app, true));
  if (now_signed_in.id != user_id) return fail(invalid("La session a changé."));

  if (submit) {
    {
      auto scope = TRY(guards::reenter(*ticket));
      TRY(scope.conn().execute("UPDATE reference_publication_drafts SET submitted_at=?1 WHERE operation_id=?2",
                               utc_now(), operation_id));
    }
    cloud::set_remote_progress("PDF envoyé — ouvrez la validation dans l’administration", total, total);
    return {};
  }

  cloud::set_remote_progress("Validation finale et signature de la publication sur le serveur", total, total);
  auto committed = cloud::documentary_exchange(client, "POST", prefix + "/commit", credential.token, std::nullopt,
                                               kAnswerCap, settings.sync.wait);
  // A failed commit request does not prove that the commit failed, since the reply alone may have
  // been lost. The operation is therefore read back, and the first error is kept in case the state
  // shows no commit.
  std::optional<AppError> commit_error;
  std::string result;
  if (committed) {
    result = std::move(*committed);
  } else {
    commit_error = committed.error();
    result = TRY(cloud::documentary_exchange(client, "GET", prefix, credential.token, std::nullopt, kAnswerCap,
                                             settings.sync.wait));
  }
  const rp::Operation outcome = TRY(read_operation(result));
  // With a base version of 41, only a committed operation at version 42 passes. Otherwise the
  // commit's own error is preferred, as it tells more than the general message.
  if (outcome.state != "committed" || !outcome.version || *outcome.version != prepare.base_version + 1) {
    if (commit_error) return fail(*commit_error);
    return fail(invalid("Publication non confirmée : réessayez la même opération."));
  }
  {
    // Recorded before the sync, so a sync that fails still leaves the draft marked with its
    // committed version.
    auto scope = TRY(guards::reenter(*ticket));
    TRY(scope.conn().execute("UPDATE reference_publication_drafts SET committed_version=?1 WHERE operation_id=?2",
                             static_cast<std::int64_t>(*outcome.version), operation_id));
  }
  lock.reset();
  cloud::set_remote_progress("Publication confirmée — récupération du catalogue signé", total, total);
  auto synced = sync_remote_library(app, now_signed_in, false, settings.sync);
  // The commit stands at this point. The failure says so and names the version, so that the user
  // updates the catalogue instead of publishing the same edits twice.
  if (!synced)
    return fail(invalid("La publication de la version " + std::to_string(*outcome.version) +
                        " est confirmée sur le serveur, mais la mise à jour de ce poste a échoué : " +
                        synced.error().message() +
                        " Utilisez « Mettre à jour le catalogue » ; ne recréez pas la publication."));
  return {};
}

Status run_publication(App& app, std::string_view operation_id, bool submit, const PublishSettings& settings) {
  const SessionUser user = TRY(open_remote_library_session(app, true));
  // Held until the function returns, so it covers the whole publication, including the final sync.
  auto running = TRY(cloud::RemoteOperation::start());
  cloud::set_remote_progress(submit ? "Envoi pour validation" : "Publication de la bibliothèque", 0, 0);
  auto done = publish_library_operation(app, user.id, operation_id, submit, settings);
  if (!done) cloud::set_remote_progress(done.error().message(), 0, 0);
  return done;
}

Status reference_remote_submit(App& app, std::string_view operation_id) {
  return run_publication(app, operation_id, true, default_publish_settings());
}

Status reference_remote_publish(App& app, std::string_view operation_id) {
  return run_publication(app, operation_id, false, default_publish_settings());
}

}  // namespace qv::commands::references
