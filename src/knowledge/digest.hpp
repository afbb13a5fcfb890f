#pragma once
// SHA-256 of bytes as 64 lowercase hexadecimal digits (the engine's fingerprints and identifiers).

#include <string>
#include <string_view>

namespace qv::knowledge {

std::string sha256_hex(std::string_view bytes);

}  // namespace qv::knowledge
