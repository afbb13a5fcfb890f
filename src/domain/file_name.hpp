#pragma once
// The length rule of the file names the program proposes in save dialogs and writes into users' folders.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// The longest file name the file systems users keep documents on accept, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `name` cut to at most `max_bytes` bytes on a character boundary; an extension (a last dot followed by 1 to
// 16 bytes) is kept whole and the cut falls before it. A name that fits is returned unchanged.
std::string fit_file_name(std::string_view name, std::size_t max_bytes = kMaxFileNameBytes);

}  // namespace qv
