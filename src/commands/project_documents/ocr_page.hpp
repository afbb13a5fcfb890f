#pragma once
// The records of a prepared page of a plan source (a PDF or image that a plan uses): the UI reads each page
// itself, natively or by local OCR, and hands it over as a `Page` of positioned text blocks; a
// `ProofRequest` asks for one block of a stored page back as evidence. Readers are strict (unknown, repeated
// or missing keys, wrong array lengths and fractional integers refused); the writer is compact, in declared
// key order, whole reals written with ".0", so a stored text hashes the same every time it is written.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/app_error.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::project_documents {

inline constexpr std::string_view kPagesPipeline = "private-document-pages-1";
inline constexpr std::string_view kPageRefusedMessage =
    "Source privée modifiée, inaccessible ou extraction incompatible. Relancez la préparation.";

struct Block {
  std::string text;
  std::array<double, 4> bounds{};  // x0, y0, x1, y1 in the page's width × height space
  std::string method;              // "ocr" or "native"
  std::optional<double> confidence;
  bool operator==(const Block&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Block", field("text", &Block::text), field("bounds", &Block::bounds),
                  field("method", &Block::method), field("confidence", &Block::confidence));
  }
};

struct Page {
  std::string source_id;
  std::string source_sha;
  std::uint32_t page = 0;
  std::uint32_t total_pages = 0;
  double width = 0;
  double height = 0;
  std::vector<Block> blocks;
  bool partial = false;
  bool operator==(const Page&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Page", field("sourceId", &Page::source_id), field("sourceSha", &Page::source_sha),
                  field("page", &Page::page), field("totalPages", &Page::total_pages), field("width", &Page::width),
                  field("height", &Page::height), field("blocks", &Page::blocks), field("partial", &Page::partial));
  }
};

struct ProofRequest {
  std::string source_id;
  std::string source_sha;
  std::uint32_t page = 0;
  std::uint64_t block_index = 0;
  std::string extraction_sha;
  bool operator==(const ProofRequest&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ProofRequest", field("sourceId", &ProofRequest::source_id),
                  field("sourceSha", &ProofRequest::source_sha), field("page", &ProofRequest::page),
                  field("blockIndex", &ProofRequest::block_index),
                  field("extractionSha", &ProofRequest::extraction_sha));
  }
};

json::ReadResult<Page> ocr_page_from_value(const nlohmann::json& value);
json::ReadResult<Block> ocr_block_from_value(const nlohmann::json& value);
json::ReadResult<ProofRequest> proof_request_from_value(const nlohmann::json& value);
json::ReadResult<Page> ocr_page_from_json(std::string_view text);
std::string ocr_page_to_json(const Page& page);
std::string ocr_block_to_json(const Block& block);

// The acceptance rules of a page before it is stored or after it is read back: Validation with
// kPageRefusedMessage on the first failure.
Status validate_ocr_page(const Page& page);

// "private-document-pages-1:<source id>:<source hash>:<page>".
std::string ocr_page_cache_key(std::string_view source_id, std::string_view source_sha, std::uint32_t page);
// The GLOB pattern of every page of one source under one hash; "*", "?" and "[" of the id or hash match only
// themselves.
std::string ocr_page_glob(std::string_view source_id, std::string_view source_sha);

}  // namespace qv::commands::project_documents
