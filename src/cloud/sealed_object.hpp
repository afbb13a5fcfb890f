#pragma once
// The writer of profile files kept outside the database (company logos): sealed with the profile key that
// covers the path when there is one, plain otherwise; read back with database::read_sealed_object.

#include <cstdint>
#include <filesystem>
#include <span>

#include "domain/app_error.hpp"
#include "app/app_state.hpp"

namespace qv::cloud {

// Seals the bytes when a profile key covers the path, then replaces the file in one step
// (write_file_atomic: refused while an update installation is prepared).
Status write_sealed_object(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           ProcessState& process = process_state());

}  // namespace qv::cloud
