// The company commands as the router calls them.

#include "commands/companies/handlers.hpp"

#include "commands/companies/companies.hpp"
#include "commands/companies/company_logo.hpp"
#include "commands/companies/recovery.hpp"
#include "commands/companies/store.hpp"
#include "commands/companies/sync.hpp"
#include "router/bind.hpp"

namespace qv::commands::companies {
namespace {

// Takes the state before the app, like the logo commands bound below, and swaps them for
// store_company, which expects the app first.
Result<CompanySummary> save_company(AppState& state, const App& app, const std::optional<std::string>& id,
                                    std::optional<std::int64_t> revision, std::string_view name,
                                    const std::optional<std::string>& logo_hash) {
  return store_company(app, state, id, revision, name, logo_hash);
}

// The strings between the angle brackets name the request's arguments in the order of the
// function's parameters, the state and the app left out: for delete_company, "id" then "revision".
// A parameter added or moved needs the same change here. The key may differ from the C++ name, as
// "logoHash" does for logo_hash.
const router::HandlerRow kHandlers[] = {
    router::sync_command<&cloud_company_conflicts>("cloud_company_conflicts"),
    router::async_command<&cloud_company_resolve, "id", "keep">("cloud_company_resolve"),
    router::sync_command<&cloud_recover_companies>("cloud_recover_companies"),
    router::async_command<&cloud_sync_companies>("cloud_sync_companies"),
    router::sync_command<&company_logo, "hash">("company_logo"),
    router::sync_command<&delete_company, "id", "revision">("delete_company"),
    router::sync_command<&import_company_logo, "path">("import_company_logo"),
    router::sync_command<&list_companies>("list_companies"),
    router::sync_command<&save_company, "id", "revision", "name", "logoHash">("save_company"),
};

}  // namespace

// The span points into the static array, so it stays valid after the return.
std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::commands::companies
