#pragma once
// What the companies need of the projects, whose family builds on them: how many projects name a company,
// for the list and the save's answer. The projects' family owns the table and hands its counts in at start
// (commands/all_services.cpp).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"

namespace qv::commands::companies {

struct ProjectServices {
  // The number of projects of each company that has one, by company id.
  Result<std::map<std::string, std::int64_t>> (*projects_per_company)(database::Connection& conn) = nullptr;
  // The number of projects of one company.
  Result<std::int64_t> (*projects_of_company)(database::Connection& conn, std::string_view company_id) = nullptr;
};

bool install_project_services(const ProjectServices& row);
const ProjectServices& project_services();

}  // namespace qv::commands::companies
