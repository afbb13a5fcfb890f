/*
 * Answers requests for the embedded web UI from a read-only table of brotli streams. A request
 * path is normalized to a table key, tried with the single-page fallbacks, and the entry found is
 * decompressed; the MIME type and, for HTML, the policy follow from the key that answered, not
 * from the address asked for. No decoded body is kept, so each request decodes its stream again.
 * Lookups use the same hash functions as the build-time packer, so a change to them needs the
 * table rebuilt.
 */
#include "startup/assets.hpp"

#include "domain/log.hpp"
#include "platform/libraries/brotli.hpp"
#include "startup/asset_pack.hpp"
#include "domain/encoding.hpp"

namespace qv::startup {

template <class Entry>
const Entry* PhfTable<Entry>::find(std::string_view path) const {
  // Both sizes are divisors below, so an empty table has to be answered first.
  if (entries.empty() || displacements.empty()) return nullptr;
  auto h = hash_path(key, path);
  const auto& d = displacements[h.g % displacements.size()];
  // A displacement pair {2, 3} with f1 = 5, f2 = 4 and 7 entries gives 3 + 5*2 + 4 = 17, slot 3.
  // An unknown path lands on some slot too, so the stored path must be compared before the entry
  // is returned.
  const Entry& e = entries[slot_of(h, d, static_cast<std::uint32_t>(entries.size()))];
  return e.path == path ? &e : nullptr;
}

// The body of `find` is visible only here, so a table of another entry type needs its own line, or
// its users fail to link.
template struct PhfTable<AssetEntry>;
template struct PhfTable<PageHashes>;

std::optional<std::string> decode(std::string_view stream) {
  const platform::BrotliDecoderLibrary* brotli = platform::brotli_decoder_library();
  if (!brotli) return std::nullopt;
  BrotliDecoderState* state = brotli->BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(stream.size());
  auto next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t avail_in = stream.size();
  std::uint8_t buffer[4096];
  BrotliDecoderResult r;
  // The whole input is given at once, so only a full output buffer asks for another round: 10,000
  // decoded bytes can take 4096, 4096 and 1808. A request for more input ends the loop and means a
  // truncated stream.
  do {
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    r = brotli->BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  brotli->BrotliDecoderDestroyInstance(state);
  // A stream cut short, or followed by stray bytes, counts as damaged.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::string_view content_type(std::string_view path) {
  auto slash = path.rfind('/');
  // The folders are cut off first, so that a dot in one is not taken for an extension:
  // "v1.2/readme" has none. "app.min.js" counts as "js"; matching is case-sensitive.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto ext = name.substr(dot + 1);
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"cur", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},
      {"pdf", "application/pdf"},
      {"gz", "application/gzip"},
      {"zip", "application/zip"},
      {"xml", "application/xml"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"icc", "application/vnd.iccprofile"},
  };
  for (const auto& t : kTypes) {
    if (t.ext == ext) return t.type;
  }
  return "application/octet-stream";
}

namespace {

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex digits after the sign; "%4" at the end or "%zz" stays as literal
    // text.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Adds sources at the end of one directive of a policy ("a x; b y" form).
std::string add_sources(const std::string& policy, std::string_view directive, const std::string& sources) {
  if (sources.empty()) return policy;
  std::string out;
  std::size_t pos = 0;
  bool done = false;
  while (pos <= policy.size()) {
    auto end = policy.find("; ", pos);
    if (end == std::string::npos) end = policy.size();
    std::string part = policy.substr(pos, end - pos);
    // The name must be the whole part or be followed by a space, otherwise "script-src" would also
    // match "script-src-elem". Only the first match is extended, as browsers ignore a repeated
    // directive.
    if (!done && (part == directive || part.starts_with(std::string(directive) + " "))) {
      part += sources;
      done = true;
    }
    if (!out.empty()) out += "; ";
    out += part;
    pos = end + 2;
  }
  // A fetch directive added here no longer falls back to default-src, so it allows the given
  // sources and nothing else.
  if (!done) out += (out.empty() ? "" : "; ") + std::string(directive) + sources;
  return out;
}

}  // namespace

std::string request_key(std::string_view request_path) {
  // Only the path of the address is looked up; a query or fragment never reaches the table.
  auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  // Decoding follows the cut, so an encoded "%3F" stays part of the name. "/a//./b%20c/?x=1" ends
  // up as "/a/b c".
  std::string path = percent_decode(request_path);
  std::string_view rest = path;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return "/index.html";
  std::string key;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    key += '/';
    key += part;
  }
  return key.empty() ? "/index.html" : key;
}

std::optional<std::string> AssetServer::get(std::string_view path) const {
  const AssetEntry* e = description_->assets.find(path);
  if (!e) return std::nullopt;
  return decode(e->data);
}

std::optional<std::string_view> AssetServer::stored(std::string_view path) const {
  const AssetEntry* e = description_->assets.find(path);
  if (!e) return std::nullopt;
  return e->data;
}

std::vector<CspHash> AssetServer::hashes(std::string_view page_path) const {
  std::vector<CspHash> out;
  if (const PageHashes* p = description_->pages.find(page_path)) out.assign(p->hashes.begin(), p->hashes.end());
  out.insert(out.end(), description_->script_hashes.begin(), description_->script_hashes.end());
  return out;
}

std::optional<std::string> AssetServer::resolve(std::string_view request_path) const {
  std::string key = request_key(request_path);
  const auto& table = description_->assets;
  // "/docs" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html". The exact path
  // goes first so that a real entry wins over a fallback; a missing script is therefore answered
  // by the entry page.
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (table.find(candidate)) {
      if (candidate != key) log::get("quentrovia_studio_lib::assets")->debug("asset {} answered by {}", key, candidate);
      return candidate;
    }
  }
  return std::nullopt;
}

std::string AssetServer::page_csp(std::string_view page_path) const {
  std::string scripts, styles;
  for (const auto& h : hashes(page_path)) {
    (h.kind == HashKind::Script ? scripts : styles) += " " + std::string(h.value);
  }
  return add_sources(add_sources(base_csp_, "script-src", scripts), "style-src", styles);
}

std::optional<Served> AssetServer::serve(std::string_view request_path) const {
  auto key = resolve(request_path);
  if (!key) return std::nullopt;
  // A resolved key can still fail here, when its stream is damaged or the decoder library is
  // unavailable; the request then gets no answer, not a fallback page.
  auto body = get(*key);
  if (!body) return std::nullopt;
  Served s;
  s.key = *key;
  s.body = std::move(*body);
  s.content_type = std::string(content_type(*key));
  if (key->ends_with(".html")) s.csp = page_csp(*key);
  return s;
}

}  // namespace qv::startup
