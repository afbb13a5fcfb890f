// `updates_check` and `updates_download`: the release check and the package download with its verification.

#include <algorithm>
#include <chrono>

#include "app/app.hpp"
#include "domain/clock.hpp"
#include "domain/log.hpp"
#include "platform/notifications.hpp"
#include "updates/operations.hpp"
#include "updates/host.hpp"
#include "updates/minisign.hpp"
#include "updates/semver.hpp"
#include "updates/startup.hpp"
#include "updates/updates.hpp"

namespace qv::updates {
namespace {

constexpr std::chrono::seconds kCheckTimeout{30};
// Also given to the release check that precedes the transfer, so each of the two requests of a
// download has this limit.
constexpr std::chrono::seconds kDownloadTimeout{300};

// The settings the check and the download need before they send anything.
Result<HostSettings> usable_settings(App& app) {
  HostSettings settings = host_settings(app);
  // Parsing the key here is what lets updates_download dereference its own parse of the same text
  // without a test.
  if (update_host(settings).empty() || !parse_minisign_key(settings.pubkey)) {
    return fail(invalid("Configuration updater invalide"));
  }
  return settings;
}

// A check or a download under way: the journal marked as checking, and the settings it runs with. From the mark
// on, a failure is marked in the journal as well.
struct Attempt {
  // A copy taken at the mark: later changes to the shared journal do not show in it, so the
  // operation compares against one fixed state.
  Journal checking;
  HostSettings settings;
};

// Records the failure and hands the same error back. A failure to record it is dropped, so the
// caller gets the first cause. The unexpected type converts to whichever Result the calling
// function returns.
std::unexpected<AppError> attempt_failed(Service& updates, const AppError& error) {
  (void)journal_mark_download_failed(updates, error);
  return fail(error);
}

Result<Attempt> begin_attempt(App& app, Service& updates) {
  // If the mark itself fails, TRY returns at once and no failure is recorded; the settings are
  // tested only afterwards, so that a bad configuration does appear in the journal.
  Journal checking = TRY(journal_mark_checking(updates));
  auto settings = usable_settings(app);
  if (!settings) return attempt_failed(updates, settings.error());
  return Attempt{std::move(checking), std::move(*settings)};
}

// A notifier set on the service takes precedence over the desktop's.
platform::DesktopNotifier& notifier_of(const Service& updates) {
  return updates.notifier ? *updates.notifier : platform::desktop_notifier();
}

}  // namespace

Result<JournalReply> updates_check(App& app) {
  Service* updates = TRY(updates_of(app));
  // Held until the function returns. A second check or download is refused at once instead of
  // queueing behind a network exchange.
  std::unique_lock operation(updates->operation_lock, std::try_to_lock);
  if (!operation.owns_lock()) return fail(invalid("Une opération de mise à jour est déjà en cours"));
  {
    auto slot = updates->package.lock();
    if (!slot) return fail(invalid("Paquet indisponible"));
    if (slot->get().has_value()) {
      // A verified package waits for its installation: nothing is asked, nothing changes.
      slot->unlock();
      // The slot is released first, so the package lock is not held while the journal is read.
      return JournalReply{serialize_journal(TRY(current_journal(*updates, "Mise à jour indisponible")))};
    }
  }
  const Attempt attempt = TRY(begin_attempt(app, *updates));
  const Journal& checking = attempt.checking;
  const HostSettings& settings = attempt.settings;
  // From here on failures leave through this helper; a plain return would leave the journal marked
  // as checking.
  const auto failed = [&](const AppError& error) { return attempt_failed(*updates, error); };
  auto checked = check_release(settings, checking.installation_id, checking.running_version, kCheckTimeout);
  if (!checked) {
    return failed(invalid(
        "Impossible de consulter le catalogue des mises à jour. Le service peut être indisponible ou ne pas encore "
        "être opérationnel. Vous pouvez continuer à utiliser Quentrovia et réessayer plus tard."));
  }
  if (!checked->has_value()) {
    auto up_to_date = journal_mark_up_to_date(*updates);
    if (!up_to_date) return failed(up_to_date.error());
    return JournalReply{serialize_journal(*up_to_date)};
  }
  const Offer& offer = **checked;
  // The offer is tested before the journal takes anything from it. The final `false` shuts out
  // pre-releases, which check_release lets through: a newer "2.0.0-beta" arrives as an offer and
  // is refused here, with an error rather than as "up to date".
  const bool accepted = is_allowed_package_origin(offer.url, update_host(settings)) &&
                        is_newer_version(checking.running_version, offer.version, false) &&
                        offer.signature.size() <= kMaxSignatureBytes &&
                        (!offer.notes || offer.notes->size() <= kMaxNotesBytes);
  if (!accepted) return failed(invalid("Version, cible ou origine du paquet refusée"));

  auto available = journal_mark_available(*updates, offer.version, offer.notes, offer.size);
  if (!available) return failed(available.error());
  Journal last = *available;
  // Each version is announced once: the journal lists those already shown.
  const bool announced = std::find(last.notified.begin(), last.notified.end(), offer.version) != last.notified.end();
  // The deferral ends at its very second: with a deferral until 1000, a clock at 999 still defers
  // and one at 1000 does not.
  const bool deferred = last.deferred_until && *last.deferred_until > system_clock().unix_seconds();
  // The notification is attempted only when neither condition holds, and recorded only when `show`
  // succeeds, so one that could not be shown stays open for a later check.
  if (!announced && !deferred &&
      notifier_of(*updates).show("Quentrovia Studio",
                            "La version " + offer.version + " est disponible. Ouvrez Mises à jour pour continuer.")) {
    auto notified = journal_mark_notified(*updates, offer.version);
    if (!notified) return failed(notified.error());
    last = *notified;
  }
  return JournalReply{serialize_journal(last)};
}

Result<JournalReply> updates_download(App& app) {
  Service* updates = TRY(updates_of(app));
  std::unique_lock operation(updates->operation_lock, std::try_to_lock);
  if (!operation.owns_lock()) return fail(invalid("Une opération est déjà en cours"));
  const Attempt attempt = TRY(begin_attempt(app, *updates));
  const Journal& checking = attempt.checking;
  const HostSettings& settings = attempt.settings;
  const auto failed = [&](const AppError& error) { return attempt_failed(*updates, error); };
  // Cannot be empty: begin_attempt has already parsed this key through usable_settings.
  const MinisignKey key = *parse_minisign_key(settings.pubkey);
  // The manifest is asked for again because the address and signature used below come from this
  // fresh reply; from the journal only the target version is taken.
  auto checked = check_release(settings, checking.installation_id, checking.running_version, kDownloadTimeout);
  if (!checked) return failed(invalid("Vérification de la release impossible"));
  if (!checked->has_value()) return failed(invalid("Cette release n’est plus proposée. Vérifiez les mises à jour."));
  const Offer offer = **checked;
  // The version must be the one the last check recorded. If the journal names 2.4.0 and the host
  // now offers 2.5.0, the download is refused until a new check has shown 2.5.0 to the user.
  if (!checking.target_version || *checking.target_version != offer.version ||
      !is_allowed_package_origin(offer.url, update_host(settings)) ||
      !is_newer_version(checking.running_version, offer.version, false)) {
    return failed(invalid("La release a changé. Vérifiez les mises à jour avant de télécharger."));
  }

  if (auto downloading = journal_mark_downloading(*updates); !downloading) return failed(downloading.error());
  // Progress lives in memory only: `updates_status` shows it, the file catches up at the next change.
  const auto progress = [&](std::uint64_t received, std::optional<std::uint64_t> announced) {
    // Taken and released for each chunk, so a status request can read between two of them. When
    // the lock cannot be had, that report is skipped and the transfer goes on.
    if (auto j = updates->state.lock()) {
      (*j)->downloaded = received;
      (*j)->total = announced;
    }
  };
  auto bytes = download_package(settings, checking.installation_id, offer.url, kPackageLimitBytes, kDownloadTimeout,
                                progress);
  if (!bytes) {
    return failed(invalid(bytes.error() == DownloadError::OverLimit
                              ? "Paquet dépassant la limite autorisée"
                              : "Téléchargement ou signature/version invalide. Aucune installation effectuée."));
  }
  // Set in memory only, like the progress; journal_mark_verified makes the next recorded change.
  if (auto j = updates->state.lock()) (*j)->phase = "verifying";
  // The signature over the package, then the trusted comment, which must name the version on offer.
  const auto signature = parse_minisign_signature(offer.signature);
  // The signature comes before the comment test, because what the comment says counts only once
  // the signature has been verified.
  if (!signature || !verify_minisign(key, *signature, *bytes)) {
    return failed(invalid("Téléchargement ou signature/version invalide. Aucune installation effectuée."));
  }
  // Binds the bytes to the offered version: an older package with a genuine signature whose
  // comment names 1.9.0 is refused when the manifest offers 2.0.0.
  if (!trusted_comment_names_version(signature->trusted_comment, offer.version)) {
    // The user reads our sentence; the log keeps the updater's own reason for whoever publishes the release.
    log::get(kLogTarget)->warn("Update package refused: {}",
                               trusted_comment_states_a_version(signature->trusted_comment)
                                   ? std::string_view("the signature states another version than the one on offer")
                                   : kUnsignedVersionRefusal);
    return failed(invalid("Téléchargement ou signature/version invalide. Aucune installation effectuée."));
  }
  // download_package stops beyond the same limit; this repeats the bound just before the bytes are
  // kept.
  if (bytes->size() > kPackageLimitBytes) return failed(invalid("Paquet trop volumineux"));
  {
    // The package is stored before the journal is marked, so that when the journal says verified
    // the bytes are already in the slot. The offer is kept with them.
    auto slot = updates->package.lock();
    if (!slot) return failed(invalid("Paquet indisponible"));
    **slot = VerifiedPackage{offer, std::move(*bytes)};
  }
  auto verified = journal_mark_verified(*updates);
  if (!verified) return failed(verified.error());
  return JournalReply{serialize_journal(*verified)};
}

}  // namespace qv::updates
