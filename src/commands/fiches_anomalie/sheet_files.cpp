/*
 * Turns anomaly sheets into files for the user: a PDF saved through a dialog, and ".eml" drafts
 * handed to the desktop's mail program. Each command checks the PDFs it was given first, then
 * enters the store to check rights and read what it needs. The two mail commands build the message
 * from the stored project details, write it to a private cache folder and trace it while they hold
 * the store. They leave the store before the mail program starts, just as the save dialog opens
 * only after its checks have released it. The text and name helpers take plain values and touch
 * neither disk nor database.
 */
#include "commands/fiches_anomalie/sheet_files.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "commands/fiches_anomalie/file_names.hpp"
#include "commands/fiches_anomalie/fiches_anomalie.hpp"
#include "commands/fiches_anomalie/mail_message.hpp"
#include "commands/local_users/store.hpp"
#include "commands/projects/store.hpp"
#include "database/sql/audit.hpp"
#include "database/sql/sqlite_error.hpp"
#include "domain/file_name.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "guards/guards.hpp"
#include "guards/project_access.hpp"
#include "guards/scope.hpp"
#include "platform/opener.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"
#include "platform/save_dialogs.hpp"

namespace qv::commands::fiches_anomalie {
namespace {

namespace fs = std::filesystem;
namespace fa = protocol::fiche_anomalie;

using platform::kPdfWriteFailedMessage;
constexpr std::string_view kInterruptedMessage = platform::kSaveInterruptedMessage;
constexpr std::string_view kPdfType = "application/pdf";

// Two classes only: a sheet whose origin is not the checks one is worded and named as VT
// throughout the drafts.
bool is_checks(const FicheAnomalie& sheet) { return sheet.origin == fa::kOriginChecks; }
std::string_view class_label(const FicheAnomalie& sheet) { return is_checks(sheet) ? "contrôles" : "VT"; }
// The same class for file names, written without the accent that the label in the mail's text
// carries.
std::string_view class_file_label(const FicheAnomalie& sheet) { return is_checks(sheet) ? "Controles" : "VT"; }

// "%Y%m%d-%H%M%S" of `t`, in UTC or in the workstation's time zone.
std::string stamp(std::chrono::system_clock::time_point t, bool local) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  // Both conversions return null when the year does not fit in std::tm. The fallback keeps the 8
  // digits, dash, 6 digits shape, so a draft named with it is still recognised by
  // is_sheet_draft_name and cleared later.
  if (local ? localtime_r(&seconds, &parts) == nullptr : gmtime_r(&seconds, &parts) == nullptr) return "00000000-000000";
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &parts);
  return buffer;
}

// True for an empty view as well, so the caller fixes the length first: is_sheet_draft_name passes
// slices of exactly 8 and 6 characters.
bool is_all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

Result<fs::path> draft_folder(const App& app) {
  // With an empty cache path the join below would give the relative path "fa-mail", and the drafts
  // would land in whatever the working directory is.
  if (app.cache_dir.empty()) return fail(invalid(kNoCacheFolderMessage));
  // The drafts hold the sheets' PDFs: the folder is private, as the cache that holds it.
  fs::path folder = app.cache_dir / "fa-mail";
  // The parent comes first, since the drafts folder is created inside it; a failure here skips the
  // second call and is reported by the shared test below.
  std::error_code ec = platform::make_private_dir(app.cache_dir);
  if (!ec) ec = platform::make_private_dir(folder);
  // symlink_status does not follow links, so a symbolic link standing at this name is refused even
  // when it points to a directory. A status that cannot be read is not a directory either, and
  // gives the same message.
  if (ec || !fs::is_directory(fs::symlink_status(folder, ec))) return fail(invalid(kNoCacheFolderMessage));
  return folder;
}

