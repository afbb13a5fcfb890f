#pragma once
// On-demand official PDFs: an official file the installed catalogue lists is fetched from the documentary
// server the first time it is wanted, verified, and kept offline in "reference-objects".

#include <optional>
#include <string_view>

#include "app/app.hpp"
#include "cloud/reference_download.hpp"
#include "database/sealed/reference_objects.hpp"
#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "platform/vault/vault.hpp"
#include "reference_protocol/catalog.hpp"

namespace qv::commands::references {

inline constexpr std::string_view kUpdateCatalogueMessage = "Mettez à jour le catalogue avant de télécharger ce PDF.";
inline constexpr std::string_view kStaleCatalogueMessage =
    "Mettez à jour le catalogue avant de télécharger ce PDF. Les copies déjà disponibles restent consultables.";
inline constexpr std::string_view kNotInCatalogueMessage =
    "Ce fichier n’appartient pas au catalogue officiel installé. Restaurez la copie locale ou mettez le catalogue "
    "à jour.";
inline constexpr std::string_view kDigestDiffersMessage = "Empreinte différente du catalogue signé. Téléchargement refusé.";
inline constexpr std::string_view kSignInToDownloadMessage =
    "Ce PDF n’est pas disponible hors ligne. Connectez-vous pour le télécharger ; les autres copies sont conservées.";
inline constexpr std::string_view kDemandCancelledMessage = database::kRemoteCancelledMessage;
inline constexpr std::string_view kProfileChangedMessage =
    "Profil changé pendant le téléchargement. Rouvrez le document dans votre espace.";

// The installed catalogue, read back strictly; none while no catalogue is installed (files.cpp).
Result<std::optional<reference_protocol::Catalog>> installed_catalog(database::Connection& conn);

// The entry of the installed, fresh catalogue for the local file id ("official-" + the catalogue's id),
// once the stored row carries the same digest.
Result<reference_protocol::File> official_catalog_file(database::Connection& conn, std::string_view file_id);

// Makes the verified PDF of `file_id` present in "reference-objects": nothing when it is already there,
// else a download from the documentary server. The Store is never held across the network.
Status demand_reference_pdf(App& app, platform::Vault& vault, std::string_view file_id,
                            const qv::cloud::DownloadHooks& hooks = {});

// The command: the library right "references", then the demand.
Status reference_cache_pdf(App& app, std::string_view id);

}  // namespace qv::commands::references
