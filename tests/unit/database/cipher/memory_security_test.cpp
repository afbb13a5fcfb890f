// "PRAGMA cipher_memory_security = ON" is refused when SQLite does not allocate through the wiping
// allocator (something initialised SQLite before it, or replaced it): the setting is never taken and ignored.

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cipher_test_support.hpp"
#include "database/cipher/cipher_vfs.hpp"
#include "test_util.hpp"

namespace qv::database {
namespace unit_database_cipher_memory_security {

namespace {

using test::rows;

// A plain allocator of the same shape as the wiping one, without the wiping.
constexpr std::size_t kHeader = 16;
void* plain_malloc(int n) {
  if (n <= 0) return nullptr;
  auto* base = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(n) + kHeader));
  if (base == nullptr) return nullptr;
  const long long size = n;
  std::memcpy(base, &size, sizeof size);
  return base + kHeader;
}
int plain_size(void* p) {
  if (p == nullptr) return 0;
  long long size = 0;
  std::memcpy(&size, static_cast<unsigned char*>(p) - kHeader, sizeof size);
  return static_cast<int>(size);
}
void plain_free(void* p) {
  if (p != nullptr) std::free(static_cast<unsigned char*>(p) - kHeader);
}
void* plain_realloc(void* p, int n) {
  if (p == nullptr) return plain_malloc(n);
  void* q = plain_malloc(n);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, static_cast<std::size_t>(std::min(plain_size(p), n)));
  plain_free(p);
  return q;
}
int plain_roundup(int n) { return (n + 7) & ~7; }
int plain_init(void*) { return SQLITE_OK; }
void plain_shutdown(void*) {}

// The answers of the pragma on a keyed file, as `rows` gives them.
std::string memory_security_answer() {
  test::TempDir dir;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((dir / "p.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      cipher::ensure_registered()) != SQLITE_OK)
    return "open failed";
  if (rows(db, "PRAGMA key = \"" + test::key_text(3) + "\"") != "ok") return "key refused";
  const std::string set = rows(db, "PRAGMA cipher_memory_security = ON");
  const std::string answer = set + "|" + rows(db, "PRAGMA cipher_memory_security");
  sqlite3_close(db);
  return answer;
}

TEST(CipherMemorySecurity, IsTakenWithTheWipingAllocator) {
  EXPECT_EQ(memory_security_answer(), "|1");
  EXPECT_TRUE(cipher::enable_memory_security());
}

// SQLite shut down and started again on the plain allocator: the pragma and the function both refuse, and the
// setting stays off. Ends the process with 0 when so.
[[noreturn]] void refuse_without_the_wiping_allocator() {
  static const sqlite3_mem_methods plain = {plain_malloc,  plain_free, plain_realloc,  plain_size,
                                            plain_roundup, plain_init, plain_shutdown, nullptr};
  if (sqlite3_shutdown() != SQLITE_OK || sqlite3_config(SQLITE_CONFIG_MALLOC, &plain) != SQLITE_OK ||
      sqlite3_initialize() != SQLITE_OK)
    _exit(2);
  const bool refused =
      memory_security_answer() ==
          "error: cipher_memory_security needs the wiping allocator, which this process does not use|0" &&
      !cipher::enable_memory_security() && !cipher::memory_security_enabled();
  _exit(refused ? 0 : 1);
}

// In a process of its own: SQLite is shut down and started again there.
TEST(CipherMemorySecurityDeathTest, IsRefusedWithoutTheWipingAllocator) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(refuse_without_the_wiping_allocator(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace unit_database_cipher_memory_security
}  // namespace qv::database
