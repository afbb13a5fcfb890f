#pragma once
// The company save: checks, the row under its revision and its audit row in one transaction. Companies
// travel through the companies synchronisation (driven by `revision`), never through the outbox.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/companies/companies.hpp"
#include "commands/companies/name_key.hpp"
#include "domain/app_error.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"

namespace qv::commands::companies {

inline constexpr std::string_view kCompanyNameMessage = "Renseignez le nom de l’entreprise (200 caractères maximum).";
inline constexpr std::string_view kCompanyExistsMessage = "Cette entreprise existe déjà. Sélectionnez-la dans la liste.";
inline constexpr std::string_view kCompanyStaleMessage = "L’entreprise a changé. Actualisez la liste.";
inline constexpr std::size_t kCompanyNameMaxBytes = 200;

// Creates the company (no id: revision 1, the session's user as creator) or changes it under its
// revision (revision + 1), with the given logo (none removes it).
Result<companies::CompanySummary> store_company(const App& app, AppState& state, const std::optional<std::string>& id,
                                               std::optional<std::int64_t> revision, std::string_view name,
                                               const std::optional<std::string>& logo_hash);

}  // namespace qv::commands::companies
