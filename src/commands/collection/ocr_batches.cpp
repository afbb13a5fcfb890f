/*
 * Sends page tiles to the platform's OCR and turns the answers into one value per page.
 * run_page_batch calls ocr_page_batch, which cuts the sub-PDF, passes it to send_ocr_batch for the
 * retries around attempt, and matches the returned entries to the tiles by position.
 * ocr_cover_batch takes the same road but returns the raw answer. Each failure carries a
 * `definitive` flag, which decides both whether a request is retried and whether a failed batch is
 * read again page by page. The context given by the caller supplies the session, the stop test and
 * the sleep.
 */
#include "commands/collection/ocr_batches.hpp"

#include <span>
#include <thread>

#include "cloud/documentary_client.hpp"
#include "domain/encoding.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"

namespace qv::commands::collection {
namespace {

using nlohmann::json;

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::commands::collection";
constexpr std::size_t kRefusalCodeLimit = 4096;
constexpr int kMaxAttempts = 4;
// One wait for each retry, so one fewer than kMaxAttempts; raising that limit needs another entry
// here, or the index in send_ocr_batch runs past the end.
constexpr std::chrono::seconds kWaits[] = {std::chrono::seconds(3), std::chrono::seconds(10),
                                           std::chrono::seconds(30)};

// A failure without HTTP status that may pass. Inside attempt it leads to another try; raised
// after the sending, or before it by sub_pdf, it leads only to the page-by-page reading.
OcrBatchError transient(std::string message) { return {std::move(message), std::nullopt, false}; }

// An empty or oversized body, one that is not a JSON object, or a code that is not a string gives
// nothing, and the reason then comes from the HTTP status alone.
std::optional<std::string> refusal_code(const std::string& body) {
  if (body.empty() || body.size() > kRefusalCodeLimit) return std::nullopt;
  auto value = ::qv::json::parse(body);
  if (!value || !value->is_object()) return std::nullopt;
  auto code = value->find("code");
  if (code == value->end() || !code->is_string()) return std::nullopt;
  return code->get<std::string>();
}

// One attempt: the session, the client, the request and its answer.
OcrResult<json> attempt(const CollectionContext& ctx, const std::string& body) {
  // Asked again at every attempt, so a retry after a long wait uses the credentials current at
  // that moment. A missing session or client is definitive, since waiting would not bring one.
  Result<cloud::CentralCredentials> session =
      ctx.session ? ctx.session() : fail(AppError::session(cloud::kCentralConfigurationRequiredMessage));
  if (!session) return std::unexpected(OcrBatchError{session.error().message(), std::nullopt, true});
  auto client = cloud::documentary_client(ctx.peers, session->device_proof);
  if (!client) return std::unexpected(OcrBatchError{client.error().message(), std::nullopt, true});
  platform::HttpRequest request = cloud::documentary_get(*client, "POST", kOcrPath, session->access_token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body;
  platform::HttpOptions options = client->options;
  options.cancel = nullptr;  // the remote library's cancel is not this reading's
  options.body_limit = kOcrAnswerLimit;
  if (ctx.total_timeout) {
    options.total_timeout = *ctx.total_timeout;
    // The idle limit follows the total one, so a slow answer is not cut earlier by the client's
    // usual idle limit. The cast drops any fraction of a second.
    options.read_idle_timeout = std::chrono::duration_cast<std::chrono::seconds>(*ctx.total_timeout);
  }
  auto reply = platform::http_perform(request, options);
  long status = 0;
  std::string answer;
  bool body_read = false;
  if (reply) {
    status = reply->status;
    answer = std::move(reply->body);
    body_read = true;
  } else {
    const platform::HttpError& e = reply.error();
    // No usable status came back, so the failure is described as a timeout or a failed connection,
    // and it can be retried.
    if (e.status == 0 || e.kind == platform::HttpError::Kind::NoReply || e.kind == platform::HttpError::Kind::Refused) {
      return std::unexpected(transient(e.cause == platform::HttpError::Cause::Timeout
                                           ? "délai dépassé, la plateforme n’a pas répondu."
                                           : "connexion à la plateforme impossible."));
    }
    // The status arrived but the body did not. A success without its body is useless and retried;
    // any other status goes on below with body_read false, so its reason comes from the status
    // alone.
    status = e.status;
    if (status >= 200 && status <= 299)
      return std::unexpected(transient(std::string(e.kind == platform::HttpError::Kind::BodyTooLarge
                                                       ? cloud::kResponseTooLargeMessage
                                                       : cloud::kConnectionInterruptedMessage)));
  }
  if (status >= 200 && status <= 299) {
    auto value = ::qv::json::parse(answer);
    if (!value) return std::unexpected(transient("réponse OCR invalide."));
    return std::move(*value);
  }
  const auto code = body_read ? refusal_code(answer) : std::nullopt;
  const auto http = static_cast<std::uint16_t>(status);
  OcrReason reason = ocr_error_message(http, code);
  // For example, a 429 without a known code gives "OCR (HTTP 429) : trop de demandes simultanées."
  // and stays open to a retry.
  return std::unexpected(OcrBatchError{"OCR (HTTP " + std::to_string(status) + ") : " + reason.reason, http,
                                       reason.definitive});
}

// Needs at least one page, which group_pages_into_batches guarantees for its batches. Pages 3, 4
// and 7 give "3-7": the label shows the ends, not the gaps.
std::string page_label(const Batch& batch) {
  if (batch.size() == 1) return std::to_string(batch.front());
  return std::to_string(batch.front()) + "-" + std::to_string(batch.back());
}

OcrResult<std::string> sub_pdf(const LoadedPdf& pdf, const std::vector<PageRegion>& regions) {
  auto bytes = split_pdf_pages(pdf, regions);
  if (!bytes) return std::unexpected(transient(bytes.error().message()));
  return std::move(*bytes);
}

}  // namespace

OcrReason ocr_error_message(std::uint16_t status, std::optional<std::string_view> code) {
  static const std::map<std::string_view, OcrReason> kByCode = {
      {"ocr_rejected", {"Mistral a refusé ce lot (page illisible ou trop lourde).", false}},
      {"ocr_key_refused", {"la clé Mistral de la plateforme est refusée ou désactivée.", true}},
      {"ocr_unreachable", {"Mistral ne répond pas à la plateforme.", false}},
      {"ocr_rate_limited", {"Mistral limite le nombre d’appels (débit ou quota du compte Mistral).", false}},
      {"ocr_not_configured", {"la clé Mistral n’est pas installée sur la plateforme.", true}},
      {"ocr_provider_error", {"Mistral est en panne ou surchargé.", false}},
      {"ocr_payment_required",
       {"Mistral refuse les appels : crédit ou plafond de dépenses du compte Mistral atteint. Vérifiez la "
        "facturation dans la console Mistral, puis relancez.",
        true}},
      {"ocr_response_too_large", {"réponse de Mistral trop volumineuse pour ce lot.", false}},
  };
  // A known code wins over the status because it is more precise: a 502 alone is worth a retry,
  // but a 502 with "ocr_not_configured" is definitive. An unknown code falls through to the
  // status.
  if (code) {
    auto it = kByCode.find(*code);
    if (it != kByCode.end()) return it->second;
  }
  switch (status) {
    case 400:
      return {"la plateforme a refusé le lot (plateforme pas à jour ou sous-PDF refusé).", true};
    case 401:
      return {"session expirée : reconnectez votre compte.", true};
    case 403:
      return {"réservé au responsable VT du chantier, une fois le chantier synchronisé.", true};
    case 413:
      return {"lot de pages trop volumineux pour la plateforme.", true};
    case 429:
      return {"trop de demandes simultanées.", false};
    case 502:
    case 503:
    case 504:
      return {"Mistral n’a pas pu lire ce lot ou ne répond pas.", false};
    default:
      return {"la lecture a échoué.", false};
  }
}

OcrResult<json> send_ocr_batch(const CollectionContext& ctx, std::string_view kind, std::string_view name,
                               std::string_view mime, std::string_view file) {
  // A value assembled key by key: written with its keys in byte order.
  const json body{{"data", base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))},
                  {"kind", kind},
                  {"mime", mime},
                  {"name", name},
                  {"organizationId", ctx.organization_id},
                  {"projectId", ctx.project_id}};
  // Serialised once and reused by every attempt. dump() throws on text that is not valid UTF-8, so
  // the names and ids must be; the file's bytes go in as base64.
  const std::string text = body.dump();
  for (int n = 1;; ++n) {
    auto result = attempt(ctx, text);
    if (result) return result;
    const OcrBatchError& e = result.error();
    const std::string status = e.status ? "Some(" + std::to_string(*e.status) + ")" : "None";
    log::get(kLogTarget)->warn("Lecture de collection {} « {} » : essai {} en échec, HTTP {}, {}", kind, name, n,
                               status, e.message);
    // The stop test is asked after a failure and before the wait, so a stopped reading returns its
    // last error instead of trying again. The fourth failure also returns here, which keeps n - 1
    // at 2 or less below.
    if (e.definitive || n >= kMaxAttempts || (ctx.stopped && ctx.stopped())) return result;
    if (ctx.sleep) ctx.sleep(kWaits[n - 1]);
    else std::this_thread::sleep_for(kWaits[n - 1]);
  }
}

