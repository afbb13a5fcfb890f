#pragma once
// French answers shared by several layers, kept here so that a lower layer need not include a higher one
// to give the same text.

#include <string_view>

namespace qv {

// The neutral answer of a failed database step, and of a failure no other message describes.
inline constexpr std::string_view kStorageFailureMessage = "Impossible d’effectuer cette opération. Réessayez.";
// The answer of every write refused while an update installation is being prepared.
inline constexpr std::string_view kWritesPausedMessage =
    "Mise à jour en préparation. Les écritures sont temporairement suspendues.";

}  // namespace qv
