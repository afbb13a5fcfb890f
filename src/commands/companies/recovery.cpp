// `cloud_recover_companies`: the companies of the former local profile ("quentrovia.sqlite" in the
// application data directory, read only) copied into the open central profile with their logos, never
// replacing nor merging a company already there. Everything is checked before anything is written, so that
// the copy of the profile database taken first is made only when at least one company will be inserted.

#include "commands/companies/recovery.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/errors.hpp"
#include "cloud/sealed_object.hpp"
#include "commands/companies/company_logo.hpp"
#include "commands/companies/logos_dir.hpp"
#include "commands/companies/sync.hpp"
#include "database/schema/database.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/time.hpp"
#include "guards/scope.hpp"
#include "platform/files.hpp"

namespace qv::commands::companies {
namespace {

namespace fs = std::filesystem;
using database::Connection;

// One live company as the former database holds it. The name key is carried over as stored, not
// computed again, and `author` never becomes the new row's creator: it goes into the audit event
// alone.
struct SourceCompany {
  std::string id;
  std::string name;
  std::string name_key;
  std::optional<std::string> logo_hash;
  std::int64_t revision = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> author;
};

// A read-only URI for SQLite: the characters that would end the path part are escaped.
std::string read_only_uri(const fs::path& path) {
  // '%' is escaped too, since SQLite decodes %XX in a URI: "/d/a?b#50%.sqlite" becomes
  // "file:/d/a%3Fb%2350%25.sqlite?mode=ro". The four bytes of `buf` hold the sign, two digits and
  // the terminator.
  std::string out = "file:";
  for (char c : path.string()) {
    if (c == '%' || c == '?' || c == '#') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "?mode=ro";
}

// Reads the live companies of the former profile into memory, so that the later steps no longer
// need its connection. The file is examined before it is opened, and any failure ends the recovery
// while the central profile is still untouched.
Result<std::vector<SourceCompany>> read_source(const fs::path& app_dir) {
  const fs::path source = app_dir / "quentrovia.sqlite";
  std::error_code ec;
  // `symlink_status` does not follow a link, which lets the test below see the link itself and
  // refuse it before the database is opened through it.
  const fs::file_status status = fs::symlink_status(source, ec);
  if (ec) return fail(cloud::cloud_error_from_io(ec));
  // A missing file may be reported by the status alone, with `ec` clear, so the matching I/O error
  // is built by hand.
  if (!fs::exists(status)) return fail(cloud::cloud_error_from_io(std::make_error_code(std::errc::no_such_file_or_directory)));
  if (fs::is_symlink(status)) return fail(AppError::session(kRecoverySourceLinkMessage));
  auto conn = TRY(Connection::open(read_only_uri(source)));
  TRY(database::refuse_foreign_database(conn, source));
  auto rows = TRY((conn.query_all<std::string, std::string, std::string, std::optional<std::string>, std::int64_t,
                                  std::string, std::string, std::optional<std::string>>(
      "SELECT id,name,name_key,logo_hash,revision,created_at,updated_at,created_by FROM companies "
      "WHERE deleted_at IS NULL ORDER BY id")));
  std::vector<SourceCompany> out;
  for (auto& [id, name, key, hash, revision, created, updated, author] : rows)
    out.push_back({std::move(id), std::move(name), std::move(key), std::move(hash), revision, std::move(created),
                   std::move(updated), std::move(author)});
  return out;
}

// The rows to insert, after the two refusals: a company already here under the same id must be the same
// (name key and logo), and a new one must not take a name already used.
Result<std::vector<const SourceCompany*>> to_insert(Connection& conn, const std::vector<SourceCompany>& source) {
  // The result points into `source`, which the caller has to keep alive and unchanged until the
  // inserts are done. The first refusal ends the whole recovery, not just that company.
  std::vector<const SourceCompany*> out;
  for (const SourceCompany& s : source) {
    // Deleted rows are looked at as well: a company deleted here under the key "deleted:c1"
    // differs from the source's "acme", so it is refused rather than brought back.
    auto here = TRY((conn.query_optional<std::string, std::optional<std::string>>(
        "SELECT name_key,logo_hash FROM companies WHERE id=?1", s.id)));
    if (here) {
      // Skipping an identical company makes the recovery repeatable: a second run over unchanged
      // data finds nothing to insert and answers 0.
      if (std::get<0>(*here) == s.name_key && std::get<1>(*here) == s.logo_hash) continue;
      return fail(AppError::session(kRecoveryDiffersMessage));
    }
    if (TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM companies WHERE name_key=?1)", s.name_key)))
      return fail(AppError::session(kRecoveryNameTakenMessage));
    out.push_back(&s);
  }
  return out;
}

Status write_profile_file(const fs::path& path, std::span<const std::uint8_t> bytes, ProcessState& process) {
  return cloud::write_sealed_object(path, bytes, process);
}

}  // namespace

// Goes from the refusals (central profile, administrator) to the reading of the source, the choice
// of rows and the copy of the database, then writes logos, companies and audit events under one
// transaction. The order matters: whatever can be refused from the rows alone is refused before
// the copy, while the logo files are checked one by one inside the transaction.
Result<nlohmann::json> cloud_recover_companies(App& app) {
  bool central = false;
  if (!app.legacy_mode && app.state) {
    if (auto* guard = app.state->process.guard()) {
      auto read = guard->read();
      central = read && (*read)->armed;  // a poisoned lock counts as not armed
    }
  }
  // `central` can only become true through a non-null `app.state`, which is what allows the
  // dereference below.
  if (!central) return fail(AppError::session(kRecoveryCentralMessage));
  AppState& state = *app.state;
  // Two folders are in play from here: `profile_dir` belongs to the open central profile and
  // receives the data, `app_dir` holds the former profile and is only read.
  const fs::path profile_dir = TRY(profile_data_dir(app));
  if (app.data_dir.empty()) return fail(cloud::cloud_error_from_shell("application data directory"));
  const fs::path app_dir = app.data_dir;

  auto scope = TRY(guards::enter(state));
  const SessionUser& user = scope.user();
  if (user.role != Role::Admin) return fail(AppError::forbidden(kRecoveryAdminMessage));
  Connection& conn = scope.conn();

  const std::vector<SourceCompany> source = TRY(read_source(app_dir));
  const std::vector<const SourceCompany*> inserts = TRY(to_insert(conn, source));
  if (inserts.empty()) return nlohmann::json(0);

  // The new id in the name gives each run a copy of its own, and the copy is taken before this
  // function opens its transaction, so it holds none of the rows inserted below.
  TRY(database::backup_database_to(conn, profile_dir / ("before-company-recovery-" + new_id() + ".sqlite"),
                                   profile_dir / "quentrovia.sqlite"));

  auto tx = TRY(conn.transaction());
  const fs::path logos = profile_dir / "company-logos";
  if (std::error_code ec = platform::make_private_dir(logos)) return fail(cloud::cloud_error_from_io(ec));
  std::error_code ec;
  // Checked after the creation because the folder may have existed already, and before any logo is
  // written through it.
  const fs::file_status logos_status = fs::symlink_status(logos, ec);
  if (ec) return fail(cloud::cloud_error_from_io(ec));
  if (fs::is_symlink(logos_status)) return fail(AppError::session(kRecoveryFolderLinkMessage));

  const std::string now = time::format_rfc3339(state.process.clock().wall());
  std::int64_t count = 0;
  for (const SourceCompany* s : inserts) {
    if (s->logo_hash) {
      // The hash becomes a file name on both sides, so its form is checked before a path is built
      // from it.
      if (!is_lower_sha256(*s->logo_hash)) return fail(AppError::session(kLogoHashInvalidMessage));
      const auto bytes =
          TRY(database::read_file_bounded(app_dir / "company-logos" / (*s->logo_hash + ".png"), kLogoMaxBytes));
      // Logos are named by the SHA-256 of their content, so hashing the bytes again shows whether
      // the file still is the one the company refers to.
      if (sha256_hex(bytes) != *s->logo_hash) return fail(AppError::session(kRecoveryLogoAlteredMessage));
      // The file comes before the row that names it. Files are outside the database transaction: a
      // later failure leaves this one on disk, under the name of its content.
      TRY(write_profile_file(logos / (*s->logo_hash + ".png"), bytes, state.process));
    }
    // Revision and dates are kept from the source, while the creator becomes the administrator
    // running the recovery. No `company_remote_state` row is written, so the next synchronisation
    // sees these companies as pending.
    TRY(conn.execute(
        "INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at,created_by) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
        s->id, s->name, s->name_key, s->logo_hash, s->revision, s->created_at, s->updated_at, user.id));
    // An ordered object keeps the keys as inserted; without a known author the text is
    // {"source":"legacy-local","sourceAuthor":null}.
    nlohmann::ordered_json value;
    value["source"] = "legacy-local";
    value["sourceAuthor"] = s->author ? nlohmann::ordered_json(*s->author) : nlohmann::ordered_json(nullptr);
    TRY(conn.execute(
        "INSERT INTO audit_events(id,user_id,action,entity_type,entity_id,new_value,created_at) "
        "VALUES(?1,?2,'company_recovered','company',?3,?4,?5)",
        new_id(), user.id, s->id, value.dump(), now));
    ++count;
  }
  TRY(tx.commit());
  return nlohmann::json(count);
}

}  // namespace qv::commands::companies
