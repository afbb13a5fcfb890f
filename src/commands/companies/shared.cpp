/*
 * Turns the platform's JSON into company records through one field table per record. Two templates
 * do the reading, one from text and one from an already parsed value, and the public functions
 * only choose the template and the type. A failed read becomes a validation error that keeps the
 * reader's message.
 */
#include "commands/companies/shared.hpp"

#include "domain/json/json.hpp"

namespace qv::commands::companies {

// The return type is deduced, so this definition has to stand before the readers below that make
// use of it. The strings are the names on the wire; `logoHash` is the one that differs from its
// member.
constexpr auto SharedCompany::json_record() {
  using namespace qv::json;
  return record("SharedCompany", UnknownKeys::kIgnore, field("id", &SharedCompany::id),
                field("name", &SharedCompany::name), field("owner", &SharedCompany::owner),
                field("revision", &SharedCompany::revision), field("deleted", &SharedCompany::deleted),
                field("logoHash", &SharedCompany::logo_hash), field("logo", &SharedCompany::logo));
}

constexpr auto CompanyRevision::json_record() {
  using namespace qv::json;
  return record("CompanyRevision", UnknownKeys::kIgnore, field("id", &CompanyRevision::id),
                field("revision", &CompanyRevision::revision));
}

namespace {

template <class T>
Result<T> from_text(std::string_view text) {
  auto read = json::from_json<T>(text);
  if (!read) return fail(AppError::validation(read.error().message));
  return std::move(*read);
}

template <class T>
Result<T> from_value(const nlohmann::json& value) {
  auto read = json::from_value_ref<T>(value);
  if (!read) return fail(AppError::validation(read.error().message));
  return std::move(*read);
}

}  // namespace

Result<SharedCompany> read_shared_company(std::string_view text) { return from_text<SharedCompany>(text); }
Result<SharedCompany> read_shared_company_value(const nlohmann::json& value) { return from_value<SharedCompany>(value); }
Result<CompanyRevision> read_company_revision(std::string_view text) { return from_text<CompanyRevision>(text); }
Result<std::vector<CompanyRevision>> read_company_revisions(std::string_view text) {
  return from_text<std::vector<CompanyRevision>>(text);
}
Result<std::vector<CompanyRevision>> read_company_revisions_value(const nlohmann::json& value) {
  return from_value<std::vector<CompanyRevision>>(value);
}

}  // namespace qv::commands::companies
