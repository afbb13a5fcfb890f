#pragma once
// The checks between the search indexes that a catalogue announces and their use: the descriptors of a
// catalogue against the files of their editions, and one index document against its descriptor. Each
// answers its result or the fixed message of the first failing rule.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "reference_protocol/search/descriptor.hpp"
#include "reference_protocol/search/index.hpp"
#include "reference_protocol/verdict.hpp"

namespace qv::reference_protocol {

// The metadata key under which an edition announces its indexes.
inline constexpr std::string_view kSearchIndexesKey = "searchIndexes";

// Limits, all inclusive.
inline constexpr std::uint32_t kSearchIndexesMinProtocol = 4;
inline constexpr std::uint64_t kSearchIndexMaxBytes = 8'388'608;
inline constexpr std::size_t kDescriptorMaxPages = 2'000;
inline constexpr std::uint32_t kDescriptorMaxTotalPages = 2'000;
inline constexpr std::size_t kSearchIndexMaxBlocks = 100'000;
inline constexpr std::size_t kBlockTextMaxBytes = 2'000;
inline constexpr std::size_t kStructurePipelineMaxBytes = 80;
inline constexpr std::size_t kStructureMaxLines = 5'000;
inline constexpr std::size_t kStructureMaxBlocks = 5'000;
inline constexpr std::size_t kIndexMaxLines = 20'000;
inline constexpr std::size_t kIndexMaxLayoutBlocks = 20'000;
inline constexpr std::size_t kStructureMaxWarnings = 10;
inline constexpr std::size_t kWarningMaxBytes = 500;
inline constexpr std::size_t kLayoutKindMaxBytes = 40;

// What the descriptor checks read of one file of an edition.
struct IndexedFile {
  std::string_view id;
  std::string_view sha256;
  std::uint32_t pages = 0;
};

// The descriptors of one edition's "searchIndexes" entry (`entry`, the metadata value) appended to `out`
// when they all pass; `schema_version` is the catalogue protocol.
Check check_edition_search_descriptors(std::uint32_t schema_version, const nlohmann::json& entry,
                                       std::span<const IndexedFile> files, std::vector<SearchDescriptor>& out);

// Every descriptor of the catalogue in catalogue order (documents, their editions, each edition's
// descriptors in text order), or the message of the first failing one.
template <class Catalog>
Verdict<std::vector<SearchDescriptor>> validate_search_descriptors(const Catalog& catalog) {
  std::vector<SearchDescriptor> out;
  std::vector<IndexedFile> files;
  for (const auto& document : catalog.documents) {
    for (const auto& edition : document.editions) {
      auto it = edition.metadata.find(std::string(kSearchIndexesKey));
      if (it == edition.metadata.end()) continue;
      files.clear();
      for (const auto& f : edition.files) files.push_back(IndexedFile{f.id, f.sha256, f.pages});
      QV_CHECK(check_edition_search_descriptors(catalog.schema_version, it->second, files, out));
    }
  }
  return out;
}

// The descriptors of validate_search_descriptors whose file belongs to a document that no withdrawal names.
template <class Catalog>
Verdict<std::vector<SearchDescriptor>> active_search_descriptors(const Catalog& catalog) {
  std::unordered_set<std::string_view> withdrawn;
  for (const auto& w : catalog.withdrawals) withdrawn.insert(w.document_id);
  std::unordered_set<std::string_view> active_files;
  for (const auto& document : catalog.documents) {
    if (withdrawn.contains(document.id)) continue;
    for (const auto& edition : document.editions)
      for (const auto& f : edition.files) active_files.insert(f.id);
  }
  auto all = validate_search_descriptors(catalog);
  if (!all) return refuse(all.error());
  std::vector<SearchDescriptor> out;
  for (auto& d : *all)
    if (active_files.contains(d.file_id)) out.push_back(std::move(d));
  return out;
}

// The index read from the bytes of a downloaded or stored index document once it matches its descriptor
// (one that validate_search_descriptors accepted: its own values are not checked again) and its bounds.
Verdict<SearchIndex> validate_search_index(std::span<const std::uint8_t> bytes, const SearchDescriptor& descriptor);

}  // namespace qv::reference_protocol
