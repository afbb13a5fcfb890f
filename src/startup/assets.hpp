#pragma once
// The web UI compiled into the program: a perfect-hash table of brotli streams keyed by URL path,
// the script hashes added to the content-security policy, and the resolution of a request path
// (single-page fallbacks) shared by the window's URI scheme and the `serve` front.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::startup {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  std::string_view data;  // one brotli stream
};

enum class HashKind : std::uint8_t { Script, Style };

struct CspHash {
  HashKind kind;
  std::string_view value;  // "'sha256-…'"
};

struct PageHashes {
  std::string_view path;
  std::span<const CspHash> hashes;
};

template <class Entry>
struct PhfTable {
  std::uint64_t key = 0;
  std::span<const std::array<std::uint32_t, 2>> displacements;
  std::span<const Entry> entries;  // in slot order

  // Constant time: one hash, one comparison of paths.
  const Entry* find(std::string_view path) const;
};

// What the build hands to the configuration: the asset table, the script hashes (sorted) and the
// page-hash table.
struct AssetDescription {
  PhfTable<AssetEntry> assets;
  std::span<const CspHash> script_hashes;
  PhfTable<PageHashes> pages;
};

// The table generated from web/dist at build time.
const AssetDescription& embedded();

// Decodes a brotli stream in full; nothing when it does not decode.
std::optional<std::string> decode(std::string_view stream);

// The MIME type served for a path, by its extension.
std::string_view content_type(std::string_view path);

// One answered request of the web view or the browser.
struct Served {
  std::string key;           // the table path that answered
  std::string body;          // decoded bytes
  std::string content_type;  // with charset for text
  std::string csp;           // set for ".html" pages only
};

class AssetServer {
 public:
  // `base_csp` is the configured policy; the hashes are added per page.
  AssetServer(const AssetDescription& description, std::string base_csp)
      : description_(&description), base_csp_(std::move(base_csp)) {}

  // The decoded bytes of the entry whose path is exactly `path`.
  std::optional<std::string> get(std::string_view path) const;
  // The entry's brotli stream as stored, for a client that decodes it itself.
  std::optional<std::string_view> stored(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return description_->assets.entries; }
  // The page's own hashes followed by the script hashes of every script file.
  std::vector<CspHash> hashes(std::string_view page_path) const;

  // The table key of a request path, after the single-page fallbacks; nothing when even the entry
  // page is missing.
  std::optional<std::string> resolve(std::string_view request_path) const;
  // Resolves, decodes and builds the headers of one request.
  std::optional<Served> serve(std::string_view request_path) const;

  // The policy of an HTML page: the configured one with its hashes added.
  std::string page_csp(std::string_view page_path) const;

 private:
  const AssetDescription* description_;
  std::string base_csp_;
};

// Removes one trailing "/", percent-decodes, removes one leading "/", joins the components.
std::string request_key(std::string_view request_path);

}  // namespace qv::startup
