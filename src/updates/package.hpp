#pragma once
// Installing a verified update package on Linux: the package is a ZIP archive of the program's files. They are
// extracted into a staging folder beside the executable (names with "..", absolute names, links and special
// files refused, sizes bounded), flushed, then renamed one by one over their targets, the executable last, so
// that an interrupted installation leaves the previous executable in place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace qv::updates {

inline constexpr std::uint64_t kMaxExtractedBytes = std::uint64_t{4} << 30;
inline constexpr std::size_t kMaxPackageEntries = 20'000;

// The error text says what failed, for "Installation impossible : {}. Sauvegarde conservée.".
std::expected<void, std::string> install_package(std::span<const std::uint8_t> zip, const std::filesystem::path& folder,
                                                 std::string_view executable_name);

}  // namespace qv::updates
