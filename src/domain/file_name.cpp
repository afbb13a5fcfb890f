#include "domain/file_name.hpp"

#include <algorithm>

namespace qv {

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  const std::size_t dot = name.rfind('.');
  std::string_view extension;
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot >= 2 && name.size() - dot <= 17 &&
      name.size() - dot < max_bytes) {
    extension = name.substr(dot);
  }
  std::string_view stem = name.substr(0, name.size() - extension.size());
  std::size_t cut = max_bytes - extension.size();
  // Back to the first byte of a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && cut < stem.size() && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  return std::string(stem.substr(0, std::min(cut, stem.size()))) + std::string(extension);
}

}  // namespace qv
