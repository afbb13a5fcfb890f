/*
 * Passes URLs and requests on to the backend object of the HTTP module, and handles form encoding
 * and header checks itself, without the module. The first call that needs the backend loads it;
 * later calls reuse the same pointer. When it cannot be loaded, URLs do not parse, none is
 * allowed, and requests fail as Refused and unsent.
 */
#include "platform/http_client.hpp"

#include "domain/log.hpp"
#include "platform/http/http_backend.hpp"
#include "platform/modules/module_loader.hpp"

namespace qv::platform {
namespace {

constexpr std::string_view kHttpLogTarget = "quentrovia_studio_lib::platform::http";

// libcurl lives in the module libqv_http.so, opened on the first use (http/http_module.cpp).
http::HttpBackend* backend() {
  using Entry = http::HttpBackend* (*)();
  // Both statics are set once, even with several threads calling. A failed load is remembered too:
  // it is not tried again before the program restarts.
  static const platform::ModuleEntry<Entry> module =
      platform::ModuleEntry<Entry>::load("libqv_http.so", "qv_http_backend");
  static http::HttpBackend* const loaded = module.entry ? module.entry() : nullptr;
  return loaded;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  auto* b = backend();
  return b ? b->parse_url(url) : std::nullopt;
}

bool url_allowed(std::string_view url) {
  auto* b = backend();
  return b != nullptr && b->url_allowed(url);
}

std::expected<HttpResponse, HttpError> http_perform(const HttpRequest& request, const HttpOptions& options) {
  auto* b = backend();
  if (b == nullptr)
    return std::unexpected(HttpError{HttpError::Kind::Refused, 0, "module libqv_http.so indisponible", HttpError::Cause::Other, false});
  return b->perform(request, options, [](const std::string& why) {
    log::get(kHttpLogTarget)->info("HTTP exchange failed: {}", why);
  });
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps the table index within 0 to 15 for bytes above 0x7F: "é" in UTF-8
  // becomes "%C3%A9".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // An empty out means the first pair, since even an empty key and value write "=".
    if (!out.empty()) out.push_back('&');
    out += form_encode(k);
    out.push_back('=');
    out += form_encode(v);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
  auto decode = [](std::string_view s) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out.push_back(' ');
      } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
        out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
        i += 2;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t pos = 0;
  // Empty items are dropped: "a=1&&b" gives (a, 1) and (b, ""). The last item sets pos past the
  // size, which ends the loop.
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view item = query.substr(pos, amp - pos);
    if (!item.empty()) {
      // Splitting comes before decoding, so an escaped "&" or "=" stays data. Only the first "="
      // separates: "k=a=b" gives (k, "a=b").
      auto eq = item.find('=');
      if (eq == std::string_view::npos) pairs.emplace_back(decode(item), "");
      else pairs.emplace_back(decode(item.substr(0, eq)), decode(item.substr(eq + 1)));
    }
    pos = amp + 1;
  }
  return pairs;
}

bool header_value_ok(std::string_view value) {
  // Read as unsigned, bytes from 0x80 up pass; as signed chars they would be negative and fail the
  // test.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

}  // namespace qv::platform
