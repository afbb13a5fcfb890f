/*
 * Prepares a reusable client, then runs requests through platform::http_perform in two ways.
 * documentary_send makes one attempt and hands back whatever status came, leaving a failure to
 * reach the server as a raw HttpError. documentary_exchange makes up to three attempts and reduces
 * every outcome to a body or an AppError. Both build on documentary_get or a request made like it,
 * and both adjust a copy of the client's options, so one const client serves many requests. The
 * cancel flag is shared by pointer, not copied.
 */
#include "cloud/documentary_client.hpp"

#include <algorithm>
#include <thread>
#include <variant>

#include "cloud/documentary_messages.hpp"
#include "database/sealed/reference_objects.hpp"

namespace qv::cloud {

// One flag for the whole remote library: the transfers and the object installation read the same one.
std::atomic<bool>& documentary_transfer_cancelled() { return database::remote_cancel_flag(); }

Result<DocumentaryClient> documentary_client(const platform::PeerSettings& peers,
                                             std::optional<std::string_view> device_proof,
                                             DocumentaryTimeouts timeouts) {
  DocumentaryClient client;
  client.base = peers.documentary_base;
  client.headers.emplace_back("x-quentrovia-reference-fields", "previousReference");
  if (device_proof) {
    // A proof that cannot be a header value stops the construction, whereas documentary_get drops
    // such a bearer token and still builds the request. This test comes before the address test,
    // so a bad proof answers Storage even when the base would be refused too.
    if (!platform::header_value_ok(*device_proof)) return fail(AppError::storage(kDocumentaryStorageMessage));
    client.headers.emplace_back("x-quentrovia-device-proof", std::string(*device_proof));
  }
  // The base is tested here once; documentary_get then appends the path to it without a further
  // test.
  if (!platform::url_allowed(client.base)) return fail(AppError::validation(kHttpsInitMessage));
  client.options.connect_timeout = std::chrono::seconds(10);
  // The idle limit bounds one wait for bytes, the total limit the whole call. Under Standard, a
  // reply sending a few bytes every 15 s never meets the 20 s idle limit but still ends at 180 s.
  // The limits go to each http_perform call, so the attempts of documentary_exchange do not share
  // one total.
  switch (timeouts) {
    case DocumentaryTimeouts::Standard:
      client.options.read_idle_timeout = std::chrono::seconds(20);
      client.options.total_timeout = std::chrono::seconds(180);
      break;
    case DocumentaryTimeouts::Extended:
      client.options.read_idle_timeout = std::chrono::seconds(210);
      client.options.total_timeout = std::chrono::seconds(240);
      break;
    case DocumentaryTimeouts::Long:
      client.options.read_idle_timeout = std::chrono::seconds(650);
      client.options.total_timeout = std::chrono::seconds(660);
      break;
  }
  client.options.ca_file = peers.ca_file;
  // The options keep the flag's address, so raising it also reaches transfers whose client was
  // built earlier.
  client.options.cancel = &documentary_transfer_cancelled();
  return client;
}

platform::HttpRequest documentary_get(const DocumentaryClient& client, std::string_view method, std::string_view path,
                                 std::optional<std::string_view> bearer) {
  platform::HttpRequest request;
  request.method = std::string(method);
  request.url = client.base + std::string(path);
  request.user_agent = std::string(kDocumentaryUserAgent);
  request.headers = client.headers;
  // Asks for an uncompressed body, so that the byte caps are measured on the content itself.
  request.headers.emplace_back("Accept-Encoding", "identity");
  // A token that cannot be a header value is left out rather than spliced into the request.
  if (bearer && platform::header_value_ok(*bearer)) {
    request.headers.emplace_back("Authorization", "Bearer " + std::string(*bearer));
  }
  return request;
}

// A reply of any status, 404 or 503 included, comes back as a value: the caller must look at the
// status itself. The error side holds an HttpError only for Refused and NoReply, which lets the
// caller choose its own words or retry; the other kinds are already AppErrors.
DocumentaryReply documentary_send(const DocumentaryClient& client, const platform::HttpRequest& request,
                                  std::uint64_t limit, platform::ReadBodyFor read_body_for) {
  platform::HttpOptions options = client.options;
  options.body_limit = limit;
  // A refusal read for its reason is held to the rejections' own cap, whatever the caller's cap for an answer.
  options.body_limit_for = [limit](long status) { return status == 422 ? kRejectionBodyCap : limit; };
  options.read_body_for = std::move(read_body_for);
  auto reply = platform::http_perform(request, options);
  if (reply) return std::move(*reply);
  const platform::HttpError& e = reply.error();
  switch (e.kind) {
    case platform::HttpError::Kind::BodyTooLarge:
      // A rejection over its cap is not searched for a reason; it gets the plain HTTP 422 sentence
      // instead of the "too large" one.
      if (e.status == 422) return std::unexpected(documentary_status_message(422));
      return std::unexpected(AppError::validation(kResponseTooLargeMessage));
    case platform::HttpError::Kind::BodyBroken:
      if (e.status == 422) return std::unexpected(documentary_error_from_response(422, request.url, e.partial_body));
      return std::unexpected(AppError::validation(kConnectionInterruptedMessage));
    case platform::HttpError::Kind::Cancelled:
      return std::unexpected(AppError::validation(kTransferCancelledMessage));
    case platform::HttpError::Kind::Refused:
    case platform::HttpError::Kind::NoReply:
      break;
  }
  return std::unexpected(e);
}

Result<std::string> documentary_exchange(const DocumentaryClient& client, std::string_view method, std::string_view path,
                                         std::optional<std::string_view> access_token,
                                         std::optional<std::string> body, std::uint64_t cap, const RetryWait& wait) {
  // Each path that goes round the loop again sets this first, which is why it can be dereferenced
  // after the last attempt.
  std::optional<AppError> last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      // The shift doubles the pause: 300 << 0 is 300 ms before the second attempt, 300 << 1 is 600
      // ms before the third.
      const std::chrono::milliseconds pause(300 << (attempt - 1));
      if (wait) wait(pause);
      else std::this_thread::sleep_for(pause);
    }
    // Read after the pause, so a cancellation raised while waiting stops the next request from
    // being sent. The pause itself is not cut short.
    if (documentary_transfer_cancelled().load()) return fail(AppError::validation(kTransferCancelledMessage));
    platform::HttpRequest request = documentary_get(client, method, path, access_token);
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json");
      // Copied, not moved: a later attempt needs the same text again.
      request.body = *body;
    }
    platform::HttpOptions options = client.options;
    // A rejection is held to its own cap, whether the caller's cap for an answer is smaller or larger.
    options.body_limit = cap;
    options.body_limit_for = [cap](long status) { return status == 422 ? kRejectionBodyCap : cap; };
    // Only a success and a 422 (its rejection text) are worth reading; a retried status is dropped unread.
    options.read_body_for = [](long status) { return (status >= 200 && status <= 299) || status == 422; };
    auto reply = platform::http_perform(request, options);
    if (!reply) {
      const platform::HttpError& e = reply.error();
      switch (e.kind) {
        case platform::HttpError::Kind::NoReply:
        case platform::HttpError::Kind::Refused:
          last = documentary_transport_message(e);
          // Inside the switch, continue applies to the for loop and starts the next attempt. The
          // other cases return, so the code below the block runs only with a reply in hand.
          continue;
        case platform::HttpError::Kind::BodyTooLarge:
          if (e.status == 422) return fail(documentary_status_message(422));
          return fail(AppError::validation(kResponseTooLargeMessage));
        case platform::HttpError::Kind::BodyBroken:
          // A refusal cut short still says what it managed to: its first bytes go to the rejection reading.
          if (e.status == 422) return fail(documentary_error_from_response(422, path, e.partial_body));
          return fail(AppError::validation(kConnectionInterruptedMessage));
        case platform::HttpError::Kind::Cancelled:
          return fail(AppError::validation(kTransferCancelledMessage));
      }
    }
    const long status = reply->status;
    // The method plays no part here: a POST answered 503 is sent again just as a GET is, so the
    // server may receive the same request three times.
    if (status == 429 || (status >= 500 && status <= 599)) {
      last = documentary_status_message(static_cast<std::uint16_t>(status));
      continue;
    }
    if (status >= 200 && status <= 299) {
      // The cap is inclusive: with a cap of 4096, a body of 4096 bytes is answered and one of 4097
      // is refused.
      if (reply->body.size() > cap) return fail(AppError::validation(kResponseTooLargeMessage));
      return std::move(reply->body);
    }
    // Takes the remaining statuses, such as 403, 404 and 422, which are not retried. The body was
    // read only for a 422, the one status whose text is used.
    return fail(documentary_error_from_response(status, reply->url, reply->body));
  }
  return fail(*last);
}

}  // namespace qv::cloud
