// A system library opened on first use that the workstation lacks (domain/lazy_library.hpp): the program starts
// and serves all the same; the work that needs the library fails as a damaged or refused input of that work
// fails, its absence is logged once, and nothing it refused is left half done. Each library is taken away in a
// run of its own by a preloaded shim (tests/preload/missing_libraries.cpp), and the same request is asked of a
// run that has them all: only the absence makes the difference.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "support/program_child.hpp"
#include "support/served_address.hpp"
#include "support/temp_dir.hpp"

namespace unit_platform_modules_missing_libraries {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const json kAdmin = json::array({"Alice", "Martin", "admin", "un mot de passe solide"});
const std::string kPdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

json byte_array(const std::string& bytes) {
  json out = json::array();
  for (char c : bytes) out.push_back(static_cast<unsigned char>(c));
  return out;
}

json error(const std::string& code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}

// The program's data, cache and export folders.
struct Home {
  qv::test::TempDir dir{"missing-libraries"};
  fs::path exports() const { return dir.path() / "exports"; }
  fs::path log() const { return dir.path() / "data" / "com.quentrovia.studio" / "logs" / "quentrovia-studio.log"; }
  Home() { fs::create_directories(exports()); }
};

// One run of `serve` on the home, without the libraries named in `missing` (none: every library there).
class Served {
 public:
  Served(const Home& home, const std::string& missing)
      : home_(home),
        log_before_(read_text(home.log()).size()),
        child_(home.dir.path(), {"serve", "--legacy-migration", "--export-dir", home.exports().string()},
               environment(missing)) {
    const std::string line = child_.line();
    const auto address = qv::test::served_address(line);
    if (!address) {
      ADD_FAILURE() << "no address from the program: «" << line << "»";
      return;
    }
    port_ = address->port;
    secret_ = address->secret;
  }
  ~Served() {
    if (child_.pid > 0) ::kill(child_.pid, SIGTERM);
    EXPECT_EQ(child_.wait_exit(std::chrono::seconds(20)), 0);
  }

  bool ready() const { return port_ > 0; }

  json call(const std::string& command, const json& args = json::object()) const {
    auto c = client();
    const auto r = c.Post("/ipc", {{"X-Quentrovia-Secret", secret_}}, json{{"command", command}, {"args", args}}.dump(),
                          "application/json");
    if (!r) return {{"lost", httplib::to_string(r.error())}};
    return json::parse(r->body, nullptr, false);
  }
  json ok(const std::string& command, const json& args = json::object()) const {
    json r = call(command, args);
    EXPECT_TRUE(r.contains("ok")) << command << ": " << r.dump();
    return r.value("ok", json());
  }
  // The page's entry, as a client that does or does not take brotli gets it: the status and the encoding.
  std::string page(const std::string& accepted) const {
    auto c = client();
    c.set_decompress(false);
    const auto r = c.Get("/", {{"X-Quentrovia-Secret", secret_}, {"Accept-Encoding", accepted}});
    if (!r) return "no answer";
    return std::to_string(r->status) + " " + r->get_header_value("Content-Encoding") + " " +
           (r->status == 200 ? std::string("page") : r->body);
  }
  // The lines this run added to the program's log that hold `text`.
  std::size_t logged(const std::string& text) const {
    const std::string added = read_text(home_.log()).substr(log_before_);
    std::size_t n = 0;
    for (std::size_t at = added.find(text); at != std::string::npos; at = added.find(text, at + 1)) ++n;
    return n;
  }

 private:
  static std::vector<std::string> environment(const std::string& missing) {
    if (missing.empty()) return {};
    const fs::path shim = fs::path(QV_BINARY).parent_path() / "libqv_test_missing_libraries.so";
    return {"LD_PRELOAD=" + shim.string(), "QV_TEST_MISSING_LIBRARIES=" + missing,
            "ASAN_OPTIONS=verify_asan_link_order=0"};
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }

