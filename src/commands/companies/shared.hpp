#pragma once
// The platform's two company records, read from the replies of "/v1/companies" only (nothing here writes
// them): `SharedCompany`, a company as the platform holds it, and `CompanyRevision`, the revision it holds
// for one company. Read strictly: unknown keys skipped, a key given twice refused, the array form of exact
// length, integers without fraction within 64 bits, booleans only true or false, nothing but white space
// after the value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/app_error.hpp"

namespace qv::commands::companies {

struct SharedCompany {
  std::string id;
  std::string name;
  std::string owner;
  std::int64_t revision = 0;
  bool deleted = false;
  std::optional<std::string> logo_hash;
  std::optional<std::string> logo;  // Base64 of the PNG
  bool operator==(const SharedCompany&) const = default;
  static constexpr auto json_record();
};

struct CompanyRevision {
  std::string id;
  std::int64_t revision = 0;
  bool operator==(const CompanyRevision&) const = default;
  static constexpr auto json_record();
};

// The record, or the reader's own message (never shown: callers answer an interrupted exchange).
Result<SharedCompany> read_shared_company(std::string_view text);
Result<SharedCompany> read_shared_company_value(const nlohmann::json& value);
Result<CompanyRevision> read_company_revision(std::string_view text);
Result<std::vector<CompanyRevision>> read_company_revisions(std::string_view text);
Result<std::vector<CompanyRevision>> read_company_revisions_value(const nlohmann::json& value);

}  // namespace qv::commands::companies
