// The reference library under a power cut: a PDF imported and answered reads back after the restart (its row
// never outlives its object), and a library backup answered is complete after the restart, while a backup cut
// short leaves no folder behind once the program started again, whatever the instant of the cut.

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "power_cut.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_platform_power_cut_library {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qv::power_cut;

// An administrator and one notice with its edition "e1", written before any cut.
void seed(Home& home) {
  {
    auto p = home.start();
    ASSERT_TRUE(p->ready());
    p->ok("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}});
    EXPECT_EQ(p->stop(), 0);
  }
  const std::string admin = home.sql("SELECT id FROM users WHERE username='admin'");
  qv::test::sql_rows(home.database(),
                     "INSERT INTO reference_documents(id,number,title,archived,created_by,created_at,updated_by,"
                     "updated_at) VALUES('d1','IN 1','Notice',0,'" + admin + "','t','" + admin + "','t');"
                     "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,"
                     "updated_by,updated_at) VALUES('e1','d1','v1','{}','" + admin + "','t','" + admin + "','t')");
}

// The bytes of a binary answer (an array of byte values).
std::string bytes_of(const json& reply) {
  std::string out;
  if (!reply.contains("ok") || !reply["ok"].is_array()) return out;
  for (const auto& b : reply["ok"]) out += static_cast<char>(b.get<int>());
  return out;
}

json attach(Home& home, const fs::path& pdf) {
  return {{"edition", "e1"},
          {"revision", std::stoll(home.sql("SELECT revision FROM reference_editions WHERE id='e1'"))},
          {"path", pdf.string()},
          {"reuse", false}};
}

TEST(PowerCut, PdfImportedIntoTheLibrary) {
  Home home;
  seed(home);
  std::vector<std::string> pdfs;
  run_case({.name = "library import",
            .home = [&](int) -> Home& { return home; },
            .round =
                [&](Home& h, int i) {
                  pdfs.push_back(qv::test::plain_pdf(i + 1));
                  const fs::path file = h.path() / ("notice-" + std::to_string(i) + ".pdf");
                  qv::test::write_all(file, pdfs.back());
                  return Round{"attach_reference_pdf", attach(h, file)};
                },
            .kept =
                [&](Home&, Program& p, const json& saved) {
                  const json read = p.call("read_reference_pdf", {{"id", saved.value("id", "")}});
                  EXPECT_EQ(bytes_of(read), pdfs.back()) << read.dump().substr(0, 300);
                  return bytes_of(read) == pdfs.back();
                },
            // Every row a cut left names an object that reads back.
            .after =
                [](Home& h, Program& p) {
                  for (const auto& row : qv::test::sql_rows(h.database(), "SELECT id FROM reference_files")) {
                    const json read = p.call("read_reference_pdf", {{"id", row.at(0)}});
                    EXPECT_FALSE(bytes_of(read).empty()) << read.dump();
                  }
                }});
}

// The names under a folder, for a failure's message.
std::string entries_of(const fs::path& folder) {
  std::string out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out += " " + fs::relative(it->path(), folder).string();
  return out;
}

// A backup folder in the export folder: named as a backup, with its manifest, a database that reads whole
// with the library's rows, and one object per digest.
void expect_complete(const fs::path& folder, const std::string& files) {
  std::ifstream in(folder / "manifest.json");
  const json manifest = json::parse(in, nullptr, false);
  EXPECT_EQ(manifest.value("format", ""), "quentrovia-backup") << folder;
  EXPECT_EQ(qv::test::sql_text(folder / "quentrovia.sqlite", "PRAGMA integrity_check"), "ok") << folder;
  EXPECT_EQ(qv::test::sql_text(folder / "quentrovia.sqlite", "SELECT count(*) FROM reference_files"), files) << folder;
  EXPECT_EQ(std::to_string(std::distance(fs::directory_iterator(folder / "reference-objects"), fs::directory_iterator())),
            files)
      << folder;
}

TEST(PowerCut, LibraryBackupIsCompleteOrAbsent) {
  Home home;
  seed(home);
  {
    qv::test::write_all(home.path() / "notice.pdf", qv::test::plain_pdf(2));
    auto p = home.start();
    sign_in(*p);
    p->ok("attach_reference_pdf", attach(home, home.path() / "notice.pdf"));
    EXPECT_EQ(p->stop(), 0);
  }
  std::vector<std::string> answered;
  run_case({.name = "library backup",
            .home = [&](int) -> Home& { return home; },
            .round = [](Home& h, int) { return Round{"backup_reference_library", {{"destination", h.exports().string()}}}; },
            .kept =
                [&](Home&, Program&, const json& saved) {
                  const fs::path folder = saved.get<std::string>();
                  answered.push_back(folder.filename().string());
                  return fs::exists(folder / "manifest.json");
                },
            // The start removed what an interrupted backup left: only complete backups remain, the answered
            // ones among them.
            .after =
                [&](Home& h, Program&) {
                  for (const auto& e : fs::directory_iterator(h.exports())) {
                    const std::string name = e.path().filename().string();
                    if (!name.starts_with("quentrovia-backup-")) {
                      ADD_FAILURE() << "left after the restart: " << name << " holding " << entries_of(e.path()) << " notes " << entries_of(h.data() / "reference-backups-pending");
                      continue;
                    }
                    expect_complete(e.path(), "1");
                  }
                  for (const auto& name : answered) EXPECT_TRUE(fs::exists(h.exports() / name)) << name;
                }});
}

}  // namespace
}  // namespace unit_platform_power_cut_library