// The trace of a draft made: the draft is a copy of what is stored, which a disk that takes no write now does not
// keep from the user; its row is then written once the disk takes writes again.
Status trace_mail(database::Connection& conn, std::string_view user_id, std::string_view action,
                  std::string_view entity_type, std::string_view entity_id, const Clock& clock) {
  auto traced = database::insert_audit_event(conn, user_id, action, entity_type, entity_id, clock);
  // Only an error meaning that the disk takes no write is turned into a success with the row owed.
  // Any other error goes back to the caller and ends the command.
  if (traced || !database::writes_impossible(traced.error())) return traced;
  database::owe_audit_event(conn, user_id, action, entity_type, entity_id, clock);
  return {};
}

// The drafts are our own files in our own cache: still written whole or not at all, so a mail program never
// opens half a message.
bool write_draft(const fs::path& path, const std::string& message) {
  // The bytes are a view of `message`, which has to stay alive until the write returns.
  const auto* data = reinterpret_cast<const std::uint8_t*>(message.data());
  return platform::replace_private_file(path, {data, message.size()});
}

// The sender of a draft: the signatory's name when the sheet has one, and the acting user's address when the
// workstation knows it.
Result<MailEnvelope> envelope_of(database::Connection& conn, const SessionUser& user, std::vector<std::string> recipients,
                                 std::string from_name, const Clock& clock) {
  MailEnvelope envelope;
  envelope.recipients = std::move(recipients);
  const auto email = TRY(local_users::account_email(conn, user.id));
  // An account without an address is no error: from_address is left as the envelope's default.
  if (email) envelope.from_address = std::string(text::trim_white_space(*email));
  // Used when the sheet is not signed and no signer was given. The space is added only after a
  // first name that is not empty, so a user with just a last name gets no leading blank.
  if (from_name.empty()) from_name = user.first_name + (user.first_name.empty() ? "" : " ") + user.last_name;
  envelope.from_name = std::string(text::trim_white_space(from_name));
  envelope.date = clock.wall();
  return envelope;
}

bool open_with_default_program(const App& app, const fs::path& file) { return platform::open_file(platform::opener_of(app), file); }

// Older drafts of one sheet; what cannot be listed or deleted is left alone.
void remove_sheet_drafts(const fs::path& folder, std::string_view stem) {
  // A folder that cannot be opened ends the clean-up silently: old drafts left behind do not stop
  // a new one from being made.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    // The folder is shared by the drafts of all sheets and by the batches. Batch names begin with
    // "FA-envoi-" and stems with "FA-VT-" or "FA-Controles-", so a batch draft never matches here.
    if (!is_sheet_draft_name(name, stem)) continue;
    // A separate error code, so that a file that cannot be deleted does not end the walk through
    // the `ec` test above.
    std::error_code removed;
    fs::remove(it->path(), removed);
  }
}

}  // namespace

std::string fa_pdf_default_name(std::string_view file_name) {
  // The order matters: the suffix is tested on the cleaned name, and fit_file_name receives the
  // name with its suffix already in place. A name ending in ".PDF" gets no second suffix.
  std::string name = fa_file_name(file_name);
  if (!text::ends_with_ignoring_ascii_case(name, ".pdf")) name += ".pdf";
  return fit_file_name(name);
}

