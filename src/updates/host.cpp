/*
 * Builds the requests to the update host, reads its manifest, and decides which package addresses
 * are acceptable. A release check expands the endpoint's placeholders, fetches the manifest,
 * parses it and drops an offer that is not newer than the running version. A download streams the
 * body into memory under a byte limit. It tests only the scheme of its address, so the caller must
 * first pass that address through is_allowed_package_origin. The functions keep no state between
 * calls; the settings are passed in each time.
 */
#include "updates/host.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "platform/http_client.hpp"
#include "platform/peers.hpp"
#include "updates/semver.hpp"

namespace qv::updates {
namespace {

// The search resumes behind the inserted value, so a value that contains `name` is not expanded
// again and the loop ends. `name` must not be empty, since an empty one matches at every position.
std::string replace_all(std::string text, std::string_view name, std::string_view value) {
  for (auto pos = text.find(name); pos != std::string::npos; pos = text.find(name, pos + value.size())) {
    text.replace(pos, name.size(), value);
  }
  return text;
}


// The parts of an absolute URL that the origin rule looks at, told apart exactly: an empty query ("?") or
// fragment ("#") is present, not absent.
struct UrlPieces {
  std::string scheme;
  std::string host;
  std::optional<std::string> port;
  bool has_user = false;
  std::string path;
  bool has_query = false;
  bool has_fragment = false;
};

std::optional<UrlPieces> split_url(std::string_view url) {
  UrlPieces out;
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  out.scheme = text::lower_ascii(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  // The authority ends at the first of these three. A backslash does not end it and stays in the
  // host, which then differs from the expected name.
  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    out.has_user = true;
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) return std::nullopt;  // no address literal is the update host
  if (const std::size_t p = authority.find(':'); p != std::string_view::npos) {
    out.port = std::string(authority.substr(p + 1));
    authority = authority.substr(0, p);
  }
  if (authority.empty()) return std::nullopt;
  out.host = text::lower_ascii(authority);
  // The fragment is cut off before the query is sought, because a "?" behind "#" belongs to the
  // fragment: "/a#b?c" has a fragment and no query.
  const std::size_t hash = rest.find('#');
  out.has_fragment = hash != std::string_view::npos;
  rest = rest.substr(0, hash);
  const std::size_t question = rest.find('?');
  out.has_query = question != std::string_view::npos;
  out.path = std::string(rest.substr(0, question));
  return out;
}

// A segment that names the folder itself or its parent, written with dots or their escapes ("%2e", "%2E").
int dot_segment(std::string_view segment) {
  // The result is 1 for "." or "%2e", 2 for ".." or ".%2E", and 0 for other segments, the empty
  // one and "..." included.
  int dots = 0;
  while (!segment.empty()) {
    if (segment.starts_with('.')) {
      segment.remove_prefix(1);
    } else if (segment.size() >= 3 && segment[0] == '%' && segment[1] == '2' && (segment[2] == 'e' || segment[2] == 'E')) {
      segment.remove_prefix(3);
    } else {
      return 0;
    }
    if (++dots > 2) return 0;
  }
  return dots;
}

// The path as the request resolves it: "\" read as "/" as https URL parsers do, then "." and ".." segments
// (escaped or not) removed, so that a path that climbs out of a folder no longer looks inside it.
std::string normalised_path(std::string_view path) {
  // Owns the text that the views in `kept` point into, so it must stay unchanged until `out` is
  // built.
  std::string raw(path);
  std::replace(raw.begin(), raw.end(), '\\', '/');
  std::vector<std::string_view> kept;
  bool folder = false;  // the path ends with a separator, or with a dot segment
  std::string_view rest(raw);
  if (rest.starts_with('/')) rest.remove_prefix(1);
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const int dots = dot_segment(segment);
    // Set anew for each segment, so the value left after the loop describes the last one.
    folder = dots > 0 || (slash == std::string_view::npos && segment.empty());
    // A ".." at the root has nothing to remove and is dropped. "/artifacts/%2e%2e/x" keeps
    // "artifacts", removes it again, keeps "x" and comes out as "/x".
    if (dots == 2 && !kept.empty()) kept.pop_back();
    // Empty segments in the middle are kept, so "/a//b" stays as it is; an empty last one only
    // marks the trailing separator.
    if (dots == 0 && !(slash == std::string_view::npos && segment.empty())) kept.push_back(segment);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (const std::string_view segment : kept) out.append("/").append(segment);
  // "/artifacts/" keeps its final separator, while "/artifacts" gets none and so fails the origin
  // rule's prefix test.
  if (folder || out.empty()) out += '/';
  return out;
}

platform::HttpOptions options_for(const HostSettings& settings, std::chrono::seconds timeout, std::uint64_t limit) {
  platform::HttpOptions o;
  o.total_timeout = timeout;
  o.body_limit = limit;
  o.ca_file = settings.ca_file;
  o.connect_to = settings.connect_to;
  // No redirect is ever followed: a 3xx answer is a failure of the exchange.
  return o;
}

// "Accept" must stay the second entry: download_package overwrites it by index.
std::vector<std::pair<std::string, std::string>> headers_for(std::string_view installation_id) {
  return {{"X-Quentrovia-Installation", std::string(installation_id)}, {"Accept", "application/json"}};
}

std::string user_agent() { return "quentrovia-studio-updater"; }

}  // namespace

HostSettings host_settings(const App& app) {
  const platform::PeerSettings& peers = platform::peers_of(app);
  // Filled by position. The first three members are strings, so a change of their order in
  // HostSettings would still compile and mix them up.
  return {peers.update_endpoint, peers.update_pubkey, peers.ca_file, peers.update_connect_to};
}

std::string release_endpoint(const HostSettings& settings, std::string_view running_version) {
  std::string out = settings.endpoint;
  for (auto [name, value] : {std::pair<std::string_view, std::string_view>{"{{target}}", kTarget},
                             {"{{arch}}", kArch},
                             {"{{current_version}}", running_version}}) {
    out = replace_all(std::move(out), name, value);
    // The same placeholder percent-encoded, as a URL library may have written it.
    std::string encoded(name);
    // Turns "{{target}}" into "%7B%7Btarget%7D%7D"; only this upper-case form of the escapes is
    // matched.
    encoded = replace_all(std::move(encoded), "{", "%7B");
    encoded = replace_all(std::move(encoded), "}", "%7D");
    out = replace_all(std::move(out), encoded, value);
  }
  return out;
}

std::string update_host(const HostSettings& settings) {
  auto pieces = split_url(settings.endpoint);
  return pieces ? pieces->host : std::string{};
}

bool is_allowed_package_origin(std::string_view url, std::string_view host) {
  const auto p = split_url(url);
  if (!p) return false;
  // `host` must be lower case, as update_host gives it, because the parsed host is lower-cased and
  // compared exactly. An empty one, from an unusable endpoint, allows no address. The prefix is
  // tested on the normalised path, so "/artifacts/../x" is refused.
  return p->scheme == "https" && !host.empty() && p->host == host && (!p->port || *p->port == "443") &&
         !p->has_user && !p->has_fragment && normalised_path(p->path).starts_with("/artifacts/") && !p->has_query;
}

std::optional<Offer> read_manifest(std::string_view text) {
  const nlohmann::json m = nlohmann::json::parse(text, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return std::nullopt;
  const auto string_member = [&](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  Offer offer;
  auto version = string_member(m, "version");
  if (!version || !parse_semver(*version)) return std::nullopt;
  offer.version = *version;
  // A null counts as absent here and for "pub_date", but a value of another type makes the whole
  // manifest unreadable.
  if (auto it = m.find("notes"); it != m.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    offer.notes = it->get<std::string>();
  }
  if (auto it = m.find("pub_date"); it != m.end() && !it->is_null()) {
    // The date is only checked for its form; the offer does not carry it.
    if (!it->is_string() || !time::parse_rfc3339_seconds(it->get_ref<const std::string&>())) return std::nullopt;
  }
  std::optional<std::string> url, signature;
  if (auto platforms = m.find("platforms"); platforms != m.end() && platforms->is_object()) {
    if (auto entry = platforms->find(std::string(kPlatformKey)); entry != platforms->end() && entry->is_object()) {
      url = string_member(*entry, "url");
      signature = string_member(*entry, "signature");
    }
  }
  // Address and signature are taken as a pair. If the platform entry lacks either, both are read
  // from the top level, so one entry's address is not joined with another's signature.
  if (!url || !signature) {
    url = string_member(m, "url");
    signature = string_member(m, "signature");
  }
  if (!url || !signature) return std::nullopt;
  offer.url = *url;
  offer.signature = *signature;
  // A size that is negative, fractional or text is ignored without refusing the manifest.
  if (auto it = m.find("size"); it != m.end() && it->is_number_unsigned()) offer.size = it->get<std::uint64_t>();
  return offer;
}

std::expected<std::optional<Offer>, CheckError> check_release(const HostSettings& settings,
                                                              std::string_view installation_id,
                                                              std::string_view running_version,
                                                              std::chrono::seconds timeout) {
  const std::string url = release_endpoint(settings, running_version);
  // HTTPS only: the client would let plain HTTP reach a loopback address, the update host never.
  if (const auto p = split_url(url); !p || p->scheme != "https") return std::unexpected(CheckError::Unreachable);
  platform::HttpRequest request{.url = url, .headers = headers_for(installation_id), .user_agent = user_agent()};
  auto reply = platform::http_perform(request, options_for(settings, timeout, kMaxManifestBytes));
  if (!reply) return std::unexpected(CheckError::Unreachable);
  // Must precede the manifest reading: 204 lies within 200 to 299, and its empty body would
  // otherwise be reported as unreadable.
  if (reply->status == 204) return std::optional<Offer>{};
  if (reply->status < 200 || reply->status > 299) return std::unexpected(CheckError::Unreachable);
  auto offer = read_manifest(reply->body);
  if (!offer) return std::unexpected(CheckError::Unreadable);
  // Nothing newer than the running version is no offer; a newer pre-release is offered and refused later.
  if (!is_newer_version(running_version, offer->version, true)) return std::optional<Offer>{};
  return std::optional<Offer>(std::move(*offer));
}

std::expected<std::vector<std::uint8_t>, DownloadError> download_package(
    const HostSettings& settings, std::string_view installation_id, std::string_view url, std::uint64_t limit,
    std::chrono::seconds timeout,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) {
  if (const auto p = split_url(url); !p || p->scheme != "https") return std::unexpected(DownloadError::Failed);
  std::vector<std::uint8_t> bytes;
  std::uint64_t received = 0;
  bool over = false;
  platform::HttpOptions options = options_for(settings, timeout, limit);
  // Called for each piece of the body; returning false ends the transfer. The status is tested
  // first, so the body of an error answer is not collected as package bytes.
  options.body_sink = [&](long status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view chunk) {
    if (status < 200 || status > 299) return false;
    std::optional<std::uint64_t> announced;
    for (const auto& [name, value] : headers) {
      // The comparison is exact, so the length is found only under a lower-case name; without it
      // the count of received bytes alone enforces the limit.
      if (name != "content-length") continue;
      std::uint64_t v = 0;
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      // The whole value must be a number that fits: "12, 12" leaves the length unknown.
      if (ec == std::errc{} && ptr == value.data() + value.size()) announced = v;
    }
    received += chunk.size();
    // Exactly `limit` bytes pass and one more stops the transfer. An announced length above the
    // limit stops it at the first chunk, before anything is stored.
    if (received > limit || (announced && *announced > limit)) {
      over = true;
      return false;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    if (progress) progress(received, announced);
    return true;
  };
  platform::HttpRequest request{.url = std::string(url), .headers = headers_for(installation_id), .user_agent = user_agent()};
  // Replaces the JSON "Accept" entry, so the header is not sent twice.
  request.headers[1] = {"Accept", "application/octet-stream"};
  auto reply = platform::http_perform(request, options);
  // `over` is tested first, because a transfer stopped by the sink need not come back as
  // BodyTooLarge; the second test covers the client's own limit.
  if (over || (!reply && reply.error().kind == platform::HttpError::Kind::BodyTooLarge)) {
    return std::unexpected(DownloadError::OverLimit);
  }
  // The status is tested here as well, since an answer without a body may never have reached the
  // sink.
  if (!reply || reply->status < 200 || reply->status > 299) return std::unexpected(DownloadError::Failed);
  return bytes;
}

}  // namespace qv::updates