  const Home& home_;
  std::size_t log_before_;
  qv::test::Child child_;
  int port_ = 0;
  std::string secret_;
};

const json kLogin = {{"username", "admin"}, {"password", "un mot de passe solide"}};

TEST(MissingLibraries, ArgonMissingNoAccountIsMadeAndNoneSignsIn) {
  Home home;
  {
    Served run(home, "libargon2");
    ASSERT_TRUE(run.ready());
    EXPECT_EQ(run.call("create_admin", {{"input", kAdmin}}), error("Storage", "Impossible de sécuriser le compte."));
    EXPECT_EQ(run.logged("Argon2 indisponible : "), 1u);
  }
  json refused;
  {
    // Nothing of the refused account was kept: it is made now, and a wrong password is refused.
    Served run(home, "");
    ASSERT_TRUE(run.ready());
    run.ok("create_admin", {{"input", kAdmin}});
    refused = run.call("login", {{"username", "admin"}, {"password", "pas le bon mot de passe"}});
    ASSERT_TRUE(refused.contains("error")) << refused;
    EXPECT_EQ(run.logged("indisponible : "), 0u);
  }
  Served run(home, "libargon2");
  ASSERT_TRUE(run.ready());
  // The right password is refused as a wrong one is.
  EXPECT_EQ(run.call("login", kLogin), refused);
  EXPECT_EQ(run.logged("Argon2 indisponible : "), 1u);
}

// The file's digest as `sha256sum` gives it, in lower-case hexadecimal.
std::string sha256sum(const std::string& file) {
  FILE* p = ::popen(("sha256sum '" + file + "'").c_str(), "r");
  if (!p) return "";
  char line[65] = {};
  const std::size_t n = std::fread(line, 1, 64, p);
  ::pclose(p);
  return std::string(line, n);
}

// A digest is the file's own with or without libcrypto: a logo imported on a workstation without it is named by its
// true SHA-256, and read back by it, as with it.
TEST(MissingLibraries, ALogoImportedWithoutLibcryptoIsNamedByTheFilesTrueDigest) {
  const std::string logo = std::string(QV_FIXTURES_DIR) + "/ui/logo-signalisation.png";
  const std::string digest = sha256sum(logo);
  ASSERT_EQ(digest.size(), 64u);
  const std::string picture = read_text(logo);
  Home home;
  for (const std::string missing : {"libcrypto", ""}) {
    SCOPED_TRACE(missing);
    Served run(home, missing);
    ASSERT_TRUE(run.ready());
    if (missing.empty()) run.ok("login", kLogin);
    else run.ok("create_admin", {{"input", kAdmin}});
    EXPECT_EQ(run.ok("import_company_logo", {{"path", logo}}), digest);
    const json answered = run.ok("company_logo", {{"hash", digest}});
    ASSERT_TRUE(answered.is_string()) << answered.dump();
    const std::string shown = answered.get<std::string>();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(shown.starts_with(prefix)) << shown.substr(0, 60);
    const auto bytes = qv::base64_decode(std::string_view(shown).substr(prefix.size()));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), picture);
  }
}

// What one library's absence changes: the observation asked of a run with every library and of a run without it.
struct Row {
  std::string library;  // as the shim names it
  std::string label;    // as the log names it
  std::function<std::string(const Served&)> observe;
  std::string with;     // the observation with the library
  std::string without;  // and without it
};

