/*
 * Saves a company, new or edited, under a name that is unique whatever its case, and builds the
 * key this uniqueness rests on. store_company holds the store's write lock from its first step to
 * its return, so no other holder of that lock can take the name between the check and the write.
 * The row and its audit event are committed in one transaction.
 */
#include "cloud/companies.hpp"

#include <glib.h>

#include <limits>

#include "commands/projects/company_logo.hpp"
#include "commands/securite/logos_dir.hpp"
#include "database/audit.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "guards/guards.hpp"

namespace qv::cloud {
namespace {

using database::Connection;

AppError stale() { return AppError::validation(std::string(kCompanyStaleMessage)); }

}  // namespace

std::string company_name_key(std::string_view trimmed_name) {
  // Character by character with the Unicode simple mappings, so that the key never depends on the
  // process locale (a Turkish locale would otherwise lower 'I' to a dotless i).
  std::string out;
  // Only a first estimate: the key can outgrow the name, as U+0130 takes two bytes and its
  // replacement three.
  out.reserve(trimmed_name.size());
  std::size_t pos = 0;
  while (pos < trimmed_name.size()) {
    auto decoded = text::decode_utf8_at(trimmed_name, pos);
    if (!decoded) {  // not from the page, whose text is UTF-8; ASCII letters still fold
      const char c = trimmed_name[pos++];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      continue;
    }
    // Moved on before the cases below: the continue for U+0130 would otherwise loop forever, and
    // the sigma test reads the character at pos.
    pos += decoded->length;
    const char32_t c = decoded->code;
    gunichar lower = g_unichar_tolower(static_cast<gunichar>(c));
    if (c == U'\u0130') {
      out += "i\u0307";  // capital I with dot above: i and the combining dot
      continue;
    }
    if (c == U'\u03A3') {  // capital sigma: final form unless a letter follows
      auto next = text::decode_utf8_at(trimmed_name, pos);
      lower = next && g_unichar_isalpha(static_cast<gunichar>(next->code)) ? 0x3C3 : 0x3C2;
    }
    // GLib writes at most six bytes and no terminator, so the returned length sets what is
    // appended.
    char buffer[6];
    out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(lower, buffer)));
  }
  return out;
}

Result<projects::CompanySummary> store_company(const App& app, AppState& state, const std::optional<std::string>& id,
                                               std::optional<std::int64_t> revision, std::string_view name,
                                               const std::optional<std::string>& logo_hash) {
  auto lock = TRY(guards::lock_store_for_write(state));
  const SessionUser user = TRY(guards::require_session(*lock));
  if (logo_hash) {
    const auto dir = TRY(securite::company_logos_dir(app));
    // Read only as a check: the result is dropped, and a failure ends the save before a row can
    // name that logo.
    TRY(projects::read_company_logo(dir, *logo_hash));
  }
  if (user.role == Role::Reader) return fail(AppError::forbidden(std::string(projects::kCompanyReaderMessage)));
  Connection* conn = TRY(connection_of(*lock));
  std::optional<std::string> creator = user.id;
  if (id) creator = TRY(projects::require_company_editable(*conn, user, *id));

  const std::string_view trimmed = text::trim_white_space(name);
  // The limit counts UTF-8 bytes, not characters: an "é" uses two.
  if (trimmed.empty() || trimmed.size() > kCompanyNameMaxBytes)
    return fail(AppError::validation(std::string(kCompanyNameMessage)));
  const std::string key = company_name_key(trimmed);
  // With a null id, every row counts. An edit leaves out its own row, so "Acme" can become "ACME"
  // although the key stays the same.
  const bool taken = TRY(conn->query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM companies WHERE name_key=?1 AND (?2 IS NULL OR id<>?2))", key, id));
  if (taken) return fail(AppError::validation(std::string(kCompanyExistsMessage)));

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
    // The WHERE clause detects a concurrent edit: a caller holding revision 4 changes no row once
    // the table is at 5, and returns before the commit. On a match, the row and saved_revision
    // both become 5.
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
  return projects::CompanySummary{company_id, std::string(trimmed), logo_hash, saved_revision, std::move(creator),
                                  std::nullopt, projects};
}

}  // namespace qv::cloud
