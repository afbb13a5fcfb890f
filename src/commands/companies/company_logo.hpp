#pragma once
// Company logos: PNG files named by the SHA-256 of their bytes ("{hash}.png") in the logos folder, written
// once and never changed, sealed when a profile key covers the folder. `import_company_logo` checks a file
// chosen by the user and stores it; `company_logo` answers a stored logo as a data URL.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::companies {

inline constexpr std::uint64_t kLogoMaxBytes = 5'000'000;
inline constexpr std::uint32_t kLogoMaxSide = 2048;
inline constexpr std::uint64_t kLogoMaxFrameBytes = 32'000'000;
inline constexpr std::size_t kLogoDecodeMemory = 64 * 1024 * 1024;

inline constexpr std::string_view kLogoInvalidMessage = "Logo invalide.";
inline constexpr std::string_view kLogoIntegrityMessage = "L’intégrité du logo ne peut pas être confirmée.";
inline constexpr std::string_view kLogoUnreadableMessage = "Impossible de lire le logo.";
inline constexpr std::string_view kLogoTooHeavyMessage = "Le logo doit faire moins de 5 Mo.";
inline constexpr std::string_view kLogoNotPngMessage = "Choisissez une image PNG valide.";
inline constexpr std::string_view kLogoTooWideMessage = "Le logo doit mesurer au maximum 2048 × 2048 pixels.";
inline constexpr std::string_view kLogoTooLargeMessage = "Image trop grande.";
inline constexpr std::string_view kLogoDamagedMessage = "Le fichier PNG est endommagé.";
inline constexpr std::string_view kLogoKeepMessage = "Impossible de conserver le logo.";

// A logo's name in the store: 64 lower-case hexadecimal digits.
inline bool is_lower_sha256(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The stored logo's PNG bytes after checking the hash's form, the size and that the bytes match the hash.
Result<std::vector<std::uint8_t>> read_company_logo(const std::filesystem::path& logos_dir, std::string_view hash);

// Accepts a PNG of at most 5,000,000 bytes and 2048 × 2048 pixels whose first frame decodes whole into at
// most 32,000,000 bytes.
Status validate_logo_png(std::span<const std::uint8_t> bytes);

// "data:image/png;base64,…" of a stored logo; the Store is released before the file is read.
Result<std::string> company_logo(AppState& state, const App& app, std::string_view hash);
// Checks the file at path and stores it under its hash (nothing written when it is there already);
// answers the hash. The Store stays held for the whole import.
Result<std::string> import_company_logo(AppState& state, const App& app, const std::filesystem::path& path);


}  // namespace qv::commands::companies
