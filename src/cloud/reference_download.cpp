/*
 * Fetches one catalogue PDF over HTTP into a staging file and installs it in the object store once
 * verified. download_reference_object first looks for a valid stored object, then makes up to
 * three attempts, each measuring the staged file to choose between checking it, dropping it and
 * resuming from its length. During a transfer the body sink checks the reply's head on the first
 * chunk, then cancellation and size before each write. Progress and the cancel flag are the
 * process-wide ones of remote_operation, so the caller sets the progress entry beforehand if it is
 * to move.
 */
#include "cloud/reference_download.hpp"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "cloud/remote_operation.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "guards/guards.hpp"
#include "domain/helpers.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"
#include "platform/pdf/acceptance.hpp"

namespace qv::cloud {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDownloadInterrupted = "Connexion interrompue pendant le téléchargement.";

AppError storage_error() { return AppError::storage(kDocumentaryStorageMessage); }

// Tab is the one control character accepted, and an empty text passes. Carriage return and line
// feed are refused, so a checked token cannot begin another header line.
bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c >= 0x7F) return false;
  return true;
}

// Names are compared byte for byte and callers ask in lower case. The first match decides: if its
// value is not visible ASCII, the header counts as absent. The returned view points into `headers`
// and must not outlive it.
std::optional<std::string_view> header(const std::vector<std::pair<std::string, std::string>>& headers,
                                       std::string_view name) {
  for (const auto& [n, v] : headers)
    if (n == name) return visible_ascii(v) ? std::optional<std::string_view>(v) : std::nullopt;
  return std::nullopt;
}

// Adapts the PDF check to the callback that verification takes: its refusal becomes a Validation
// error, its success the page count.
Result<std::uint32_t> count_pages(std::span<const std::uint8_t> bytes) {
  auto pages = platform::pdf::check_pdf_acceptable(bytes);
  if (!pages) return fail(AppError::validation(std::string(pages.error())));
  return *pages;
}

// False and an error lead to different steps: on false the caller downloads or drops the file,
// while an error is returned or kept as the attempt's failure.
Result<bool> verify(const fs::path& path, const database::ObjectManifestEntry& file) {
  return database::verify_reference_object(path, file, true, count_pages);
}

// A file that is already gone counts as success, because fs::remove reports no error for it.
Status remove_staged_file(const fs::path& staged) {
  std::error_code ec;
  fs::remove(staged, ec);
  if (ec) return fail(storage_error());
  return {};
}

// The staged file as received so far: plain bytes, or, under a profile key, a sealed blob that is complete
// after every chunk (its plaintext is everything received), so that an interruption leaves a file that can
// be measured and continued.
class StagedWriter {
 public:
  // `append` keeps what is staged and continues after it; the caller passes false when the server
  // sends the PDF from byte 0.
  Status open(const fs::path& path, bool append) {
    auto opened = database::open_sealed_file(path, append);
    if (!opened) return fail(AppError::storage(kEncryptedStorageMessage));
    writer_.emplace(std::move(*opened));
    return {};
  }
  bool is_open() const { return writer_.has_value(); }
  Status write(std::string_view bytes) {
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!database::append_sealed_file(*writer_, span)) return fail(AppError::storage(kEncryptedStorageMessage));
    return {};
  }
  // Needs a successful open() first, as write() does. The writer is released even when the sync
  // fails, so is_open() is false afterwards and the file can be read back for verification.
  Status sync() {
    const bool synced = database::sync_sealed_file(*writer_).has_value();
    writer_.reset();
    if (!synced) return fail(AppError::storage(kEncryptedStorageMessage));
    return {};
  }

 private:
  std::optional<database::SealedFileWriter> writer_;
};

