/*
 * Checks the asset path from files to HTTP answers: Brotli packing, the hashed lookup table,
 * request resolution, content types and the Content-Security-Policy sent with pages. Most serving
 * tests build an OwnedTable from a few in-memory files and hand its description to an AssetServer,
 * so each OwnedTable is declared before its server and outlives it. The table tests call
 * build_layout and PhfTable directly, with no server. The last test runs the server over the table
 * returned by embedded() and checks the same ordering and hash rules there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>

#include "startup/asset_pack.hpp"
#include "startup/assets.hpp"
#include "startup/config.hpp"

namespace qv::startup {
namespace unit_startup_assets {

namespace {

// A table built the way the build packs web/dist, from files in memory.
struct OwnedTable {
  // Index i means the same file in paths and packed. The entries are in slot order instead, so
  // their indexes do not match these two.
  std::vector<std::string> paths;
  std::vector<std::string> packed;
  std::vector<AssetEntry> entries;
  std::vector<std::array<std::uint32_t, 2>> disp;
  // A deque keeps references to its existing elements valid while it grows at the end; a vector
  // would reallocate and move the strings.
  std::deque<std::string> hash_texts;  // stable storage for the views below
  std::vector<CspHash> script_hashes;
  std::deque<std::vector<CspHash>> page_lists;
  std::vector<std::string> page_paths;
  std::vector<PageHashes> pages;
  std::vector<std::array<std::uint32_t, 2>> page_disp;
  AssetDescription description;

  // The map gives unique paths in sorted order, which matters because build_layout refuses
  // duplicates.
  explicit OwnedTable(const std::map<std::string, std::string>& files) {
    std::vector<std::string> scripts;
    for (const auto& [path, data] : files) {
      paths.push_back(path);
      packed.push_back(brotli_compress(data));
      // The hash covers the original text, not the packed bytes, because a browser hashes the
      // script it receives after decoding.
      if (path.ends_with(".js") || path.ends_with(".mjs")) scripts.push_back(csp_sha256(data));
    }
    // Sorting comes before the move into hash_texts, so script_hashes ends up in ascending order
    // whatever the file names are.
    std::sort(scripts.begin(), scripts.end());
    for (auto& h : scripts) script_hashes.push_back({HashKind::Script, hash_texts.emplace_back(std::move(h))});
    // Pages get a second table holding only their inline hashes. page_paths and page_lists grow
    // together, so one index names the same page in both; a page without inline code still gets an
    // empty list.
    for (const auto& [path, data] : files) {
      if (!path.ends_with(".html")) continue;
      auto ih = inline_hashes(data);
      auto& list = page_lists.emplace_back();
      for (auto& h : ih.scripts) list.push_back({HashKind::Script, hash_texts.emplace_back(std::move(h))});
      for (auto& h : ih.styles) list.push_back({HashKind::Style, hash_texts.emplace_back(std::move(h))});
      page_paths.push_back(path);
    }
    auto layout = build_layout(paths);
    auto page_layout = build_layout(page_paths);
    EXPECT_TRUE(layout && page_layout);
    // The layout's order lists, slot by slot, the index of the path that belongs there. Entries
    // pushed in any other sequence would not be where the lookup expects them.
    for (auto i : layout->order) entries.push_back({paths[i], packed[i]});
    // The layout is local to this constructor, so its displacements are kept in a member that
    // lives as long as the description.
    disp = layout->displacements;
    for (auto i : page_layout->order) pages.push_back({page_paths[i], page_lists[i]});
    page_disp = page_layout->displacements;
    description.assets = {layout->key, disp, entries};
    description.script_hashes = script_hashes;
    description.pages = {page_layout->key, page_disp, pages};
  }
};

// The fixed seed gives the same 500 names on every run. With /index.html there are 501 paths, and
// one displacement per five paths, rounded up, gives (501 + 4) / 5 = 101.
TEST(AssetTable, EveryPathIsFoundInItsSlotAndNothingElse) {
  std::vector<std::string> paths;
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) paths.push_back("/assets/chunk-" + std::to_string(rng()) + ".js");
  paths.push_back("/index.html");
  auto layout = build_layout(paths);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->displacements.size(), (paths.size() + 4) / 5);
  std::vector<AssetEntry> entries;
  for (auto i : layout->order) entries.push_back({paths[i], "x"});
  PhfTable<AssetEntry> table{layout->key, layout->displacements, entries};
  for (const auto& p : paths) {
    const auto* e = table.find(p);
    ASSERT_NE(e, nullptr) << p;
    EXPECT_EQ(e->path, p);
  }
  // An absent path can still hash to an occupied slot, so these near misses check that a hit also
  // requires the exact text, including case and length.
  for (std::string_view absent : {"/index.htm", "/INDEX.HTML", "/Index.html", "", "/", "/assets/"}) {
    EXPECT_EQ(table.find(absent), nullptr) << absent;
  }
}

TEST(AssetTable, DuplicatePathsHaveNoLayoutAndAnEmptyTableFindsNothing) {
  // Two equal paths hash alike under any key or displacement, so no layout can give them separate
  // slots.
  EXPECT_FALSE(build_layout({"/a", "/b", "/a"}));
  auto empty = build_layout({});
  ASSERT_TRUE(empty);
  // With no entries there is no slot to index, so the lookup must answer null from empty arrays.
  PhfTable<AssetEntry> table{empty->key, {}, {}};
  EXPECT_EQ(table.find("/index.html"), nullptr);
}

TEST(AssetDecode, RoundTripAndDamagedStreams) {
  std::string big(300'000, '\0');
  // The bytes repeat every 251 positions and include zeros: i = 0, 1, 2 give 0, 138, 25. The
  // string is thus binary data far longer than one period.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  for (const std::string& data : {std::string(), std::string("<!doctype html>"), big}) {
    auto packed = brotli_compress(data);
    // Even empty input packs to a non-empty stream, so an empty packed string never stands for an
    // empty file.
    ASSERT_FALSE(packed.empty());
    auto decoded = decode(packed);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, data);
  }
  auto packed = brotli_compress(big);
  // A stream cut in half, one with extra bytes after its end and plain text must each give no
  // result, rather than partial output.
  EXPECT_FALSE(decode(std::string_view(packed).substr(0, packed.size() / 2)));
  EXPECT_FALSE(decode(packed + "trailing"));
  EXPECT_FALSE(decode("not brotli at all"));
}

TEST(AssetServing, RequestPathsResolveWithSinglePageFallbacks) {
  OwnedTable t({{"/index.html", "<html>entry</html>"},
                {"/about.html", "<html>about</html>"},
                {"/docs/index.html", "<html>docs</html>"},
                {"/assets/app-1234abcd.js", "console.log(1)"},
                {"/a b.js", "x"}});
  AssetServer server(t.description, startup::content_security_policy());
  struct Case {
    std::string_view request, key;
  };
  // Slashes are collapsed, the query and fragment dropped and percent escapes decoded before
  // matching. /docs has no /docs.html here, so it reaches /docs/index.html; a path that matches
  // nothing falls back to /index.html.
  for (const auto& c : std::initializer_list<Case>{
           {"", "/index.html"},
           {"/", "/index.html"},
           {"/index.html", "/index.html"},
           {"/about", "/about.html"},
           {"/about/", "/about.html"},
           {"/docs", "/docs/index.html"},
           {"/assets/app-1234abcd.js", "/assets/app-1234abcd.js"},
           {"//assets//app-1234abcd.js", "/assets/app-1234abcd.js"},
           {"/assets/app-1234abcd.js?v=2#x", "/assets/app-1234abcd.js"},
           {"/a%20b.js", "/a b.js"},
           {"/assets/app-00000000.js", "/index.html"},  // a stale hashed name
           {"/ASSETS/app-1234abcd.js", "/index.html"},  // the comparison is exact
           {"/../../etc/passwd", "/index.html"},        // only table paths are ever answered
           {"/assets/", "/index.html"},
       }) {
    auto key = server.resolve(c.request);
    ASSERT_TRUE(key) << c.request;
    EXPECT_EQ(*key, c.key) << c.request;
  }
  // Without /index.html the fallback has no target, so both resolve and serve come back empty.
  OwnedTable no_entry(std::map<std::string, std::string>{{"/assets/app.js", "1"}});
  AssetServer bare(no_entry.description, "default-src 'self'");
  EXPECT_FALSE(bare.resolve("/anything"));
  EXPECT_FALSE(bare.serve("/"));
}

TEST(AssetServing, PagesGetThePolicyWithTheScriptHashesAndOtherFilesServeAsTheyDecode) {
  // The explicit length is needed because the fourth byte is zero: 4 header bytes plus 12 letters
  // make 16, while a plain C string would stop after 3.
  const std::string gz("\x1f\x8b\x08\x00rest-of-gzip", 16);
  OwnedTable t({{"/index.html", "<html><body><div id=root></div></body></html>"},
                {"/inline.html", "<script>boot()</script><script src=/a.js></script><style>p{}</style>"},
                {"/assets/index-aaaa1111.js", "export const a = 1;"},
                {"/assets/worker.mjs", "self.onmessage = null;"},
                {"/assets/index-bbbb2222.css", "body{}"},
                {"/pdfjs/ocr/fra.traineddata.gz", gz}});
  AssetServer server(t.description, startup::content_security_policy());

  auto page = server.serve("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  const std::string js_hash = csp_sha256("export const a = 1;");
  const std::string mjs_hash = csp_sha256("self.onmessage = null;");
  // Which hash sorts first is not known beforehand. std::minmax returns references, so both hashes
  // are named variables that outlive the binding.
  const auto [first, second] = std::minmax(js_hash, mjs_hash);
  // Matching through to "; style-src" proves that exactly these two hashes follow, so the inline
  // script of the other page does not leak into this policy.
  EXPECT_NE(page->csp.find("script-src 'self' 'wasm-unsafe-eval' " + first + " " + second + "; style-src"),
            std::string::npos)
      << page->csp;
  EXPECT_EQ(page->csp.find("nonce"), std::string::npos);

  auto inline_page = server.serve("/inline.html");
  ASSERT_TRUE(inline_page);
  // The page's own inline hash comes before the shared sorted script hashes.
  EXPECT_NE(inline_page->csp.find("'wasm-unsafe-eval' " + csp_sha256("boot()") + " " + first), std::string::npos)
      << inline_page->csp;
  EXPECT_NE(inline_page->csp.find("style-src 'self' 'unsafe-inline' " + csp_sha256("p{}")), std::string::npos);

  auto script = server.serve("/assets/index-aaaa1111.js");
  ASSERT_TRUE(script);
  EXPECT_TRUE(script->csp.empty());
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(script->body, "export const a = 1;");

  // Only the Brotli layer added by packing is removed, which is why the type is gzip and not that
  // of the inner file.
  auto model = server.serve("/pdfjs/ocr/fra.traineddata.gz");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->content_type, "application/gzip");
  EXPECT_EQ(model->body, gz);  // the gzip bytes themselves, not unzipped
}

TEST(AssetServing, ContentTypesByExtension) {
  struct Case {
    std::string_view path, type;
  };
  // The last two cases have no extension; in /dir.v2/noext the dot belongs to a directory and must
  // not count.
  for (const auto& c : std::initializer_list<Case>{{"/index.html", "text/html; charset=utf-8"},
                                                   {"/a.css", "text/css; charset=utf-8"},
                                                   {"/z.wasm", "application/wasm"},
                                                   {"/i.svg", "image/svg+xml"},
                                                   {"/f.woff2", "font/woff2"},
                                                   {"/audio/scan-bip.wav", "audio/wav"},
                                                   {"/t.xlsx",
                                                    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                                                   {"/animations/startup.json", "application/json"},
                                                   {"/pdfjs/cmaps/LICENSE", "application/octet-stream"},
                                                   {"/dir.v2/noext", "application/octet-stream"}}) {
    EXPECT_EQ(content_type(c.path), c.type) << c.path;
  }
}

TEST(EmbeddedAssets, TheBuiltUiIsInTheTableWithOneHashPerScript) {
  const auto& d = embedded();
  AssetServer server(d, startup::content_security_policy());
  auto entry = server.serve("/");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(entry->body.find("lang=\"fr\""), std::string::npos);
  std::size_t scripts = 0;
  for (const auto& e : server.entries()) {
    EXPECT_TRUE(e.path.starts_with("/"));
    EXPECT_TRUE(decode(e.data)) << e.path;
    if (e.path.ends_with(".js") || e.path.ends_with(".mjs")) ++scripts;
  }
  // Hashes are counted per script file, so two scripts with identical text would still need two
  // entries; the sort check below accepts equal neighbours.
  EXPECT_EQ(d.script_hashes.size(), scripts);
  EXPECT_TRUE(std::is_sorted(d.script_hashes.begin(), d.script_hashes.end(),
                             [](const CspHash& a, const CspHash& b) { return a.value < b.value; }));
  // A SHA-256 digest is 32 bytes, or 44 base64 characters; the prefix sha256- adds 7 and the two
  // quotes 2, giving 53.
  for (const auto& h : d.script_hashes) EXPECT_EQ(h.value.size(), 53u);
  // The entry page has no inline script or style: its page hashes are empty.
  ASSERT_NE(d.pages.find("/index.html"), nullptr);
  EXPECT_TRUE(d.pages.find("/index.html")->hashes.empty());
}

}  // namespace
}  // namespace unit_startup_assets
}  // namespace qv::startup
