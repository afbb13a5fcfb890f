#include "commands/companies/name_key.hpp"

#include "domain/text.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::commands::companies {

std::string company_name_key(std::string_view name) {
  // ICU's root mapping, never the process locale (a Turkish locale would lower 'I' to a dotless i).
  return knowledge::to_lower(text::trim_white_space(name));
}

std::string received_company_name_key(std::string_view name) { return knowledge::to_lower(name); }

std::string deleted_company_key(std::string_view id) { return "deleted:" + std::string(id); }

}  // namespace qv::commands::companies
