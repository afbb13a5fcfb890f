#include "commands/companies/store.hpp"

#include <glib.h>

#include <limits>
#include <vector>

#include "commands/companies/company_logo.hpp"
#include "commands/companies/logos_dir.hpp"
#include "database/sql/audit.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"

namespace qv::commands::companies {
namespace {

using database::Connection;

AppError stale() { return AppError::validation(kCompanyStaleMessage); }

constexpr char32_t kInvalidByte = 0x80000000;

bool is_cased(char32_t c) {
  if (c & kInvalidByte) return false;
  const auto u = static_cast<gunichar>(c);
  switch (g_unichar_type(u)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
      return true;
    default:
      return g_unichar_tolower(u) != u || g_unichar_toupper(u) != u;  // circled letters and the like
  }
}

bool is_case_ignorable(char32_t c) {
  if (c & kInvalidByte) return false;
  switch (c) {  // apostrophes and the marks inside words (word-break MidLetter, MidNumLet, Single_Quote)
    case U'\'':
    case U'.':
    case U':':
    case U'\u00B7':
    case U'\u0387':
    case U'\u055F':
    case U'\u05F4':
    case U'\u2018':
    case U'\u2019':
    case U'\u2024':
    case U'\u2027':
    case U'\uFE13':
    case U'\uFE52':
    case U'\uFE55':
    case U'\uFF07':
    case U'\uFF0E':
    case U'\uFF1A':
      return true;
  }
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      return false;
  }
}

// A capital sigma ends a word (and lowers to the final form) when a cased letter comes before it and none
// after it, case-ignorable characters such as apostrophes and accents skipped on both sides.
bool sigma_is_final(const std::vector<char32_t>& chars, std::size_t at) {
  std::size_t before = at;
  while (before > 0 && is_case_ignorable(chars[before - 1])) --before;
  if (before == 0 || !is_cased(chars[before - 1])) return false;
  std::size_t after = at + 1;
  while (after < chars.size() && is_case_ignorable(chars[after])) ++after;
  return after == chars.size() || !is_cased(chars[after]);
}

}  // namespace

std::string company_name_key(std::string_view trimmed_name) {
  // Character by character with the Unicode mappings, so that the key never depends on the process locale
  // (a Turkish locale would otherwise lower 'I' to a dotless i). Bytes that are not UTF-8 (never from the
  // page, whose text is UTF-8) stay as they are, ASCII letters still folding.
  std::vector<char32_t> chars;  // kInvalidByte | byte for bytes that are not UTF-8
  chars.reserve(trimmed_name.size());
  std::size_t pos = 0;
  while (pos < trimmed_name.size()) {
    auto decoded = text::decode_utf8_at(trimmed_name, pos);
    if (!decoded) {
      chars.push_back(kInvalidByte | static_cast<unsigned char>(trimmed_name[pos++]));
      continue;
    }
    pos += decoded->length;
    chars.push_back(decoded->code);
  }
  std::string out;
  out.reserve(trimmed_name.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c & kInvalidByte) {
      const char b = static_cast<char>(c & 0xFF);
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
      continue;
    }
    gunichar lower = g_unichar_tolower(static_cast<gunichar>(c));
    if (c == U'\u0130') {
      out += "i\u0307";  // capital I with dot above: i and the combining dot
      continue;
    }
    if (c == U'\u03A3') lower = sigma_is_final(chars, i) ? 0x3C2 : 0x3C3;
    char buffer[6];
    out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(lower, buffer)));
  }
  return out;
}

Result<companies::CompanySummary> store_company(const App& app, AppState& state, const std::optional<std::string>& id,
                                               std::optional<std::int64_t> revision, std::string_view name,
                                               const std::optional<std::string>& logo_hash) {
  auto lock = TRY(guards::lock_store_for_write(state));
  const SessionUser user = TRY(guards::require_session(*lock));
  if (logo_hash) {
    const auto dir = TRY(companies::company_logos_dir(app));
    TRY(companies::read_company_logo(dir, *logo_hash));
  }
  if (user.role == Role::Reader) return fail(AppError::forbidden(companies::kCompanyReaderMessage));
  Connection* conn = TRY(connection_of(*lock));
  std::optional<std::string> creator = user.id;
  if (id) creator = TRY(companies::require_company_editable(*conn, user, *id));

  const std::string_view trimmed = text::trim_white_space(name);
  if (trimmed.empty() || trimmed.size() > kCompanyNameMaxBytes)
    return fail(AppError::validation(kCompanyNameMessage));
  const std::string key = company_name_key(trimmed);
  const bool taken = TRY(conn->query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM companies WHERE name_key=?1 AND (?2 IS NULL OR id<>?2))", key, id));
  if (taken) return fail(AppError::validation(kCompanyExistsMessage));

  auto tx = TRY(conn->transaction());
  const std::string now = time::format_rfc3339(state.process.clock().wall());
  std::string company_id;
  std::int64_t saved_revision = 1;
  if (!id) {
    company_id = new_id();
    TRY(conn->execute(
        "INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at,created_by) "
        "VALUES(?1,?2,?3,?4,1,?5,?5,?6)",
        company_id, trimmed, key, logo_hash, now, user.id));
  } else {
    // A revision that cannot be raised matches no row anyway: the change is refused as stale.
    if (!revision || *revision == std::numeric_limits<std::int64_t>::max()) return fail(stale());
    company_id = *id;
    const std::size_t changed = TRY(conn->execute(
        "UPDATE companies SET name=?1,name_key=?2,logo_hash=?3,updated_at=?4,revision=revision+1 "
        "WHERE id=?5 AND revision=?6",
        trimmed, key, logo_hash, now, company_id, *revision));
    if (changed != 1) return fail(stale());
    saved_revision = *revision + 1;
  }
  TRY(database::insert_audit_event(*conn, user.id, "company_saved", "company", company_id, state.process.clock()));
  TRY(tx.commit());

  const std::int64_t projects =
      TRY(conn->query_row<std::int64_t>("SELECT count(*) FROM projects WHERE company_id=?1", company_id));
  return companies::CompanySummary{company_id, std::string(trimmed), logo_hash, saved_revision, std::move(creator),
                                  std::nullopt, projects};
}

}  // namespace qv::commands::companies
