#pragma once
// The search descriptor: how the signed catalogue announces one search index of an edition's PDF file
// (under "searchIndexes" in the edition metadata, a JSON string holding an array of descriptors). The
// readers check types and shape only; the values are checked by validate_search_descriptors.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"

namespace qv::reference_protocol {

struct SearchDescriptor {
  std::string file_id;     // a file of the same edition
  std::string source_sha;  // SHA-256 of that PDF
  std::string sha256;      // SHA-256 of the index document: its name on the server and in the store
  std::uint64_t size = 0;  // byte length of the index document
  std::string pipeline;    // "search-1" or "search-2"
  std::vector<std::uint32_t> pages;  // the pages covered (a list, not a count)
  std::uint32_t total_pages = 0;
  bool operator==(const SearchDescriptor&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("SearchDescriptor", field("fileId", &SearchDescriptor::file_id),
                  field("sourceSha", &SearchDescriptor::source_sha), field("sha256", &SearchDescriptor::sha256),
                  field("size", &SearchDescriptor::size), field("pipeline", &SearchDescriptor::pipeline),
                  field("pages", &SearchDescriptor::pages), field("totalPages", &SearchDescriptor::total_pages));
  }
};

// One descriptor (object or array form); only white space may surround it.
json::ReadResult<SearchDescriptor> search_descriptor_from_json(std::string_view text);
// A JSON array of descriptors, in text order; accepted whole or not at all.
json::ReadResult<std::vector<SearchDescriptor>> search_descriptors_from_json(std::string_view text);
// Compact, the seven keys in declared order: the stored form of an active index's descriptor.
std::string search_descriptor_to_json(const SearchDescriptor& descriptor);
// The same keys as a generic value (the "coverage" of a text-search hit).
nlohmann::json search_descriptor_to_value(const SearchDescriptor& descriptor);

}  // namespace qv::reference_protocol
