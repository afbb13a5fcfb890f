/*
 * Checks that a package was signed by the holder of a given key, and looks for a version in the
 * signed comment. The two parsers reduce key and signature texts to fixed-size arrays and return
 * nothing for malformed input. verify_minisign then checks the package digest and the trusted
 * comment against the same key. The two trusted_comment functions only search text, so their
 * answers count only once verify_minisign has accepted that signature.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "domain/encoding.hpp"

namespace qv::updates {
namespace {

// The lines of a text, "\r\n" or "\n", without their ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, whose owner must outlive them. A final line end adds no empty
  // line ("a\n" gives one line), but empty lines in between are kept, since the parsers pick lines
  // by position.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The text itself when it is a minisign file, else its base64 decoding when that is one.
std::optional<std::string> file_text(std::string_view value) {
  // Trimmed first, because a configured value may carry a line end that would spoil the prefix
  // test or the decoding.
  value = trim(value);
  if (value.starts_with("untrusted comment:")) return std::string(value);
  if (auto decoded = base64_decode(value)) {
    std::string text(decoded->begin(), decoded->end());
    if (trim(text).starts_with("untrusted comment:")) return text;
  }
  return std::nullopt;
}

bool sodium_ready() {
  // sodium_init returns 1 when the library was already initialised, so only a negative value is a
  // failure. The static runs it once, even with several threads, and remembers a failure too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<MinisignKey> parse_minisign_key(std::string_view value) {
  std::string_view key_line = trim(value);
  // Declared outside the `if` because key_line may become a view into it and is decoded further
  // down. Without a key file, key_line stays the trimmed value, taken as the bare key line.
  std::optional<std::string> text = file_text(value);
  if (text) {
    const auto lines = lines_of(*text);
    if (lines.size() < 2) return std::nullopt;
    key_line = trim(lines[1]);
  }
  const auto raw = base64_decode(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The size is tested
  // before the first bytes are read.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  MinisignKey key;
  std::copy_n(raw->begin() + 2, 8, key.id.begin());
  std::copy_n(raw->begin() + 10, 32, key.public_key.begin());
  return key;
}

std::optional<MinisignSignature> parse_minisign_signature(std::string_view value) {
  const auto text = file_text(value);
  if (!text) return std::nullopt;
  const auto lines = lines_of(*text);
  if (lines.size() < 4 || !lines[2].starts_with("trusted comment: ")) return std::nullopt;
  const auto signature = base64_decode(trim(lines[1]));
  const auto global = base64_decode(trim(lines[3]));
  // "ED": the prehashed form; the legacy "Ed" signs the whole file and is not accepted for packages.
  if (!signature || signature->size() != 74 || (*signature)[0] != 'E' || (*signature)[1] != 'D') return std::nullopt;
  if (!global || global->size() != 64) return std::nullopt;
  MinisignSignature out;
  std::copy_n(signature->begin() + 2, 8, out.key_id.begin());
  std::copy_n(signature->begin() + 10, 64, out.signature.begin());
  // 17 is the length of "trusted comment: ", tested above. The rest is kept untrimmed, because the
  // global signature covers its exact bytes.
  out.trusted_comment = std::string(lines[2].substr(17));
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

bool verify_minisign(const MinisignKey& key, const MinisignSignature& signature, std::span<const std::uint8_t> data) {
  // The id only tells which key was meant and proves nothing; a mismatch just ends the check
  // early.
  if (!sodium_ready() || key.id != signature.key_id) return false;
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_state state;
  if (crypto_generichash_init(&state, nullptr, 0, digest.size()) != 0) return false;
  // In pieces: a package is up to 512 MiB.
  constexpr std::size_t kPiece = 1 << 20;
  // A package of 2.5 MiB goes in as pieces of 1, 1 and 0.5 MiB, with the same digest as in one go.
  for (std::size_t at = 0; at < data.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, data.size() - at);
    if (crypto_generichash_update(&state, data.data() + at, n) != 0) return false;
  }
  if (crypto_generichash_final(&state, digest.data(), digest.size()) != 0) return false;
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.public_key.data()) != 0) {
    return false;
  }
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this package: one taken from another signature fails here.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  return crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                     key.public_key.data()) == 0;
}

bool trusted_comment_names_version(std::string_view comment, std::string_view version) {
  // An empty version would be found at position 0 of every comment.
  if (version.empty()) return false;
  const auto part_of_version = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == '+';
  };
  // Searching on after a rejected match matters: in "11.0.4 1.0.4" the match at 1 follows a digit
  // and fails, the one at 7 succeeds.
  for (std::size_t at = comment.find(version); at != std::string_view::npos; at = comment.find(version, at + 1)) {
    const bool starts = at == 0 || !part_of_version(comment[at - 1]) ||
                        // "pkg-1.0.4.zip", "v1.0.4": a letter or hyphen before a digit still ends a word.
                        (comment[at - 1] == '-' || comment[at - 1] == 'v');
    const std::size_t end = at + version.size();
    // "1.0.4-beta" does not name 1.0.4, because a hyphen after the match continues the version.
    bool ends = end == comment.size() || !part_of_version(comment[end]);
    // "1.0.4.zip": a dot followed by a letter is an extension, not more version.
    if (!ends && comment[end] == '.' && end + 1 < comment.size() &&
        !(comment[end + 1] >= '0' && comment[end + 1] <= '9')) {
      ends = true;
    }
    if (starts && ends) return true;
  }
  return false;
}

bool trusted_comment_states_a_version(std::string_view comment) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t at = 0; at < comment.size(); ++at) {
    if (!digit(comment[at]) || (at > 0 && (digit(comment[at - 1]) || comment[at - 1] == '.'))) continue;
    // Three runs of digits joined by dots, not a fourth: "1.0.4" is a version, "10.1.2.3" an address.
    std::size_t end = at;
    int runs = 0;
    while (true) {
      const std::size_t start = end;
      while (end < comment.size() && digit(comment[end])) ++end;
      if (end == start) break;
      ++runs;
      // A dot is consumed only when a digit follows, so "1.0.4.zip" stops after three runs and
      // counts as a version.
      if (end < comment.size() && comment[end] == '.' && end + 1 < comment.size() && digit(comment[end + 1])) {
        ++end;
        continue;
      }
      break;
    }
    if (runs == 3) return true;
  }
  return false;
}

}  // namespace qv::updates
