#pragma once
// The uniqueness key of a live company's name, the rule of the local writers of `companies.name_key` (the
// save and the recovery) and of the synchronisation's comparison of two versions: white space trimmed at
// both ends, then the full Unicode lower case (ICU, root locale, final sigma by context).

#include <string>
#include <string_view>

namespace qv::commands::companies {

std::string company_name_key(std::string_view name);

// The key of a company written from the platform: its name lower-cased as it came, untrimmed, so that a
// platform name with surrounding spaces (" ACME") keeps a key of its own beside a local "ACME" rather than
// failing the whole synchronisation on the uniqueness of the key.
std::string received_company_name_key(std::string_view name);

// The key of a deleted company, which frees its name: "deleted:" and the id.
std::string deleted_company_key(std::string_view id);

}  // namespace qv::commands::companies