// Details that are not an object, or whose recipients are missing or not a string, give an empty
// list and not an error, so a draft can still be prepared for a project without recipients.
std::vector<std::string> fa_mail_recipients(const nlohmann::json& details) {
  std::vector<std::string> out;
  if (!details.is_object()) return out;
  const auto it = details.find(std::string(kRecipientsKey));
  if (it == details.end() || !it->is_string()) return out;
  const std::string& text = it->get_ref<const std::string&>();
  std::size_t start = 0;
  // "A;; B" has size 5 and gives the pieces [0,1) "A", [2,2) empty and [3,5) " B", trimmed to "B";
  // start then becomes 6 and the loop ends. The min turns "no more separator" into the end of the
  // text, which also keeps end + 1 from wrapping around.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string_view piece = text::trim_white_space(std::string_view(text).substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

std::string fa_mail_place(const FicheAnomalie& sheet) {
  std::string place = sheet.poste;
  if (!sheet.installation_name.empty()) {
    // The dash joins two parts that are both present: "P1" and "I1" give "P1 – I1", while either
    // one alone stands without a dash.
    if (!place.empty()) place += " – ";
    place += sheet.installation_name;
  }
  return place;
}

// For VT sheet 12 of project "N-1", at "P1 – I1", the subject reads "FA VT n°12 – N-1 – P1 – I1 –
// " followed by the sheet's own subject.
std::string fa_mail_subject(const FicheAnomalie& sheet, std::string_view project_number) {
  std::string out = "FA ";
  out += class_label(sheet);
  out += " n°" + std::to_string(sheet.number) + " – ";
  out += project_number;
  out += " – " + fa_mail_place(sheet) + " – " + sheet.subject;
  return out;
}

std::string fa_mail_body(const FicheAnomalie& sheet, std::string_view project_name, std::string_view project_number,
                         const std::optional<std::string>& signer) {
  const std::string label(class_label(sheet));
  const std::string place = fa_mail_place(sheet);
  // Both conditions are needed: the flag selects the "for information" wording, and the closure
  // holds the observation that is dereferenced below. Such a mail asks for no decision, and its
  // proposals are left out even when the sheet has some.
  const bool closed_reprise = sheet.reprise && sheet.closure.has_value();
  std::string out = "Bonjour,\n\n";
  out += "Veuillez trouver ci-joint la fiche d’anomalie " + label + " n°" + std::to_string(sheet.number) +
         " du chantier " + std::string(project_name) + " (" + std::string(project_number) + ")";
  if (!sheet.photos.empty()) out += ", avec les photos en annexe";
  out += ".\n\n";
  out += "Objet : " + sheet.subject + "\n";
  out += "Lieu / installation : " + (place.empty() ? std::string("—") : place) + "\n";
  out += "FA bloquante pour l’avancement des " + label + " : " + (sheet.blocking ? "OUI" : "NON") + "\n";
  if (closed_reprise) {
    out += "Reprise déjà réalisée par nos équipes " + label + ", transmise pour information : " +
           sheet.closure->observation + "\n";
  } else if (const std::string_view proposals = text::trim_white_space(sheet.proposals); !proposals.empty()) {
    out += "Proposition : " + std::string(proposals) + "\n";
  }
  out += "\n";
  out += closed_reprise ? "Aucune décision n’est attendue : la fiche est clôturée de notre côté.\n"
                        : "Merci de nous retourner votre décision (accord études nécessaire, décision MOE) en "
                          "complétant la partie « Décision MOE » de la fiche.\n";
  out += "\nCordialement,\n";
  // The signature recorded when the sheet was sent wins over the signer passed in, the same
  // priority that fa_mail_draft uses for the sender's name. With neither, a blank line is left to
  // sign on.
  if (sheet.sent) out += sheet.sent->name + "\n" + sheet.sent->function + "\n";
  else if (signer) out += *signer + "\n";
  else out += "\n";
  return out;
}

// Only the project number is cleaned, as the other parts are fixed text and digits. fa_mail_draft
// uses the stem both to name the new draft and to find the old ones, so a change of its form
// leaves drafts named the earlier way in the folder.
std::string fa_mail_stem(const FicheAnomalie& sheet, std::string_view project_number) {
  return "FA-" + std::string(class_file_label(sheet)) + "-" + std::to_string(sheet.number) + "-" +
         fa_file_name(project_number);
}

bool is_sheet_draft_name(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem) || !name.ends_with(".eml")) return false;
  // What stands between the stem and the 4 characters of ".eml". The exact shape matters because
  // one stem can begin another: with the stem "FA-VT-1-N-1", the draft
  // "FA-VT-1-N-12-20240131-235959.eml" leaves 17 characters here and is rejected, so project N-12
  // keeps its draft.
  const std::string_view middle = name.substr(stem.size(), name.size() - stem.size() - 4);
  if (middle.empty()) return true;
  // "-" + "%Y%m%d-%H%M%S"
  return middle.size() == 16 && middle[0] == '-' && middle[9] == '-' && is_all_digits(middle.substr(1, 8)) &&
         is_all_digits(middle.substr(10, 6));
}

