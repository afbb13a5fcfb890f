// The evidence folder of a synchronised procedure session: readiness, the documentary server's PDF of the
// synchronised revision, its checks, then the save where the user chooses.

#include <cerrno>
#include <filesystem>
#include <utility>

#include "cloud/central_session.hpp"
#include "cloud/platform_call.hpp"
#include <nlohmann/json.hpp>

#include "database/sql/profile_binding.hpp"
#include "database/sql/sqlite_error.hpp"
#include "database/sync/outbox.hpp"
#include "commands/procedure/sessions.hpp"
#include "domain/encoding.hpp"
#include "domain/file_cause.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::procedure {
namespace {

using nlohmann::json;

constexpr std::string_view kResync = "Synchronisez puis rouvrez le dossier avant son export.";
constexpr std::string_view kNeverSynchronised = "Synchronisez le dossier avant son export.";
constexpr std::string_view kChanged = "Dossier ou profil changé ; export annulé.";
constexpr std::string_view kBadPath = "Chemin d’export invalide.";
constexpr std::string_view kNotPdf = "Le fichier doit se terminer par .pdf.";
constexpr std::string_view kNoFolder = "Dossier de destination invalide.";
constexpr std::string_view kWriteFailed = "Écriture du dossier impossible.";
constexpr std::string_view kMoveFailed = "Enregistrement du dossier impossible.";
constexpr std::string_view kNoConnection = "Export indisponible : une connexion au serveur est nécessaire.";
constexpr std::string_view kRefused = "Export refusé ou indisponible. Synchronisez le dossier et vérifiez vos droits.";
constexpr std::string_view kBadReply = "Réponse d’export invalide.";
constexpr std::string_view kBadPdf = "PDF invalide.";
constexpr std::string_view kUnverified = "Intégrité du PDF non vérifiée.";
constexpr std::string_view kInterrupted = "Export interrompu.";
// 180 MiB for the whole reply. Base64 turns 3 bytes into 4 characters, so a PDF at the 128 MiB
// limit below takes about 171 MiB of text, which leaves about 9 MiB for the rest of the JSON.
// Raising one limit means raising the other.
constexpr std::uint64_t kReplyCap = 188'743'680;
constexpr std::size_t kMaxPdf = 134'217'728;

// Computes the readiness afresh and compares it with the one the export began with. A difference
// answers the "changed" text, but a refusal by the readiness check itself, such as a local edit
// made meanwhile, is returned with its own text.
Status unchanged(App& app, std::string_view id, std::int64_t expected, const ExportReadiness& ready,
                 std::uint64_t generation) {
  if (cloud::session_generation() != generation) return fail(AppError::validation(kChanged));
  ExportReadiness again = TRY(session_export_ready(*app.state, id, expected));
  if (!(again == ready)) return fail(AppError::validation(kChanged));
  return {};
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for accented letters in a path.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Decides from the local database alone whether the session can be exported, and returns the
// project, accepted revision and organisation the request will name. It is run at the start of an
// export and again around the save dialog, so it must stay free of writes.
Result<ExportReadiness> session_export_ready(AppState& state, std::string_view session_id,
                                             std::int64_t expected_revision) {
  auto scope = TRY(guards::enter(state, {}));
  auto& conn = scope.conn();
  auto [project_id, revision] = TRY((conn.query_row<std::string, std::int64_t>(
      "SELECT project_id,revision FROM procedure_sessions WHERE id=?1", session_id)));
  // The project comes from the session's own row, not from the caller, so access is checked
  // against the project that really holds the session.
  TRY(guards::require_project_access(conn, project_id, scope.clock()));
  const bool open = TRY(database::has_open_operation(conn, protocol::EntityKind::kProcedureSession, session_id));
  // Both conditions matter: the caller must have the current local revision on screen, and no
  // operation of this session may still be open, otherwise the server's PDF would not show the
  // latest local work.
  if (revision != expected_revision || open) return fail(AppError::validation(kResync));
  // The revision of the session's accepted state.
  auto base_text = TRY(database::sync_base_text(conn, protocol::EntityKind::kProcedureSession, session_id));
  std::optional<std::int64_t> base;
  if (base_text) {
    // With exceptions turned off, malformed text gives a discarded value that is not an object.
    // `base` then stays unset and the session is treated as never synchronised.
    const auto state = nlohmann::json::parse(*base_text, nullptr, false);
    if (state.is_object()) {
      auto r = state.find("revision");
      if (r != state.end() && r->is_number_integer()) base = r->get<std::int64_t>();
    }
  }
  if (!base) return fail(AppError::validation(kNeverSynchronised));
  auto binding = TRY(database::profile_binding(conn));
  // A missing binding is a database error. A binding without an organisation is let through here
  // and refused by the export.
  if (!binding) return fail(database::from_sqlite_error(database::SqliteFailure::other()));
  // The revision returned is the accepted one, which may differ from the local count checked
  // above: a session at local revision 5 whose accepted state says 3 is exported as 3.
  return ExportReadiness{project_id, *base, std::move(binding->organization_id)};
}

// Returns the path written, or an empty optional when the user cancels. The state is checked
// before the dialog opens and again after it closes, since the session, user or profile may change
// for as long as it stays open.
Result<std::optional<std::string>> save_evidence_pdf(App& app, std::string_view session_id,
                                                     std::int64_t expected_revision, const ExportReadiness& ready,
                                                     std::uint64_t generation, const std::string& pdf) {
  TRY(unchanged(app, session_id, expected_revision, ready, generation));
  platform::SaveDialogRequest request{"Exporter le dossier de preuves", "Document PDF", {"pdf"},
                                      "Dossier-" + std::string(session_id) + ".pdf"};
  auto choice = TRY(platform::save_dialog_of(app).show(request));
  if (choice.kind == platform::SaveDialogChoice::Kind::Cancelled) return std::optional<std::string>();
  if (choice.kind != platform::SaveDialogChoice::Kind::Path || choice.path.empty() || !choice.path.has_filename())
    return fail(AppError::validation(kBadPath));
  // Only the last extension counts, in either case: "dossier.PDF" passes, while "dossier.pdf.txt"
  // and a bare "dossier" are refused. No extension is added for the user.
  if (lower(choice.path.extension().string()) != ".pdf") return fail(AppError::validation(kNotPdf));
  TRY(unchanged(app, session_id, expected_revision, ready, generation));
  const std::filesystem::path folder = choice.path.parent_path();
  // A bare file name has an empty parent path, which gives no folder to create the temporary file
  // in.
  if (folder.empty()) return fail(AppError::validation(kNoFolder));
  // The PDF is written in full to a temporary file in the destination folder, then renamed.
  // Staying in the same folder lets the rename work without crossing file systems, and a file
  // already at that path is left alone until the new one is complete.
  platform::TemporaryFile tmp;
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
  // A full disk or a folder that cannot be written is said after the text.
  if (!tmp.create(folder, 0666) || !tmp.write_and_flush(bytes))
    return fail(AppError::validation(with_file_cause(kWriteFailed, errno, choice.path, FileFolder::Chosen)));
  // errno is read straight after the failed call; any call placed between them could replace the
  // cause shown to the user.
  if (!tmp.rename_onto(choice.path))
    return fail(AppError::validation(with_file_cause(kMoveFailed, errno, choice.path, FileFolder::Chosen)));
  // The new name is an entry of the folder, not part of the file, so the folder is synced after
  // the rename.
  platform::sync_folder(folder);
  return std::optional<std::string>(choice.path.string());
}

Result<json> export_session(App& app, std::string_view session_id, std::int64_t expected_revision,
                            const cloud::RetryWait&) {
  // Taken before the readiness, so that a session change at any later point shows up in the checks
  // made around the save.
  const std::uint64_t generation = cloud::session_generation();
  const ExportReadiness ready = TRY(session_export_ready(*app.state, session_id, expected_revision));
  // The request names the organisation; a profile that holds none cannot ask for the folder.
  if (!ready.organization_id) return fail(AppError::validation(kNeverSynchronised));
  const auto credentials = TRY(cloud::central_session(app));
  const auto client =
      TRY(cloud::documentary_client(platform::peers_of(app), credentials.device_proof, cloud::DocumentaryTimeouts::Extended));
  // Keys in this order: the server reads them so.
  nlohmann::ordered_json body;
  // The server is asked for the accepted revision, not for the local `expected_revision`, which
  // counts local saves and may have another value.
  body["expectedRevision"] = ready.base_revision;
  body["organizationId"] = *ready.organization_id;
  body["projectId"] = ready.project_id;
  body["sessionId"] = std::string(session_id);
  auto request = cloud::documentary_get(client, "POST", "/v1/procedure-sessions/export", credentials.access_token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  auto reply = cloud::documentary_send(client, request, kReplyCap,
                                       [](long status) { return status >= 200 && status <= 299; });
  // The error holds either a ready AppError, passed on unchanged, or another kind of failure,
  // which is told to the user as a missing connection.
  if (!reply) {
    if (std::holds_alternative<AppError>(reply.error())) return fail(std::get<AppError>(reply.error()));
    return fail(AppError::validation(kNoConnection));
  }
  // Every status outside 200 to 299 gets the same text, so a 403 and a 500 read alike.
  if (reply->status < 200 || reply->status > 299) return fail(AppError::validation(kRefused));
  auto parsed = qv::json::parse(reply->body);
  if (!parsed) return fail(AppError::validation(kBadReply));
  const json& v = *parsed;
  std::string encoded;
  // A missing or non-text field leaves `encoded` empty. That is refused below, by the decoding or
  // by the five-byte minimum.
  if (v.is_object() && v.contains("pdfBase64") && v["pdfBase64"].is_string()) encoded = v["pdfBase64"].get<std::string>();
  auto pdf = qv::base64_decode(encoded);
  if (!pdf) return fail(AppError::validation(kBadPdf));
  // The length test must come first: the header comparison reads five bytes, which a shorter
  // result does not have.
  const bool whole = pdf->size() >= 5 && pdf->size() <= kMaxPdf && std::string_view(
      reinterpret_cast<const char*>(pdf->data()), 5) == "%PDF-";
  if (!whole) return fail(AppError::validation(kUnverified));
  // The digest covers the decoded PDF, not its Base64 text, and is compared as text, so the reply
  // must write it in the same form as sha256_hex.
  if (!v.is_object() || !v.contains("sha256") || !v["sha256"].is_string() ||
      v["sha256"].get<std::string>() != qv::sha256_hex(*pdf))
    return fail(AppError::validation(kUnverified));
  // The reply must be for the revision that was asked for: if 3 was requested and the server
  // answers with 4, the PDF is refused rather than saved as evidence of another state.
  if (!v.contains("revision") || !v["revision"].is_number_integer() ||
      v["revision"].get<std::int64_t>() != ready.base_revision)
    return fail(AppError::validation(kUnverified));
  const std::string bytes(pdf->begin(), pdf->end());
  pdf->clear();
  auto saved = TRY(save_evidence_pdf(app, session_id, expected_revision, ready, generation, bytes));
  // A cancelled dialog is no error: the caller gets null instead of a path.
  return saved ? json(*saved) : json(nullptr);
}

Result<json> procedure_session_export(App& app, std::string_view id, std::int64_t expected_revision) {
  // An export that stops on a fault (the save dialog, the disk, memory) answers its own text, not the router's
  // neutral one; the fault's own words go to the log.
  try {
    // Ordinary refusals come back as a Result and leave through this return with their own text;
    // only exceptions reach the handlers, and both of those fall through to the last line.
    return export_session(app, id, expected_revision, {});
  } catch (const std::exception& e) {
    log::get("quentrovia_studio_lib::procedure")->error("Export du dossier de preuves interrompu : {}", e.what());
  } catch (...) {
    log::get("quentrovia_studio_lib::procedure")->error("Export du dossier de preuves interrompu");
  }
  return fail(AppError::validation(kInterrupted));
}

}  // namespace qv::commands::procedure
