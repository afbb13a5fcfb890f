#pragma once
// Companies: the firms that projects are done for. A name unique without regard to case, an optional logo,
// an author and a revision; never removed, only marked deleted (which frees the name). Shared with the
// organisation by the companies synchronisation, driven by `revision`: no replication operation is queued.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "domain/json/json.hpp"
#include "app/app_state.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "domain/json/json.hpp"

namespace qv::commands::companies {

inline constexpr std::string_view kCompanyNotFoundMessage = "Entreprise introuvable.";
inline constexpr std::string_view kCompanyDeletedMessage = "Cette entreprise a été supprimée de la liste.";
inline constexpr std::string_view kCompanyOwnerMessage = "Seul l’administrateur ou le créateur peut gérer cette entreprise.";
inline constexpr std::string_view kCompanyStaleDeleteMessage =
    "L’entreprise a changé. Actualisez la liste avant de la supprimer.";

// A company as listed and as answered by its save; keys written in this order.
struct CompanySummary {
  std::string id;
  std::string name;
  std::optional<std::string> logo_hash;
  std::int64_t revision = 0;
  std::optional<std::string> created_by;
  std::optional<std::string> deleted_at;
  std::int64_t project_count = 0;
  bool operator==(const CompanySummary&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("CompanySummary", field("id", &CompanySummary::id), field("name", &CompanySummary::name),
                  field("logoHash", &CompanySummary::logo_hash), field("revision", &CompanySummary::revision),
                  field("createdBy", &CompanySummary::created_by), field("deletedAt", &CompanySummary::deleted_at),
                  field("projectCount", &CompanySummary::project_count));
  }
};

// Who may change a company, in a scope entered for a change (a reader is refused there): the company must
// exist and be live; an administrator, or its creator. Answers the stored creator.
Result<std::optional<std::string>> require_company_editable(database::Connection& conn, const SessionUser& user,
                                                            std::string_view company_id);

// What the families that name a company show of it: its name and logo, and whether it is marked deleted.
struct CompanyHeading {
  std::string name;
  std::optional<std::string> logo_hash;
  bool deleted = false;
};
// The company's heading; none without a row.
database::DbResult<std::optional<CompanyHeading>> company_heading(database::Connection& conn,
                                                                  std::string_view company_id);

// A company a received project names, kept as the platform gave it (under a name key of its own, "central:"
// and the id) when the workstation holds none of that id; in the caller's transaction.
Status keep_received_company(database::Connection& conn, std::string_view company_id, std::string_view name,
                             std::string_view accepted_at);

// Every company, deleted ones included, by name in byte order, each with its number of projects.
Result<std::vector<CompanySummary>> list_companies(AppState& state);
// Marks a live company deleted under its revision; its projects keep the reference.
Status delete_company(AppState& state, std::string_view id, std::int64_t revision);


}  // namespace qv::commands::companies