Result<nlohmann::json> fa_save_pdf(App& app, std::string id, ByteString pdf, std::string file_name) {
  // The document is checked before anything is locked or read.
  if (!is_mail_pdf(pdf.bytes())) return fail(invalid(kInvalidSheetPdfMessage));
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  {
    // The store is held for the checks only, never while the dialog is open.
    auto scope = TRY(guards::enter(*app.state));
    // The stored sheet serves only to find its project; the PDF and the proposed name are the
    // caller's.
    const StoredSheet stored = TRY(load_fiche_anomalie(scope.conn(), id, scope.clock()));
    TRY(scope.gate(stored.project_id));
    TRY(scope.require_manager());
  }
  const std::string proposed = fa_pdf_default_name(file_name);
  try {
    auto saved = TRY(platform::save_with_dialog(platform::save_dialog_of(app),
                                               {"Enregistrer la FA", "Document PDF", {"pdf"}, proposed}, pdf.bytes(),
                                               kPdfWriteFailedMessage));
    // Closing the dialog is a normal outcome, given as null, while a failed write has already
    // returned as an error through TRY.
    return saved ? nlohmann::json(std::move(*saved)) : nlohmann::json(nullptr);
  } catch (const std::exception&) {
    return fail(invalid(kInterruptedMessage));
  }
}

Result<nlohmann::json> fa_mail_draft(AppState& state, App& app, std::string id, ByteString pdf,
                                     std::string file_name, std::optional<std::string> signer) {
  if (!is_mail_pdf(pdf.bytes())) return fail(invalid(kInvalidSheetPdfMessage));
  // Declared outside the block because the path is still needed after the store has been released.
  fs::path path;
  {
    auto scope = TRY(guards::enter(state));
    database::Connection& conn = scope.conn();
    const StoredSheet stored = TRY(load_fiche_anomalie(conn, id, scope.clock()));
    // Loading the sheet has already checked access to its project; this adds the role, since an
    // agent may have that access and still not send mail.
    if (TRY(guards::project_role(conn, stored.project_id, scope.user(), state.process)) ==
        guards::ProjectRole::Agent) {
      return fail(AppError::forbidden(std::string(guards::kVtManagerOnlyMessage)));
    }
    const projects::ProjectHeading project = TRY(projects::project_heading(conn, stored.project_id));
    const std::string& project_name = project.name;
    const std::string& project_number = project.number;
    const auto recipients = fa_mail_recipients(TRY(load_project_details(conn, stored.project_id)));
    const std::vector<MailAttachment> attachments = {{file_name, std::string(kPdfType), pdf.bytes()}};
    const std::string subject = fa_mail_subject(stored.sheet, project_number);
    const std::string body = fa_mail_body(stored.sheet, project_name, project_number, signer);
    // An empty sender is meaningful: envelope_of then falls back on the acting user's name.
    const std::string sender = stored.sheet.sent ? stored.sheet.sent->name : signer.value_or(std::string{});
    const MailEnvelope envelope = TRY(envelope_of(conn, scope.user(), recipients, sender, scope.clock()));
    // The whole message is built before the folder is touched, so a failure up to here leaves the
    // sheet's earlier drafts in place.
    const std::string message = TRY(build_fa_mail_draft(envelope, subject, body, attachments));

    const fs::path folder = TRY(draft_folder(app));
    const std::string stem = fa_mail_stem(stored.sheet, project_number);
    // Has to run before the new draft is written: the new name matches the same pattern and would
    // be deleted with the old ones.
    remove_sheet_drafts(folder, stem);
    path = folder / (stem + "-" + stamp(scope.clock().wall(), false) + ".eml");
    if (!write_draft(path, message)) {
      return fail(invalid(kDraftWriteFailedMessage));
    }
    TRY(trace_mail(conn, scope.user().id, "fiche_anomalie.mail_draft", "fiche_anomalie", id, scope.clock()));
  }
  // The mail program is started once the store is free again.
  if (!open_with_default_program(app, path)) return fail(invalid(kDraftNotOpenedMessage));
  return nlohmann::json(path.string());
}