// Fills batches greedily in the given order and never splits a page. Pages with 3, 4, 2, 9 and 1
// tiles give four batches: 3 and 4 together (7), then 2, 9 and 1 alone, since each next page would
// exceed 8. A page above the limit therefore still gets a batch of its own.
std::vector<Batch> group_pages_into_batches(const std::vector<std::pair<std::uint32_t, std::size_t>>& pages) {
  std::vector<Batch> batches;
  std::size_t sum = 0;
  for (const auto& [page, tiles] : pages) {
    if (batches.empty() || sum + tiles > kMaxBatchTiles) {
      batches.emplace_back();
      sum = 0;
    }
    batches.back().push_back(page);
    sum += tiles;
  }
  return batches;
}

OcrResult<std::vector<std::pair<std::uint32_t, json>>> ocr_page_batch(const CollectionContext& ctx,
                                                                      const Batch& batch, const TilePlan& plan,
                                                                      const LoadedPdf& pdf) {
  std::vector<PageRegion> regions;
  for (std::uint32_t page : batch) {
    auto it = plan.find(page);
    // A page without a plan has no tile to send; it appears in neither the values nor the
    // failures.
    if (it == plan.end()) continue;
    for (const Rect& r : it->second) regions.push_back({page, r});
  }
  auto file = sub_pdf(pdf, regions);
  if (!file) return std::unexpected(file.error());
  auto answer = send_ocr_batch(ctx, "pages", ctx.version_name + " p" + page_label(batch), "application/pdf", *file);
  if (!answer) return std::unexpected(answer.error());
  json entries = answer->is_object() && answer->contains("pages") && (*answer)["pages"].is_array()
                     ? std::move((*answer)["pages"])
                     : json::array();
  // Entries carry no page number that is checked here, only their position, so a missing or extra
  // one would shift the text onto other tiles. The whole batch is refused instead. An answer
  // without a "pages" array counts as zero entries.
  if (entries.size() != regions.size())
    return std::unexpected(transient("réponse OCR incomplète (" + std::to_string(entries.size()) + " tuiles sur " +
                                     std::to_string(regions.size()) + ")."));
  std::vector<std::pair<std::uint32_t, json>> values;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    json& entry = entries[i];
    // A null entry is accepted as a tile without text, so it still gets its rectangle and keeps
    // its place.
    if (entry.is_null()) entry = json::object();
    // An entry that cannot take its rectangle is as unusable as a missing one.
    if (!entry.is_object()) return std::unexpected(transient("réponse OCR invalide."));
    const Rect& r = regions[i].rect;
    entry["rect"] = {static_cast<double>(r.x0), static_cast<double>(r.y0), static_cast<double>(r.x1),
                     static_cast<double>(r.y1)};
    // Starts a new value whenever the page changes, which works because the regions of one page
    // follow each other. Two tiles on page 4 and one on page 5 give two values, with 2 tiles and
    // 1.
    if (values.empty() || values.back().first != regions[i].page)
      values.emplace_back(regions[i].page, json{{"tiles", json::array()}});
    values.back().second["tiles"].push_back(std::move(entry));
  }
  for (auto& [page, value] : values) {
    std::string markdown;
    bool first = true;
    for (const json& tile : value["tiles"]) {
      // The separator is added even before a tile without markdown, so texts "A", none and "B" are
      // joined with four line breaks between A and B.
      if (!first) markdown += "\n\n";
      first = false;
      auto m = tile.find("markdown");
      if (m != tile.end() && m->is_string()) markdown += m->get<std::string>();
    }
    value["markdown"] = std::move(markdown);
  }
  return values;
}

