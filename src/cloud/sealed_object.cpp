/*
 * Seals the bytes for their path, then hands the result to the atomic file write; a sealing
 * failure returns before anything is written.
 */
#include "cloud/sealed_object.hpp"

#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"

namespace qv::cloud {

Status write_sealed_object(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           ProcessState& process) {
  const database::Bytes stored = TRY(database::seal_for_path(path, bytes));
  return database::write_file_atomic(path, stored, process);
}

}  // namespace qv::cloud
