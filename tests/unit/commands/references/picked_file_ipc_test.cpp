// A file picked for the reference library, as inspect_reference_pdf, attach_reference_pdf and
// import_reference_catalog read it: whatever stands at the path (a path that is not a full one, nothing, a folder,
// a link, a device, a FIFO, a socket, a file one byte too long), the answer says what it is, never the encrypted
// storage's text (nothing of it is encrypted), and nothing is stored; a file of exactly the limit is read and
// judged as a PDF.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/sql/connection.hpp"
#include "router/router.hpp"
#include "support/ipc_in_process.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_commands_references_picked_file_ipc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::uint64_t kLimit = 104'857'600;
const json kNotAPdf = {{"code", "Validation"}, {"message", "Ce fichier n’est pas un PDF."}};
const json kNotAFile = {{"code", "Validation"}, {"message", "Fichier symbolique ou irrégulier refusé."}};
const json kNotFull = {{"code", "Validation"}, {"message", "Fichier invalide : un chemin complet est attendu."}};
json missing(const fs::path& p) {
  return {{"code", "Validation"},
          {"message", "Fichier introuvable : « " + p.string() + " ». Vérifiez son emplacement, puis choisissez-le de "
                      "nouveau."}};
}
json too_large(int megabytes) {
  return {{"code", "Validation"}, {"message", "Fichier trop volumineux : " + std::to_string(megabytes) + " Mo au plus."}};
}

void sparse(const fs::path& p, std::uint64_t size) {
  const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// A listening socket bound at `p`, open until the end of the test.
struct Socket {
  explicit Socket(const fs::path& p) : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    EXPECT_LT(p.native().size(), sizeof addr.sun_path);
    std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << p;
  }
  ~Socket() { ::close(fd); }
  int fd;
};

TEST(PickedFileIpc, EveryPathThatIsNoReadableFileWithinTheLimitIsToldWhatItIs) {
  qv::test::InProcessIpc ipc;
  ASSERT_TRUE(ipc.ready());
  const fs::path home = ipc.home();
  const auto call = [&](const std::string& name, const json& args) {
    auto r = qv::router::call_blocking(ipc.app, name, args);
    return r ? json{{"ok", json::parse(*r)}} : json{{"error", json::parse(qv::router::failure_json(r.error()))}};
  };
  ASSERT_TRUE(call("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}})
                  .contains("ok"));
  {
    auto lock = ipc.app.state->store.lock();
    ASSERT_TRUE(lock);
    ASSERT_TRUE((*lock)->connection->execute_batch(
        "INSERT INTO reference_documents(id,number,title,archived,created_by,created_at,updated_by,updated_at) "
        "SELECT 'd1','IN 1','Notice',0,id,'t',id,'t' FROM users WHERE username='admin';"
        "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,updated_at) "
        "SELECT 'e1','d1','v1','{}',id,'t',id,'t' FROM users WHERE username='admin'"));
  }

  const std::string pdf = qv::test::plain_pdf(2);
  qv::test::write_all(home / "notice.pdf", pdf);
  fs::create_directory(home / "dossier.pdf");
  fs::create_symlink("/dev/zero", home / "zero.pdf");
  fs::create_symlink(home / "notice.pdf", home / "lien.pdf");
  ASSERT_EQ(::mkfifo((home / "tube.pdf").c_str(), 0600), 0);
  Socket socket(home / "prise.pdf");
  sparse(home / "limite.pdf", kLimit);
  sparse(home / "trop.pdf", kLimit + 1);

  struct Case {
    fs::path path;
    json error;
  };
  const std::vector<Case> cases = {
      {"notice.pdf", kNotFull},  // the page hands the full path it picked
      {home / "absent.pdf", missing(home / "absent.pdf")},
      {home / "absent" / "notice.pdf", missing(home / "absent" / "notice.pdf")},
      {home / "notice.pdf" / "x.pdf", missing(home / "notice.pdf" / "x.pdf")},  // a file on the way
      {home / "dossier.pdf", kNotAFile},
      {home / "zero.pdf", kNotAFile},   // a link to a device
      {home / "lien.pdf", kNotAFile},   // a link to a good PDF: never followed
      {home / "tube.pdf", kNotAFile},   // refused before it is opened: nothing blocks
      {home / "prise.pdf", kNotAFile},
      {"/dev/null", kNotAFile},
      {home / "trop.pdf", too_large(100)},  // one byte over the limit
      {home / "limite.pdf", kNotAPdf},      // the limit itself is read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(call("inspect_reference_pdf", {{"path", c.path.string()}}), json({{"error", c.error}}));
    EXPECT_EQ(call("attach_reference_pdf", {{"edition", "e1"}, {"revision", 1}, {"path", c.path.string()}, {"reuse", false}}),
              json({{"error", c.error}}));
  }
  // The catalogue itself, and a PDF it lists (in its folder, which a relative catalogue path is taken from).
  const json entry = {{"number", "IN 2"}, {"title", "Notice"}, {"version", "v1"}, {"versionDate", "2024-01-01"},
                      {"kind", "document"}, {"category", "Signalisation"}, {"pages", 2},
                      {"sha256", std::string(64, 'a')}, {"notes", ""}};
  const auto catalog_of = [&](const std::string& listed) {
    json e = entry;
    e["path"] = listed;
    return json{{"schemaVersion", 1}, {"documents", json::array({e})}}.dump();
  };
  qv::test::write_all(home / "absent.json", catalog_of("absent.pdf"));
  qv::test::write_all(home / "dossier.json", catalog_of("dossier.pdf"));
  fs::create_directory(home / "catalogue.json");
  sparse(home / "gros.json", 2'097'153);
  // A listed PDF's refusal names its entry after it.
  const std::vector<Case> catalogs = {
      {home / "manquant.json", missing(home / "manquant.json")},
      {home / "catalogue.json", kNotAFile},
      {home / "gros.json", too_large(2)},
      {home / "absent.json", missing(home / "absent.pdf")},
      {home / "dossier.json", kNotAFile},
  };
  for (const auto& c : catalogs) {
    SCOPED_TRACE(c.path.string());
    const json answer = call("import_reference_catalog", {{"path", c.path.string()}});
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["error"]["code"], c.error["code"]);
    const std::string message = answer["error"]["message"].get<std::string>();
    const std::string expected = c.error["message"].get<std::string>();
    if (c.path.filename() == "absent.json" || c.path.filename() == "dossier.json") {
      EXPECT_TRUE(message.starts_with(expected + " Entrée 1 du catalogue")) << message;
    } else {
      EXPECT_EQ(message, expected);
    }
  }
  // Nothing was stored; the file itself is taken by both.
  const auto files = [&] {
    auto lock = ipc.app.state->store.lock();
    return (*lock)->connection->query_row<std::int64_t>("SELECT count(*) FROM reference_files").value_or(-1);
  };
  EXPECT_EQ(files(), 0);
  EXPECT_EQ(call("inspect_reference_pdf", {{"path", (home / "notice.pdf").string()}}),
            json({{"ok", {{"pages", 2}, {"size", pdf.size()}}}}));
  EXPECT_TRUE(call("attach_reference_pdf", {{"edition", "e1"}, {"revision", 1}, {"path", (home / "notice.pdf").string()},
                                            {"reuse", false}})
                  .contains("ok"));
  EXPECT_EQ(files(), 1);
}

}  // namespace
}  // namespace unit_commands_references_picked_file_ipc
