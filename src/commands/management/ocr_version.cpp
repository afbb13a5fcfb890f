/*
 * Sends one document file to the platform for OCR and turns the answer into changes on a document
 * version. request_version_ocr resolves the session, posts the file as base64 in JSON and returns
 * the joined page Markdown with the raw annotation. The Markdown has to be stored between the two
 * steps, because apply_version_ocr takes the stored file's id and hash rather than the text.
 * Annotation values are treated as untrusted input: a date or index of the wrong type is ignored
 * instead of failing the call.
 */
#include "commands/management/ocr_version.hpp"

#include <span>

#include "cloud/documentary_client.hpp"
#include "platform/http_client.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/text.hpp"

namespace qv::commands::management {
namespace {

using nlohmann::json;

// Counts bytes and accepts ASCII digits only, so a caller that caps the length can pass the text
// to std::stoi without it throwing.
bool digits(std::string_view s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Month and day may have one digit, so "2024-2-9" passes and is later kept as written, without
// zero padding. A third hyphen lands in the day part and fails the digit test.
bool calendar_date(std::string_view s) {
  const auto first = s.find('-');
  // Without a first hyphen, npos is carried over, so the single test below covers both missing
  // separators.
  const auto second = first == std::string_view::npos ? first : s.find('-', first + 1);
  if (second == std::string_view::npos) return false;
  const auto y = s.substr(0, first), m = s.substr(first + 1, second - first - 1), d = s.substr(second + 1);
  if (!digits(y, 4, 4) || !digits(m, 1, 2) || !digits(d, 1, 2)) return false;
  const int year = std::stoi(std::string(y)), month = std::stoi(std::string(m)), day = std::stoi(std::string(d));
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 2024-02-29 passes because 28 + 1 = 29, while 1900-02-29 fails: 1900 divides by 100 but not by
  // 400.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The first `n` characters of a UTF-8 text.
std::string first_characters(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  // An undecodable byte counts as one character and advances one byte, so the loop always
  // progresses and a valid multi-byte character is never split.
  for (std::size_t count = 0; pos < s.size() && count < n; ++count) {
    auto d = text::decode_utf8_at(s, pos);
    pos += d ? d->length : 1;
  }
  return std::string(s.substr(0, pos));
}

std::string text_of(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string_view ocr_profile(std::string_view section) {
  if (section.starts_with("200.")) return "entree";
  return protocol::project_document_section_label(section);
}

std::string_view ocr_mime(std::string_view kind) {
  if (kind == "pdf") return "application/pdf";
  if (kind == "png") return "image/png";
  return "image/jpeg";
}

std::string join_ocr_pages(const json& pages) {
  std::string out;
  if (!pages.is_array()) return out;
  std::size_t n = 0;
  for (const json& page : pages) {
    if (n > 0) out += "\n\n";
    // The number is the entry's position, counted even for a non-text entry: ["a", 5, "b"] puts
    // "b" under page 3. split_markdown_passages reads these markers back to give each passage its
    // page, so the format must match there.
    out += "<!-- page " + std::to_string(++n) + " -->\n";
    if (page.is_string()) out += page.get_ref<const std::string&>();
  }
  return out;
}

std::optional<std::string> annotation_date(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(value.get_ref<const std::string&>());
  if (!calendar_date(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

std::string_view version_ocr_reason(long status) {
  switch (status) {
    case 401:
      return "session expirée : reconnectez votre compte.";
    case 403:
      return "réservé au responsable VT du chantier, une fois le chantier synchronisé.";
    case 404:
      return "la plateforme n’est pas encore à jour pour l’OCR des documents.";
    case 413:
      return "fichier trop volumineux pour la plateforme.";
    case 503:
      return "service Mistral indisponible ou non configuré. Réessayez plus tard.";
    default:
      return "la lecture a échoué. Réessayez ou saisissez les informations à la main.";
  }
}

Result<VersionOcr> request_version_ocr(const cloud::OcrContext& ctx, std::string_view profile,
                                       std::string_view name, std::string_view mime, std::string_view file) {
  // A context without a session callback fails with the same session error path as a callback that
  // returns an error.
  Result<cloud::CentralCredentials> session =
      ctx.session ? ctx.session() : fail(AppError::session(cloud::kCentralConfigurationRequiredMessage));
  if (!session) return fail(session.error());
  const auto client = TRY(cloud::documentary_client(ctx.peers, session->device_proof));
  const json body{{"data", base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))},
                  {"kind", profile},
                  {"mime", mime},
                  {"name", name},
                  {"organizationId", ctx.organization_id},
                  {"projectId", ctx.project_id}};
  platform::HttpRequest request = cloud::documentary_get(client, "POST", cloud::kOcrPath, session->access_token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  // Works on a copy, so the cancel, size and timeout changes below apply to this request alone.
  platform::HttpOptions options = client.options;
  options.cancel = nullptr;
  options.body_limit = cloud::kOcrAnswerLimit;
  // A refusal's body is not read.
  options.read_body_for = [](long status) { return status >= 200 && status <= 299; };
  // The idle limit follows the total one, so a server that stays silent while reading the pages is
  // not cut off by a separate idle limit. The cast drops any fraction of a second.
  if (ctx.total_timeout) {
    options.total_timeout = *ctx.total_timeout;
    options.read_idle_timeout = std::chrono::duration_cast<std::chrono::seconds>(*ctx.total_timeout);
  }
  auto reply = platform::http_perform(request, options);
  if (!reply) {
    const platform::HttpError& e = reply.error();
    if (e.kind == platform::HttpError::Kind::BodyTooLarge) return fail(AppError::validation(cloud::kResponseTooLargeMessage));
    if (e.kind == platform::HttpError::Kind::BodyBroken)
      return fail(AppError::validation(cloud::kConnectionInterruptedMessage));
    return fail(AppError::validation(kOcrUnavailableMessage));
  }
  // Has to come before parsing: the body was only read for a 2xx status.
  if (reply->status < 200 || reply->status > 299)
    return fail(AppError::validation("OCR (HTTP " + std::to_string(reply->status) + ") : " +
                                     std::string(version_ocr_reason(reply->status))));
  auto answer = ::qv::json::parse(reply->body);
  if (!answer) return fail(AppError::validation(kOcrInvalidAnswerMessage));
  VersionOcr out;
  // Valid JSON without "pages" is not an error; it gives empty Markdown. The contains test also
  // keeps operator[] from inserting a null member.
  const json* pages = answer->is_object() && answer->contains("pages") ? &(*answer)["pages"] : nullptr;
  out.markdown = pages != nullptr ? join_ocr_pages(*pages) : std::string();
  if (answer->is_object() && answer->contains("annotation")) out.annotation = (*answer)["annotation"];
  return out;
}

std::optional<std::string> apply_version_ocr(protocol::DocumentVersion& version, std::string_view profile,
                                             const std::optional<std::pair<::qv::json::Uuid, std::string>>& text_file,
                                             const json& annotation) {
  // Runs before the annotation is examined, so the text is linked even when there is no usable
  // annotation. Id and hash are set together.
  if (text_file) {
    version.text_source_id = text_file->first;
    version.text_hash = text_file->second;
  }
  if (!annotation.is_object()) return std::nullopt;
  // Stays null when the profile's field is missing, which annotation_date rejects, leaving the
  // version's date unchanged.
  json date_value;
  if (profile == "accueil") {
    date_value = annotation.value("dateAccueil", json());
  } else if (profile == "outillage") {
    auto it = annotation.find("appareils");
    // Only the first entry supplies the date. The emptiness test must precede the [0] access.
    if (it != annotation.end() && it->is_array() && !it->empty() && (*it)[0].is_object())
      date_value = (*it)[0].value("dateVerification", json());
  } else if (profile == "habilitation") {
    date_value = annotation.value("dateDelivrance", json());
  } else {
    date_value = annotation.value("date", json());
  }
  if (auto date = annotation_date(date_value)) version.date = *date;
  const std::string indice = first_characters(text::trim_white_space(text_of(annotation, "indice")), 40);
  if (profile == "document" && version.indice.empty()) version.indice = indice;
  // Here a blank index or "?" counts as unset and is replaced, whereas the "document" profile
  // fills only a strictly empty one.
  if (profile == "entree" && !indice.empty()) {
    const std::string_view current = text::trim_white_space(version.indice);
    if (current.empty() || current == "?") version.indice = indice;
  }
  // The document rules refuse a larger extract, which would throw away the text read with it.
  if (::qv::json::to_text(annotation).size() > protocol::kMaxExtractBytes) return std::string(kExtractSkippedMessage);
  // Date and index were already applied above, so they remain even when the size check returns
  // early and the previous extract stays.
  version.extract = annotation;
  return std::nullopt;
}

}  // namespace qv::commands::management
