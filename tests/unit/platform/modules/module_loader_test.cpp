// The modules opened on first use: each one is found beside the libraries and hands out its entry point; a
// missing module or entry is an error to report, not a crash; and the program links none of the stacks they
// hold, so that a start never loads them.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/desktop/desktop_services.hpp"
#include "platform/modules/module_loader.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "platform/pdf/pdf_service.hpp"

namespace unit_platform_modules_module_loader {
namespace {

using qv::platform::open_module_entry;

TEST(ModuleLoader, EachModuleIsFoundAndHandsOutItsEntryPoint) {
  const std::pair<const char*, const char*> modules[] = {
      {"libqv_ocr.so", "qv_ocr_platform"},
      {"libqv_keyring.so", "qv_keyring_vault"},
      {"libqv_desktop.so", "qv_desktop_services"},
      {"libqv_http.so", "qv_http_backend"},
      {"libqv_pdf.so", "qv_pdf_backend"},
  };
  for (const auto& [file, entry] : modules) {
    std::string error = "stale";
    EXPECT_NE(open_module_entry(file, entry, error), nullptr) << file << ": " << error;
    EXPECT_EQ(error, "") << file;
  }
  EXPECT_NE(qv::platform::desktop_services(), nullptr);
  EXPECT_EQ(qv::platform::ocr::linux_ocr_platform().unavailable(), std::nullopt);
  EXPECT_NE(qv::platform::pdf::pdf_backend(), nullptr);
}

TEST(ModuleLoader, AMissingModuleOrEntryIsReportedNotFatal) {
  std::string error;
  EXPECT_EQ(open_module_entry("libqv_absent.so", "qv_absent", error), nullptr);
  EXPECT_NE(error.find("libqv_absent.so"), std::string::npos) << error;
  EXPECT_EQ(open_module_entry("libqv_ocr.so", "qv_no_such_entry", error), nullptr);
  EXPECT_NE(error.find("qv_no_such_entry"), std::string::npos) << error;
}

// The standard output of a command.
std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string listing;
  if (!pipe) return listing;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) listing.append(buffer, n);
  return listing;
}

// What the dynamic loader maps when the program starts, read from `ldd`.
TEST(ModuleLoader, TheProgramLinksNoneOfTheStacksOfTheModules) {
  const std::string listing = output_of(std::string("ldd '") + QV_BINARY + "' 2>&1");
  ASSERT_NE(listing.find("libc.so"), std::string::npos) << listing;
  for (const char* stack : {"libpoppler", "libtesseract", "liblept", "libsecret", "libgio-", "libcurl", "libgssapi",
                            "libldap", "libssh", "libarchive", "libqpdf", "libgnutls", "libp11-kit", "libcrypto"}) {
    EXPECT_EQ(listing.find(stack), std::string::npos) << stack << " is loaded at every start:\n" << listing;
  }
}

// The program carries the project's code: it loads no library of ours, so the serve library, which calls the
// core without linking it, finds the program's core and never brings a second one.
TEST(ModuleLoader, TheProgramAndTheServeLibraryLoadNoCoreOfTheirOwn) {
  const std::string program = output_of(std::string("ldd '") + QV_BINARY + "' 2>&1");
  ASSERT_NE(program.find("libc.so"), std::string::npos) << program;
  EXPECT_EQ(program.find("libqv_"), std::string::npos) << program;
  const std::string serve = std::filesystem::path(QV_BINARY).parent_path() / "libqv_serve.so";
  if (!std::filesystem::exists(serve)) return;  // a build of static libraries keeps the serve front in the core
  // Its needed libraries only (its own name is in the listing too).
  const std::string needed = output_of("readelf -d '" + serve + "' 2>&1 | grep NEEDED");
  ASSERT_NE(needed.find("libcpp-httplib"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libqv_"), std::string::npos) << needed;
}

}  // namespace

}  // namespace unit_platform_modules_module_loader
