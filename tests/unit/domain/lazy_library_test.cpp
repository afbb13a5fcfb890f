// A system library opened on first use: found, it hands out its functions; missing, or without one of the
// functions asked for, the table is none, the reason is logged once, and asking again changes nothing.

#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "domain/lazy_library.hpp"
#include "support/schema_db.hpp"

namespace unit_domain_lazy_library {
namespace {

// strlen and strcmp from the C library, which every process has loaded.
struct Present {
  QV_LAZY_FUNCTION(strlen);
  QV_LAZY_FUNCTION(strcmp);
  bool resolve(qv::LazyLibrary& library) { return QV_LAZY_RESOLVE(library, strlen) && QV_LAZY_RESOLVE(library, strcmp); }
};

struct MissingFunction {
  QV_LAZY_FUNCTION(strlen);
  void* (*absent)() = nullptr;
  bool resolve(qv::LazyLibrary& library) {
    return QV_LAZY_RESOLVE(library, strlen) && library.resolve(absent, "qv_no_such_function");
  }
};

TEST(LazyLibrary, FoundMissingOrIncomplete) {
  qv::database::testing::LogCapture logs;
  qv::LazyApi<Present> libc("libc.so.6", "libc");
  const Present* present = libc.get();
  ASSERT_NE(present, nullptr);
  EXPECT_EQ(present->strlen("abc"), 3u);
  EXPECT_EQ(libc.get(), present);
  EXPECT_TRUE(libc.failure().empty());

  qv::LazyApi<Present> gone("libqv-no-such-library.so.0", "Bibliothèque d’essai");
  EXPECT_EQ(gone.get(), nullptr);
  EXPECT_EQ(gone.get(), nullptr);
  EXPECT_TRUE(gone.failure().starts_with("Bibliothèque d’essai indisponible : ")) << gone.failure();

  qv::LazyApi<MissingFunction> incomplete("libc.so.6", "libc");
  EXPECT_EQ(incomplete.get(), nullptr);
  EXPECT_EQ(incomplete.failure(), "libc indisponible : libc.so.6 sans qv_no_such_function");

  // Each reason once, however often the tables are asked for.
  constexpr std::string_view kTarget = "quentrovia_studio_lib::modules";
  EXPECT_EQ(logs.messages(kTarget, "Bibliothèque d’essai indisponible").size(), 1u);
  EXPECT_EQ(logs.messages(kTarget, "sans qv_no_such_function").size(), 1u);
  EXPECT_TRUE(logs.messages(kTarget, "libc indisponible : libc.so.6 sans").size() == 1u);
}

}  // namespace
}  // namespace unit_domain_lazy_library