class WithoutOne : public ::testing::Test {
 protected:
  void SetUp() override {
    Served run(home, "");
    ASSERT_TRUE(run.ready());
    run.ok("create_admin", {{"input", kAdmin}});
    project = run.ok("save_project", {{"input", {{"name", "Poste de Vémars"}, {"number", "VEM-77"}, {"status", "active"},
                                                 {"details", json::object()}}}})
                  .get<std::string>();
    // The register workbook of the project, as the program writes it, and a damaged copy of it.
    run.ok("fa_export_excel", {{"projectId", project}});
    for (const auto& e : fs::directory_iterator(home.exports()))
      if (e.path().extension() == ".xlsx") workbook = e.path();
    ASSERT_FALSE(workbook.empty());
    const std::string bytes = read_text(workbook);
    // Kept outside the export folder, which each observation empties.
    const fs::path kept = home.dir.path() / workbook.filename();
    fs::rename(workbook, kept);
    workbook = kept;
    damaged = home.dir.path() / "damaged.xlsx";
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    damaged_reply = run.call("fa_import_excel", {{"projectId", project}, {"path", damaged.string()}}).dump();
  }
  // The names the export folder holds, emptied after.
  std::string exported() {
    std::string names;
    for (const auto& e : fs::directory_iterator(home.exports())) {
      names += (names.empty() ? "" : " | ") + e.path().filename().string();
      fs::remove(e.path());
    }
    return names;
  }

  Home home;
  std::string project;
  fs::path workbook, damaged;
  std::string damaged_reply;
};

TEST_F(WithoutOne, TheWorkThatNeedsItFailsAsADamagedInputDoesAndTheRestGoesOn) {
  const std::string logo = std::string(QV_FIXTURES_DIR) + "/ui/logo-signalisation.png";
  const auto reply = [](const json& r) { return r.contains("ok") ? std::string("ok") : r.dump(); };
  const std::vector<Row> rows = {
      {"libzip", "libzip",
       [&](const Served& s) {
         // A workbook the program wrote reads as a damaged one, and none is written.
         exported();
         const std::string imported = reply(s.call("fa_import_excel", {{"projectId", project}, {"path", workbook.string()}}));
         const std::string written = reply(s.call("fa_export_excel", {{"projectId", project}}));
         return imported + " · " + written + " · " + exported();
       },
       "ok · ok · " + workbook.filename().string(),
       damaged_reply + " · " + error("Validation", "Export Excel impossible.").dump() + " · "},
      {"libpng16", "libpng",
       [&](const Served& s) { return reply(s.call("import_company_logo", {{"path", logo}})); }, "ok",
       error("Storage", "PNG indisponible : la bibliothèque libpng ne peut pas être chargée.").dump()},
      {"libserialport", "libserialport", [&](const Served& s) { return reply(s.call("battery_ports")); }, "ok",
       error("Validation", "Liste des ports série indisponible.").dump()},
      {"libbrotlidec", "Brotli",
       // The page's files are kept packed: a client that takes them packed still gets them.
       [&](const Served& s) {
         const std::string plain = s.page("identity");
         return plain + " · " + s.page("br");
       },
       "200  page · 200 br page",
       "404  Introuvable · 200 br page"},
      {"libicuuc", "ICU",
       // The export-name rule cannot tell the characters beyond ASCII apart: each is replaced.
       [&](const Served& s) {
         exported();
         const std::string saved = reply(
             s.call("planning_save_file", {{"projectId", project}, {"bytes", byte_array(kPdf)}, {"fileName", "Réseau été — n°2.pdf"}}));
         return saved + " · " + exported();
       },
       "ok · Réseau été — n°2.pdf", "ok · R_seau _t_ _ n_2.pdf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.library);
    {
      Served run(home, "");
      ASSERT_TRUE(run.ready());
      run.ok("login", kLogin);
      EXPECT_EQ(row.observe(run), row.with);
      EXPECT_EQ(run.logged(" indisponible : "), 0u);
    }
    Served run(home, row.library);
    ASSERT_TRUE(run.ready());
    run.ok("login", kLogin);
    EXPECT_EQ(row.observe(run), row.without);
    // Logged once, however often the work asks for it; the project is still there.
    row.observe(run);
    EXPECT_EQ(run.logged(row.label + " indisponible : "), 1u);
    EXPECT_EQ(run.logged(" indisponible : "), 1u);
    EXPECT_TRUE(run.ok("list_projects").dump().find(project) != std::string::npos);
  }
}

}  // namespace
}  // namespace unit_platform_modules_missing_libraries
