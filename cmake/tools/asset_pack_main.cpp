// Build-time packer: turns the built web UI (web/dist) into the embedded asset table.
//   asset_pack <dist dir> <out.cpp> <out.bin>
// Every file is brotli-compressed into out.bin; out.cpp holds the perfect-hash tables, the script
// hashes and an .incbin of out.bin. Outputs are rewritten only when their content changes, so an
// unchanged UI does not recompile anything.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "startup/asset_pack.hpp"

namespace fs = std::filesystem;
using qv::startup::build_layout;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_if_changed(const fs::path& p, const std::string& content) {
  if (fs::exists(p) && read_file(p) == content) return true;
  auto tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return false;
  }
  fs::rename(tmp, p);
  return true;
}

std::string literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct File {
  std::string path;  // "/assets/…"
  std::string data;
  std::string packed;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: asset_pack <dist dir> <out.cpp> <out.bin>\n";
    return 2;
  }
  const fs::path dist = argv[1], out_cpp = argv[2], out_bin = argv[3];
  std::vector<File> files;
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) {
    std::cerr << "asset_pack: " << dist << " is not a directory (build the web UI first)\n";
    return 1;
  }
  for (auto it = fs::recursive_directory_iterator(dist); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    auto rel = fs::relative(it->path(), dist).generic_string();
    files.push_back({"/" + rel, read_file(it->path()), {}});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::jthread> workers;
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (unsigned w = 0; w < count; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < files.size();) {
        files[i].packed = qv::startup::brotli_compress(files[i].data);
        if (files[i].packed.empty()) failed = true;
      }
    });
  }
  workers.clear();
  if (failed) {
    std::cerr << "asset_pack: brotli compression failed\n";
    return 1;
  }

  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.path);
  auto layout = build_layout(paths);
  if (!layout) {
    std::cerr << "asset_pack: no perfect-hash layout found\n";
    return 1;
  }

  std::string blob;
  std::vector<std::pair<std::size_t, std::size_t>> spans(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    spans[i] = {blob.size(), files[i].packed.size()};
    blob += files[i].packed;
  }

  std::vector<std::string> script_hashes;
  std::vector<std::string> pages;
  std::vector<qv::startup::InlineHashes> page_hashes;
  for (const auto& f : files) {
    if (f.path.ends_with(".js") || f.path.ends_with(".mjs")) script_hashes.push_back(qv::startup::csp_sha256(f.data));
    if (f.path.ends_with(".html")) {
      pages.push_back(f.path);
      page_hashes.push_back(qv::startup::inline_hashes(f.data));
    }
  }
  std::sort(script_hashes.begin(), script_hashes.end());
  auto page_layout = build_layout(pages);

  std::string incbin_path = fs::absolute(out_bin).string();
  std::ostringstream head;
  head << "// Generated at build time from the web UI's build output. Do not edit.\n"
       << "#include <array>\n#include <cstdint>\n\n#include \"startup/assets.hpp\"\n\n"
       << "__asm__(\".pushsection .rodata.qv_assets,\\\"a\\\",@progbits\\n\"\n"
       << "        \".balign 16\\n\"\n        \".globl qv_asset_blob\\n\"\n        \".hidden qv_asset_blob\\n\"\n"
       << "        \"qv_asset_blob:\\n\"\n"
       << "        \".incbin \\\"" << incbin_path << "\\\"\\n\"\n"
       << "        \".byte 0\\n\"\n        \".popsection\\n\");\n\n"
       << "extern \"C\" const char qv_asset_blob[];\n\nnamespace qv::startup {\nnamespace {\n\n"
       << "struct Packed {\n  std::string_view path;\n  std::size_t offset;\n  std::size_t size;\n};\n\n";
  std::ostringstream& c = head;
  // The digest makes this source change whenever the embedded bytes do.
  c << "// Blob size " << blob.size() << " bytes, " << files.size() << " files, digest "
    << qv::startup::csp_sha256(blob) << ".\n";
  c << "constexpr std::array<Packed, " << files.size() << "> kPacked{{\n";
  for (std::size_t s = 0; s < layout->order.size(); ++s) {
    auto i = layout->order[s];
    c << "    {" << literal(files[i].path) << ", " << spans[i].first << ", " << spans[i].second << "},\n";
  }
  c << "}};\n\nconstexpr std::array<std::array<std::uint32_t, 2>, " << layout->displacements.size() << "> kDisp{{\n";
  for (const auto& d : layout->displacements) c << "    {" << d[0] << "u, " << d[1] << "u},\n";
  c << "}};\n\nconstexpr std::array<CspHash, " << script_hashes.size() << "> kScriptHashes{{\n";
  for (const auto& h : script_hashes) c << "    {HashKind::Script, " << literal(h) << "},\n";
  c << "}};\n\n";
  // Page-hash table: one array of hashes per page, then the pages in slot order.
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto& ih = page_hashes[p];
    c << "constexpr std::array<CspHash, " << ih.scripts.size() + ih.styles.size() << "> kPage" << p << "{{\n";
    for (const auto& h : ih.scripts) c << "    {HashKind::Script, " << literal(h) << "},\n";
    for (const auto& h : ih.styles) c << "    {HashKind::Style, " << literal(h) << "},\n";
    c << "}};\n";
  }
  c << "\nconstexpr std::array<PageHashes, " << pages.size() << "> kPages{{\n";
  if (page_layout) {
    for (auto p : page_layout->order) c << "    {" << literal(pages[p]) << ", kPage" << p << "},\n";
  }
  c << "}};\n\nconstexpr std::array<std::array<std::uint32_t, 2>, "
    << (page_layout ? page_layout->displacements.size() : 0) << "> kPageDisp{{\n";
  if (page_layout) {
    for (const auto& d : page_layout->displacements) c << "    {" << d[0] << "u, " << d[1] << "u},\n";
  }
  c << "}};\n\n}  // namespace\n\n"
    << "const AssetDescription& embedded() {\n"
    << "  static const std::array<AssetEntry, kPacked.size()> entries = [] {\n"
    << "    std::array<AssetEntry, kPacked.size()> out{};\n"
    << "    for (std::size_t i = 0; i < kPacked.size(); ++i)\n"
    << "      out[i] = {kPacked[i].path, std::string_view(qv_asset_blob + kPacked[i].offset, kPacked[i].size)};\n"
    << "    return out;\n  }();\n"
    << "  static const AssetDescription description{\n"
    << "      {" << layout->key << "ULL, kDisp, entries},\n"
    << "      kScriptHashes,\n"
    << "      {" << (page_layout ? page_layout->key : 0) << "ULL, kPageDisp, kPages},\n"
    << "  };\n  return description;\n}\n\n}  // namespace qv::startup\n";

  // The blob first: the source embeds it, so it must be in place when the source changes.
  if (!write_if_changed(out_bin, blob) || !write_if_changed(out_cpp, c.str())) {
    std::cerr << "asset_pack: cannot write outputs\n";
    return 1;
  }
  return 0;
}
