#pragma once
// The uniqueness key of a live company's name, the one rule of every writer of `companies.name_key` (the
// save, the companies synchronisation, its comparison of two versions and the recovery): white space
// trimmed at both ends, then the full Unicode lower case (ICU, root locale, final sigma by context). A
// writer that forgot the trimming would let " ACME" sit beside "ACME".

#include <string>
#include <string_view>

namespace qv::commands::companies {

std::string company_name_key(std::string_view name);

// The key of a deleted company, which frees its name: "deleted:" and the id.
std::string deleted_company_key(std::string_view id);

}  // namespace qv::commands::companies