PageBatchOutcome run_page_batch(const CollectionContext& ctx, const Batch& batch, const TilePlan& plan,
                                const LoadedPdf& pdf) {
  PageBatchOutcome out;
  auto whole = ocr_page_batch(ctx, batch, plan, pdf);
  if (whole) {
    out.pages = std::move(*whole);
    return out;
  }
  // Reading page by page would meet the same definitive refusal, and a single page cannot be
  // divided further, so the one error is recorded for every page of the batch.
  if (whole.error().definitive || batch.size() == 1) {
    for (std::uint32_t page : batch) out.failures.emplace_back(page, whole.error());
    out.error = whole.error();
    return out;
  }
  // One bad page should not cost its neighbours.
  for (std::uint32_t page : batch) {
    // Each page goes through the full set of attempts again, so a batch of 3 pages that keeps
    // failing can cost 4 + 12 = 16 requests. Successes and failures are kept side by side: `error`
    // may be set while `pages` has values, and stays empty if every page succeeds alone.
    auto one = ocr_page_batch(ctx, Batch{page}, plan, pdf);
    if (one) {
      for (auto& v : *one) out.pages.push_back(std::move(v));
    } else {
      out.failures.emplace_back(page, one.error());
      out.error = one.error();
    }
  }
  return out;
}

// The page number comes back with the result so that the caller can tie a failure to its page.
// Unlike ocr_page_batch, it neither counts the entries nor adds rectangles.
std::pair<std::uint32_t, OcrResult<json>> ocr_cover_batch(const CollectionContext& ctx, std::uint32_t page,
                                                           const TilePlan& plan, const LoadedPdf& pdf) {
  std::vector<PageRegion> regions;
  if (auto it = plan.find(page); it != plan.end())
    for (const Rect& r : it->second) regions.push_back({page, r});
  auto file = sub_pdf(pdf, regions);
  if (!file) return {page, std::unexpected(file.error())};
  return {page, send_ocr_batch(ctx, "garde", ctx.version_name + " p" + std::to_string(page), "application/pdf", *file)};
}

}  // namespace qv::commands::collection
