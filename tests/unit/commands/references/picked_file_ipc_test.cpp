// A file picked for the reference library, as inspect_reference_pdf and attach_reference_pdf read it: whatever
// stands at the path (nothing, a folder, a link, a device, a FIFO, a socket, a file one byte too long), the one
// answer of the stored-object read, Storage "Stockage chiffré inaccessible ou altéré…", with nothing stored; a
// file of exactly the limit is read and judged as a PDF.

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
const json kStorage = {{"code", "Storage"},
                       {"message", "Stockage chiffré inaccessible ou altéré. Données conservées ; récupération requise."}};
const json kNotAPdf = {{"code", "Validation"}, {"message", "Ce fichier n’est pas un PDF."}};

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

TEST(PickedFileIpc, EveryPathThatIsNoReadableFileWithinTheLimitGetsTheStoredObjectReadsAnswer) {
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
      {home / "absent.pdf", kStorage},
      {home / "dossier.pdf", kStorage},
      {home / "zero.pdf", kStorage},   // a link to a device
      {home / "lien.pdf", kStorage},   // a link to a good PDF: never followed
      {home / "tube.pdf", kStorage},   // refused before it is opened: nothing blocks
      {home / "prise.pdf", kStorage},
      {"/dev/null", kStorage},
      {home / "trop.pdf", kStorage},   // one byte over the limit
      {home / "limite.pdf", kNotAPdf},  // the limit itself is read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(call("inspect_reference_pdf", {{"path", c.path.string()}}), json({{"error", c.error}}));
    EXPECT_EQ(call("attach_reference_pdf", {{"edition", "e1"}, {"revision", 1}, {"path", c.path.string()}, {"reuse", false}}),
              json({{"error", c.error}}));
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
