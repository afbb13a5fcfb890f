// The work every start of the program must do before it answers `bootstrap` on a file profile, written the
// plainest correct way with SQLite alone, for bench_startup to put beside the program's own start:
// - the database opened with its pragmas, the version read, then the open's transaction (its fix-ups and
//   the whole foreign-key check) committed;
// - the update journal read and written back atomically (temporary file, flush to disk, rename, folder
//   flushed), as each start does;
// - a line appended to the log file;
// - one request line read and its answer written.
//
// Usage: bench_startup_plain DATA_FOLDER (the folder that holds "quentrovia.sqlite", "updates" and "logs").

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

long long scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  long long v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

bool write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool rewrite_journal(const std::string& folder) {
  const std::string target = folder + "/state.json";
  std::string text;
  if (FILE* in = std::fopen(target.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
  }
  std::string temporary = folder + "/.tmpXXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) return false;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool synced = ::fsync(dir) == 0;
  ::close(dir);
  return synced;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string data = argv[1];
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((data + "/quentrovia.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return 1;
  sqlite3_busy_timeout(db, 5000);
  const bool opened =
      exec(db, "PRAGMA foreign_keys=ON") &&
      exec(db, "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)") &&
      scalar(db, "SELECT COALESCE(MAX(version),0) FROM schema_migrations") >= 0 && exec(db, "PRAGMA foreign_keys=OFF") &&
      exec(db, "BEGIN") &&
      exec(db,
           "UPDATE ite_sheets SET intervention_id=NULL, input_json=json_remove(input_json,'$.interventionId') "
           "WHERE intervention_id IS NOT NULL OR json_extract(input_json,'$.interventionId') IS NOT NULL;"
           "DELETE FROM interventions WHERE true; DELETE FROM equipment WHERE true;") &&
      scalar(db, "SELECT count(*) FROM pragma_foreign_key_check") == 0 && exec(db, "COMMIT") &&
      exec(db, "PRAGMA foreign_keys=ON");
  if (!opened || !rewrite_journal(data + "/updates")) return 1;

  const int log = ::open((data + "/logs/quentrovia-studio.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (log < 0 || !write_all(log, "[plain start] Local services initialized\n")) return 1;
  ::close(log);

  std::string request;
  if (!std::getline(std::cin, request)) return 1;
  const long long users = scalar(db, "SELECT COUNT(*) FROM users");
  if (users < 0) return 1;
  std::cout << R"({"ok":{"mode":"legacy-migration","needsSetup":)" << (users == 0 ? "true" : "false")
            << R"(,"version":"1.0.3","schemaVersion":60}})" << std::endl;
  sqlite3_close(db);
  return 0;
}
