#pragma once
// Keys, queries and processes shared by the cipher tests.

#include <array>
#include <cstdio>
#include <numeric>
#include <string>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/cipher/profile_database.hpp"
#include "database/cipher/profile_key.hpp"

namespace qv::test {

// The key of the reference fixture: bytes 0x00 to 0x1f.
inline std::array<std::uint8_t, 32> fixture_key_bytes() {
  std::array<std::uint8_t, 32> k{};
  std::iota(k.begin(), k.end(), 0);
  return k;
}

inline database::ProfileKey make_key(std::uint8_t first) {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 32> id{};
  std::iota(key.begin(), key.end(), first);
  return database::ProfileKey(key, id);
}

inline std::string key_text(std::uint8_t first) {
  auto k = make_key(first);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "x'";
  for (auto b : k.key()) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out + "'";
}

// The first column of every row, as text ("NULL" for NULL), joined with '|'; or "error: …".
inline std::string rows(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return std::string("error: ") + sqlite3_errmsg(db);
  }
  std::string out;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (!out.empty()) out += '|';
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i > 0) out += ',';
      const auto* t = sqlite3_column_text(stmt, i);
      out += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
  }
  if (rc != SQLITE_DONE) out = std::string("error: ") + sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return out;
}

inline std::string rows(database::Connection& conn, const std::string& sql) { return rows(conn.handle(), sql); }

// Runs `body` in a child process and answers its exit status (-signal when killed).
template <class F>
int in_child(F body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

// The whole output of a shell command.
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace qv::test
