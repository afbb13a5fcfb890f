/*
 * Computes three things for a set of packed files: a collision-free slot for each path, the Brotli
 * form of a file's bytes, and the CSP hashes of a page's inline scripts and styles. The layout
 * search works on whole buckets of paths and starts over with the next key when one bucket cannot
 * be placed. The inline scan lowers the page once, finds tags in that copy and hashes the matching
 * bytes of the original. The functions keep no state between calls, so equal inputs give equal
 * results.
 */
#include "startup/asset_pack.hpp"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <set>

#include <brotli/encode.h>
#include <sodium.h>

namespace qv::startup {

std::optional<PhfLayout> build_layout(const std::vector<std::string>& paths) {
  // Equal paths hash alike under every key, so no attempt could separate them.
  if (std::set<std::string>(paths.begin(), paths.end()).size() != paths.size()) return std::nullopt;
  const auto n = static_cast<std::uint32_t>(paths.size());
  PhfLayout layout;
  if (n == 0) return layout;
  // About five paths to a bucket, rounded up: 11 paths give (11 + 4) / 5 = 3 buckets.
  const std::uint32_t pairs = std::max<std::uint32_t>(1, (n + 4) / 5);
  // The key sequence is fixed so that the same inputs give the same table (reproducible builds).
  std::uint64_t key = 0x51756e74726f7669ULL;
  for (int attempt = 0; attempt < 64; ++attempt, key = key * 6364136223846793005ULL + 1442695040888963407ULL) {
    std::vector<PathHash> hashes;
    hashes.reserve(n);
    for (const auto& p : paths) hashes.push_back(hash_path(key, p));
    std::vector<std::vector<std::size_t>> buckets(pairs);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % pairs].push_back(i);
    std::vector<std::uint32_t> bucket_order(pairs);
    std::iota(bucket_order.begin(), bucket_order.end(), 0);
    // The fullest buckets go first, while most slots are free; the stable sort keeps ties in index
    // order, so the table stays reproducible.
    std::stable_sort(bucket_order.begin(), bucket_order.end(),
                     [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<std::array<std::uint32_t, 2>> disp(pairs, {0, 0});
    std::vector<std::ptrdiff_t> slots(n, -1);
    bool ok = true;
    std::vector<std::uint32_t> tried;
    for (auto b : bucket_order) {
      const auto& members = buckets[b];
      if (members.empty()) continue;
      bool placed = false;
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          tried.clear();
          bool fits = true;
          for (auto i : members) {
            auto s = slot_of(hashes[i], {d1, d2}, n);
            // A slot may be held by an earlier bucket or by another member of this one. Slots are
            // written only once the whole bucket fits, so a failed pair leaves nothing to undo.
            if (slots[s] != -1 || std::find(tried.begin(), tried.end(), s) != tried.end()) {
              fits = false;
              break;
            }
            tried.push_back(s);
          }
          if (!fits) continue;
          for (std::size_t k = 0; k < members.size(); ++k) slots[tried[k]] = static_cast<std::ptrdiff_t>(members[k]);
          disp[b] = {d1, d2};
          placed = true;
        }
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    layout.key = key;
    layout.displacements = std::move(disp);
    layout.order.resize(n);
    // The n paths now hold n distinct slots, so no -1 remains. With slots {2, 0, 1}, slot 0
    // belongs to paths[2].
    for (std::uint32_t s = 0; s < n; ++s) layout.order[s] = static_cast<std::size_t>(slots[s]);
    return layout;
  }
  return std::nullopt;
}

std::string brotli_compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  // Holds the capacity going in and the written length coming out.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    // Empty means failure: even empty input compresses to at least one byte.
    return {};
  }
  out.resize(size);
  return out;
}

std::string csp_sha256(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  // The single quotes are part of the CSP source expression.
  return "'sha256-" + std::string(b64) + "'";
}

namespace {

// Works byte by byte, so the length is unchanged and offsets found in the copy hold in the
// original.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The contents of every <tag …>…</tag> whose opening tag has no src attribute.
void collect(std::string_view html, const std::string& lowered, std::string_view tag, std::vector<std::string>& out) {
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag);
  std::size_t pos = 0;
  while ((pos = lowered.find(open, pos)) != std::string::npos) {
    auto after = pos + open.size();
    // A longer tag name, such as "<styles", is not a match for "style".
    if (after < lowered.size() && std::isalnum(static_cast<unsigned char>(lowered[after]))) {
      pos = after;
      continue;
    }
    auto gt = lowered.find('>', after);
    if (gt == std::string::npos) return;
    auto attrs = std::string_view(lowered).substr(after, gt - after);
    auto end = lowered.find(close, gt + 1);
    if (end == std::string::npos) return;
    // The leading whitespace keeps "data-src=" from counting as src.
    bool external = attrs.find(" src=") != std::string_view::npos || attrs.find("\tsrc=") != std::string_view::npos ||
                    attrs.find("\nsrc=") != std::string_view::npos;
    // Cut from the original text, since lowered letters would change the digest.
    auto body = html.substr(gt + 1, end - gt - 1);
    if (!external && !body.empty()) out.push_back(csp_sha256(body));
    pos = end + close.size();
  }
}

}  // namespace

InlineHashes inline_hashes(std::string_view html) {
  InlineHashes h;
  auto lowered = lower(html);
  collect(html, lowered, "script", h.scripts);
  collect(html, lowered, "style", h.styles);
  return h;
}

}  // namespace qv::startup
