// The work every start of the program must do before it answers `bootstrap` on a current file profile, written
// the plainest correct way with SQLite alone, for bench_startup to put beside the program's own start:
// - the database opened, then the statements of the program's open and of `bootstrap`
//   (startup_statements.hpp: the pragmas, the version, the checks that find nothing to do, the whole
//   foreign-key check);
// - the update journal read (a start with nothing to record writes it not);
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

#include "startup_statements.hpp"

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

bool read_journal(const std::string& folder) {
  FILE* in = std::fopen((folder + "/state.json").c_str(), "rb");
  if (!in) return false;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  return !text.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string data = argv[1];
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((data + "/quentrovia.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return 1;
  if (!exec(db, qv::bench::kWarmOpenStatements) || !read_journal(data + "/updates")) return 1;

  const int log = ::open((data + "/logs/quentrovia-studio.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (log < 0 || !write_all(log, "[plain start] Local services initialized\n")) return 1;
  ::close(log);

  std::string request;
  if (!std::getline(std::cin, request)) return 1;
  const long long users = scalar(db, "SELECT COUNT(*) FROM users");
  const long long version = scalar(db, "SELECT COALESCE(MAX(version),0) FROM schema_migrations");
  if (users < 0 || version < 0) return 1;
  std::cout << R"({"ok":{"mode":"legacy-migration","needsSetup":)" << (users == 0 ? "true" : "false")
            << R"(,"version":"1.0.3","schemaVersion":)" << version << "}}" << std::endl;
  sqlite3_close(db);
  return 0;
}
