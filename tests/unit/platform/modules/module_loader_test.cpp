// The modules opened on first use: each one is found beside the libraries and hands out its entry point; a
// missing module or entry is an error to report, not a crash; and the program links none of the stacks they
// hold, so that a start never loads them.

#include <cstdio>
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

// What the dynamic loader maps when the program starts, read from `ldd`.
TEST(ModuleLoader, TheProgramLinksNoneOfTheStacksOfTheModules) {
  const std::string command = std::string("ldd '") + QV_BINARY + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::string listing;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) listing.append(buffer, n);
  ASSERT_NE(listing.find("libc.so"), std::string::npos) << listing;
  for (const char* stack : {"libpoppler", "libtesseract", "liblept", "libsecret", "libgio-", "libcurl",
                            "libgssapi", "libldap", "libssh", "libarchive", "libqpdf", "libgnutls", "libp11-kit"}) {
    EXPECT_EQ(listing.find(stack), std::string::npos) << stack << " is loaded at every start:\n" << listing;
  }
}

}  // namespace

}  // namespace unit_platform_modules_module_loader