bool lower_hex_digest(std::string_view d) {
  if (d.size() != 64) return false;
  for (char c : d)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// Only the origin is compared, so any path on the same server passes. The user info test comes
// with it because a name or password in the URL is refused even when the host matches.
Status check_central_token_destination(std::string_view url, std::string_view base) {
  const auto target = platform::parse_url(url);
  const auto own = platform::parse_url(base);
  if (!target || !own) return fail(AppError::validation("Destination documentaire invalide"));
  if (target->user_info || target->scheme != own->scheme || target->host != own->host || target->port != own->port)
    return fail(AppError::validation("Un token central ne peut être envoyé à une autre autorité"));
  return {};
}

// For offset 400 and size 1000 the only range accepted is "bytes 400-999/1000". Any other range
// would put bytes at the wrong place in the staged file, so a missing or different header is an
// error, not a restart.
Result<bool> check_object_status(long status, std::optional<std::string_view> content_range, std::uint64_t offset,
                                 std::uint64_t size) {
  if (status == 200) return false;
  if (status == 206) {
    const std::string expected = "bytes " + std::to_string(offset) + "-" + std::to_string(size - 1) + "/" +
                                 std::to_string(size);
    if (content_range && *content_range == expected) return true;
    return fail(AppError::validation("Content-Range incohérent."));
  }
  return fail(AppError::validation("Téléchargement refusé : HTTP " + std::to_string(status) + "."));
}

Status ensure_real_directory(const fs::path& folder) {
  // A link planted in its place is refused before anything is done to what it names; the folder is private
  // whatever the umask.
  if (const auto before = platform::entry_status(folder); before && before->link()) {
    return fail(AppError::validation("Répertoire symbolique refusé."));
  }
  std::error_code ec = platform::make_private_dir(folder);
  // The entry is read again after creation, so the decision rests on what is there now. The link
  // test precedes the creation error so that a link keeps its own message.
  const auto st = platform::entry_status(folder);
  if (!st) return fail(storage_error());
  if (st->link()) return fail(AppError::validation("Répertoire symbolique refusé."));
  if (ec || !st->directory()) return fail(storage_error());
  return {};
}

Result<std::uint64_t> staged_length(const fs::path& staged) {
  const auto st = platform::entry_status(staged);
  if (!st) return 0;
  // Without a profile key the file holds plain bytes, and its size on disk is already the resume
  // offset.
  if (!database::profile_key_for_path(staged)) return st->size;
  // Sealed: the plaintext's length. A staged blob that no longer opens is moved aside, never deleted, and
  // the download starts again from byte 0.
  auto plain = database::read_sealed_object(staged, database::kSealedResumeReadLimit);
  // A blob that opens but holds more plaintext than kSealedResumePlainLimit takes the same path as
  // one that does not open.
  if (plain && plain->size() <= database::kSealedResumePlainLimit) return static_cast<std::uint64_t>(plain->size());
  const AppError sealed = AppError::storage(kEncryptedStorageMessage);
  // Only a regular ".part" file may be moved aside; for anything else the error is returned and
  // the entry stays where it is.
  if (staged.extension() != ".part" || !st->regular()) return fail(sealed);
  std::error_code ec;
  fs::rename(staged, staged.parent_path() / ("interrupted-" + new_id()), ec);
  if (ec) return fail(sealed);
  return 0;
}

Status download_reference_object(const DocumentaryClient& client, const fs::path& root,
                                 const database::ObjectManifestEntry& file, std::optional<std::string_view> credential,
                                 const DownloadHooks& hooks) {
  // The digest names the URL and both files: anything but 64 lower-case hexadecimal digits could point
  // elsewhere on the server or on disk. A token that is no header value is never spliced into the request.
  if (!lower_hex_digest(file.sha256)) return fail(AppError::validation("Destination documentaire invalide"));
  if (credential && !visible_ascii(*credential)) return fail(AppError::storage(kDocumentaryStorageMessage));
  const std::string path = "/objects/" + file.sha256 + ".pdf";
  const std::string url = client.base + path;
  if (guards::central_mode(hooks.process ? *hooks.process : process_state()))
    TRY(check_central_token_destination(url, client.base));
  // Read once, before this file adds anything. Each later update sets done to this base plus the
  // bytes of this file, so a retry does not count bytes twice: base 5000 with 400 received gives
  // 5400, however many attempts it took.
  const std::uint64_t base = remote_progress_done();
  const fs::path objects = root / "reference-objects", staging = root / "reference-staging";
  TRY(ensure_real_directory(objects));
  TRY(ensure_real_directory(staging));
  const fs::path final_file = objects / (file.sha256 + ".pdf"), staged = staging / (file.sha256 + ".part");
  // An object already valid in the store ends the work without a request, and its full size is
  // counted as done.
  if (TRY(verify(final_file, file))) {
    advance_remote_progress(base, file.size);
    return {};
  }

  std::optional<AppError> last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      const std::chrono::milliseconds pause(300 << (attempt - 1));
      if (hooks.wait) hooks.wait(pause);
      else std::this_thread::sleep_for(pause);
    }
    // Checked after the pause, so a cancellation during the wait ends the download here. TRY
    // leaves the function at once: this error and those of the staged file checks below are not
    // retried.
    TRY(check_not_cancelled());

    // What is staged already: a complete file is checked before anything is asked again.
    std::uint64_t offset = 0;
    // symlink_status sees the link itself, so a dangling link counts as existing and is refused by
    // the next line.
    if (fs::exists(fs::symlink_status(staged))) {
      TRY(require_regular_file(staged));
      const std::uint64_t length = TRY(staged_length(staged));
      // With a size of 1000, a staged length of 1000 is verified and installed without a request,
      // 1200 is removed, and 400 becomes the resume offset. A full-length file that fails
      // verification is removed, and the offset stays 0.
      if (length == file.size) {
        if (TRY(verify(staged, file))) {
          TRY(database::install_reference_object(final_file, file, staged));
          advance_remote_progress(base, file.size);
          return {};
        }
        TRY(remove_staged_file(staged));
      } else if (length > file.size) {
        TRY(remove_staged_file(staged));
      } else {
        offset = length;
      }
    }

    // One attempt; its failure is kept in `failure` and the sink stops the transfer with it.
    std::optional<AppError> failure;
    StagedWriter writer;
    bool head_checked = false;
    std::uint64_t written = 0;
    // Runs once per attempt, before any byte is written. Opening the writer is its last step, so a
    // refused head leaves the staged bytes for the next attempt, except on 416, where they are
    // removed.
    auto check_head = [&](long status, const std::vector<std::pair<std::string, std::string>>& headers) -> Status {
      if (status == 403) return fail(AppError::forbidden("Accès aux référentiels non autorisé : demandez-le à votre administrateur"));
      // With the staged file gone, the next attempt finds no offset and sends no Range header.
      if (status == 416) {
        if (fs::exists(fs::symlink_status(staged))) TRY(remove_staged_file(staged));
        return fail(AppError::validation("Partiel périmé : reprise depuis zéro."));
      }
      const bool resumed = TRY(check_object_status(status, header(headers, "content-range"), offset, file.size));
      if (auto type = header(headers, "content-type"); type && type->find("text/html") != std::string_view::npos)
        return fail(AppError::validation("Challenge HTML reçu à la place du PDF."));
      const std::uint64_t start = resumed ? offset : 0;
      written = start;
      advance_remote_progress(base, start);
      // The length announced is that of this reply alone: for 1000 bytes resumed at 400 it must be
      // "600", from byte 0 "1000". A missing header is accepted, since the total is compared after
      // the transfer.
      if (auto length = header(headers, "content-length"); length && *length != std::to_string(file.size - start))
        return fail(AppError::validation("Longueur HTTP différente du manifeste."));
      return writer.open(staged, resumed);
    };

    platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.user_agent = std::string(kDocumentaryUserAgent);
    request.headers = client.headers;
    // Offsets, Content-Length and the manifest size all count the PDF's own bytes, which a
    // compressed reply would not match.
    request.headers.emplace_back("Accept-Encoding", "identity");
    if (credential) request.headers.emplace_back("Authorization", "Bearer " + std::string(*credential));
    if (offset > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");

    platform::HttpOptions options = client.options;
    options.cancel = nullptr;  // polled below, so that the chunk order of the checks holds
    options.body_limit = kObjectDownloadLimit + 1;
    options.body_sink = [&](long status, const auto& headers, std::string_view chunk) {
      if (!head_checked) {
        head_checked = true;
        if (auto ok = check_head(status, headers); !ok) {
          failure = ok.error();
          return false;
        }
      }
      if (auto ok = check_not_cancelled(); !ok) {
        failure = ok.error();
        return false;
      }
      written += chunk.size();
      // Tested before the write, so a chunk that passes the expected size is not stored.
      if (written > kObjectDownloadLimit || written > file.size) {
        failure = AppError::validation("Flux PDF trop volumineux.");
        return false;
      }
      if (auto ok = writer.write(chunk); !ok) {
        failure = ok.error();
        return false;
      }
      advance_remote_progress(base, written);
      return true;
    };
    auto reply = platform::http_perform(request, options);
    if (!failure && !head_checked && reply) {
      // An answer without body bytes: its head is checked all the same.
      head_checked = true;
      if (auto ok = check_head(reply->status, reply->headers); !ok) failure = ok.error();
    }
    // A failure already set by the sink or the head check is the precise reason and is kept; this
    // message is for a transfer that broke by itself.
    if (!failure && !reply) failure = AppError::validation(kDownloadInterrupted);
    if (!failure) {
      if (!writer.is_open()) {
        if (auto ok = writer.open(staged, false); !ok) failure = ok.error();
      }
    }
    if (!failure) {
      // Synced before the lengths are compared: a short file stays staged, and the next attempt
      // continues it.
      if (auto ok = writer.sync(); !ok) failure = ok.error();
      else if (written != file.size) failure = AppError::validation("PDF tronqué.");
    }
    if (!failure) {
      auto valid = verify(staged, file);
      if (!valid) {
        failure = valid.error();
      } else if (*valid) {
        auto installed = database::install_reference_object(final_file, file, staged);
        if (installed) return {};
        failure = installed.error();
      } else {
        // The length was right but the content was not, so nothing is worth resuming: the file
        // goes and the next attempt starts at byte 0.
        failure = remove_staged_file(staged) ? AppError::validation("Échec de vérification du SHA-256.") : storage_error();
      }
    }
    // Every path without a failure has returned by now. Forbidden ends the download at once, since
    // it calls for an administrator; other failures go to the next attempt, and the last one is
    // returned after the third.
    if (failure->kind() == ErrorKind::Forbidden) return fail(*failure);
    last = failure;
  }
  return fail(*last);
}

}  // namespace qv::cloud