Result<nlohmann::json> fa_mail_batch(AppState& state, App& app, std::string project_id, std::vector<MailFile> files,
                                     std::string subject, std::string body) {
  // An empty batch is refused here, so the code below has at least one file to group.
  if (files.empty() || files.size() > kMaxBatchFiles) return fail(invalid(kInvalidAttachmentsMessage));
  for (const auto& f : files)
    if (!is_mail_pdf(f.bytes.bytes())) return fail(invalid(kInvalidAttachmentsMessage));

  std::vector<fs::path> paths;
  {
    auto scope = TRY(guards::enter(state));
    database::Connection& conn = scope.conn();
    if (TRY(guards::project_role(conn, project_id, scope.user(), state.process)) == guards::ProjectRole::Agent) {
      return fail(AppError::forbidden(std::string(guards::kVtManagerOnlyMessage)));
    }
    const auto recipients = fa_mail_recipients(TRY(load_project_details(conn, project_id)));
    const MailEnvelope envelope = TRY(envelope_of(conn, scope.user(), recipients, {}, scope.clock()));
    std::vector<std::uint64_t> lengths;
    lengths.reserve(files.size());
    for (const auto& f : files) lengths.push_back(f.bytes.size());
    // Each group lists positions in `files`, not the files themselves, so `lengths` must keep the
    // same order as `files`.
    const auto groups = split_mail_groups(lengths);

    const fs::path folder = TRY(draft_folder(app));
    // Names carry the second the batch began; a batch begun in the same second as an earlier one takes the
    // next free suffix, so no batch replaces another's drafts.
    const std::string second = stamp(scope.clock().wall(), true);
    std::string batch = second;
    // Testing the "-1.eml" name is enough, as the numbering of a batch starts at 1. If
    // "FA-envoi-20240131-235959-1.eml" exists, the next name tried is
    // "FA-envoi-20240131-235959_2-1.eml".
    for (int n = 2; fs::exists(folder / ("FA-envoi-" + batch + "-1.eml")); ++n) batch = second + "_" + std::to_string(n);

    for (std::size_t k = 0; k < groups.size(); ++k) {
      std::string group_subject = subject;
      // A single mail keeps the subject as given; with three groups the second one ends in "
      // (envoi 2/3)".
      if (groups.size() >= 2) {
        group_subject += " (envoi " + std::to_string(k + 1) + "/" + std::to_string(groups.size()) + ")";
      }
      std::vector<MailAttachment> attachments;
      attachments.reserve(groups[k].size());
      for (std::size_t position : groups[k]) {
        attachments.push_back({files[position].name, std::string(kPdfType), files[position].bytes.bytes()});
      }
      fs::path path = folder / ("FA-envoi-" + batch + "-" + std::to_string(k + 1) + ".eml");
      const std::string message = TRY(build_fa_mail_draft(envelope, group_subject, body, attachments));
      if (!write_draft(path, message)) {
        return fail(invalid(kDraftWriteFailedMessage));
      }
      paths.push_back(std::move(path));
    }
    // One audit row covers the whole batch and names the project, where fa_mail_draft names the
    // sheet.
    TRY(trace_mail(conn, scope.user().id, "fiche_anomalie.mail_batch", "project", project_id, scope.clock()));
  }
  nlohmann::json out = nlohmann::json::array();
  for (const auto& path : paths) {
    // The drafts are opened in group order, and the first one that cannot be opened ends the
    // command. The files stay in the folder.
    if (!open_with_default_program(app, path)) return fail(invalid(kBatchDraftNotOpenedMessage));
    out.push_back(path.string());
  }
  return out;
}

}  // namespace qv::commands::fiches_anomalie
