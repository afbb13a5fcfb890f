#pragma once
// Bytes that a command receives as an argument (a file the page produced), or answers as a binary reply
// (router::reply). The router hands argument bytes over without copying when the request already holds them
// as bytes: the view then points into the request, which outlives the command's body; otherwise the bytes
// are owned here.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class ByteString {
 public:
  ByteString() = default;
  static ByteString borrowed(std::span<const std::uint8_t> bytes) {
    ByteString b;
    b.view_ = bytes;
    return b;
  }
  static ByteString owned(std::vector<std::uint8_t> bytes) {
    ByteString b;
    b.owned_ = std::move(bytes);
    b.view_ = b.owned_;
    return b;
  }
  ByteString(ByteString&& other) noexcept { *this = std::move(other); }
  ByteString& operator=(ByteString&& other) noexcept {
    const bool own = other.view_.data() == other.owned_.data();
    owned_ = std::move(other.owned_);
    view_ = own ? std::span<const std::uint8_t>(owned_) : other.view_;
    other.view_ = {};
    return *this;
  }
  ByteString(const ByteString&) = delete;
  ByteString& operator=(const ByteString&) = delete;

  std::span<const std::uint8_t> bytes() const { return view_; }
  std::size_t size() const { return view_.size(); }
  bool starts_with(std::string_view prefix) const {
    return view_.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), view_.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  }

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> view_;
};

// One file of an export: the name the page proposes and its bytes. `Tag` gives the record's name in
// argument errors ("struct PdfFile").
template <class Tag>
struct NamedFile {
  std::string name;
  ByteString bytes;
};

struct PdfFileTag {
  static constexpr std::string_view kName = "PdfFile";
};
struct XlsxFileTag {
  static constexpr std::string_view kName = "XlsxFile";
};
using PdfFile = NamedFile<PdfFileTag>;
using XlsxFile = NamedFile<XlsxFileTag>;

}  // namespace qv
