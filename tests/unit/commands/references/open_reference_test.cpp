// open_reference with an opener double: a plain object is handed over in place; a sealed one reaches the
// viewer only as a private clear copy in the runtime folder, never in the data folder.

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/references/remote_pdf.hpp"
#include "commands/references/library.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/reference_objects.hpp"
#include "domain/encoding.hpp"
#include "platform/opener.hpp"
#include "support/signed_in_store.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_references_open_reference {
namespace {

namespace fs = std::filesystem;

// Every URI is recorded whatever answer is given, so opened.size() counts attempts rather than
// successes; accept alone decides what the caller is told.
class RecordingOpener : public qv::platform::Opener {
 public:
  bool open_uri(std::string_view uri) override {
    // Recorded before the answer and copied into an owned string, because the view may not outlive
    // the call.
    opened.emplace_back(uri);
    return accept;
  }
  std::vector<std::string> opened;
  bool accept = true;
};

// Binary mode keeps the bytes exact for comparison with pdf. A file that cannot be opened comes
// back as an empty string, not as an error.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wires an App to a signed-in administrator, a recording opener and two separate folders, so a
// test can tell what landed in the data folder from what landed in the runtime folder. app holds
// plain pointers to state and opener; being declared last, it is destroyed before opener.
class OpenReference : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    SignedIn::SetUp();
    sign_in("admin", "00000000-0000-4000-8000-0000000000b2");
    app.state = state.get();
    app.opener = &opener;
    app.data_dir = data.path();
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  }
  // The environment belongs to the whole process, so a value left set would reach the tests that
  // run next.
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
  // Writes the library row and the stored object under one digest, which is how open_reference
  // gets from an id to a file. A profile key must be registered before this call for the object to
  // be stored sealed. A failed ASSERT here leaves the helper but does not stop the calling test.
  void add_file(const std::string& id) {
    const std::string digest = qv::sha256_hex(std::string_view(pdf));
    ASSERT_TRUE(db->execute(
        "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
        "notes,created_by,created_at) VALUES(?1,'IN 1','T','1','','document','',1,?2,'a.pdf','',NULL,'t')",
        id, digest));
    const auto* p = reinterpret_cast<const std::uint8_t*>(pdf.data());
    ASSERT_TRUE(qv::database::store_reference_object(data.path() / "reference-objects", digest, {p, pdf.size()}));
  }
  std::string message(const qv::Status& s) { return s ? "ok" : s.error().message(); }

  const std::string pdf = "%PDF-1.4 contenu de test";
  qv::test::TempDir data{"data"}, runtime{"run"};
  RecordingOpener opener;
  qv::App app;
};

TEST_F(OpenReference, PlainObjectIsOpenedInPlaceOnceProved) {
  add_file("f1");
  ASSERT_EQ(message(qv::commands::references::open_reference(app, "f1")), "ok");
  // The opener receives the resolved path, so the expected one is resolved too, or a link in the
  // temporary folder's path would make them differ. canonical() needs the file to exist.
  const fs::path object = fs::canonical(data.path() / "reference-objects" / (qv::sha256_hex(std::string_view(pdf)) + ".pdf"));
  EXPECT_EQ(opener.opened, std::vector<std::string>{"file://" + object.string()});

  opener.accept = false;
  EXPECT_EQ(message(qv::commands::references::open_reference(app, "f1")), qv::commands::references::kViewerFailedMessage);
  // The file keeps its name while its content changes, so the digest in the name and in the row no
  // longer matches the bytes.
  std::ofstream(object, std::ios::trunc) << "altéré";
  // Accepting again ensures that the next failure comes from the damaged copy and not from the
  // viewer.
  opener.accept = true;
  // A copy no longer intact is fetched again on demand first, and a local file is in no catalogue.
  EXPECT_EQ(message(qv::commands::references::open_reference(app, "f1")), qv::commands::references::kUpdateCatalogueMessage);
  // One accepted and one refused attempt came before; the damaged copy never reached the opener.
  EXPECT_EQ(opener.opened.size(), 2u);
  sign_in("technician");
  EXPECT_EQ(message(qv::commands::references::open_reference(app, "f1")),
            "Accès aux référentiels non autorisé : demandez-le à votre administrateur");
}

TEST_F(OpenReference, SealedObjectReachesTheViewerAsAPrivateCopyInTheRuntimeFolder) {
  std::array<std::uint8_t, 64> record{};
  // Gives 1, 4, 7 and so on up to 63 * 3 + 1 = 190, so no value wraps in a byte and the key is the
  // same in each run.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 3 + 1);
  // Registered before add_file, since the key has to be known when the object is written.
  ASSERT_TRUE(qv::database::register_profile_key(data.path(), std::make_shared<const qv::database::ProfileKey>(std::span<const std::uint8_t, 64>(record))));
  add_file("f1");
  ASSERT_EQ(message(qv::commands::references::open_reference(app, "f1")), "ok");
  ASSERT_EQ(opener.opened.size(), 1u);
  const std::string prefix = "file://" + (runtime.path() / "quentrovia-viewer").string() + "/";
  // Must stop the test on failure: the substr below assumes that the prefix is there and keeps
  // just the file name after it.
  ASSERT_TRUE(opener.opened[0].starts_with(prefix)) << opener.opened[0];
  const fs::path copy = runtime.path() / "quentrovia-viewer" / opener.opened[0].substr(prefix.size());
  EXPECT_EQ(read_all(copy), pdf);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing clear was written into the data folder.
  for (const auto& e : fs::recursive_directory_iterator(data.path()))
    if (e.is_regular_file()) {
      EXPECT_NE(read_all(e.path()), pdf) << e.path();
    }

  // A viewer that cannot be started leaves no copy; without a runtime folder nothing is opened.
  opener.accept = false;
  EXPECT_EQ(message(qv::commands::references::open_reference(app, "f1")), qv::commands::references::kViewerFailedMessage);
  // The one entry left is the copy from the first, accepted opening; the refused attempt removed
  // its own.
  EXPECT_EQ(std::distance(fs::directory_iterator(runtime.path() / "quentrovia-viewer"), fs::directory_iterator()), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  // With the opener willing again, the failure below can only come from the missing runtime
  // folder, and the count stays at two.
  opener.accept = true;
  EXPECT_EQ(message(qv::commands::references::open_reference(app, "f1")), qv::commands::references::kViewerFailedMessage);
  EXPECT_EQ(opener.opened.size(), 2u);
}

}  // namespace

namespace {

TEST(ReferenceObjectsDir, ArmedCentralProfileUsesItsOwnFolder) {
  qv::App app;
  app.data_dir = "/donnees";
  qv::ManualClock clock{1'780'000'000};
  qv::ProcessState local{clock};
  // Left null on purpose: the folder has to be worked out from data_dir and the guard, without a
  // query.
  std::shared_ptr<qv::database::Connection> none;
  qv::AppState state(none, local);
  app.state = &state;
  EXPECT_EQ(qv::commands::references::reference_objects_dir(app).value(), fs::path("/donnees/reference-objects"));

  qv::ProcessState central{clock};
  qv::AppState central_state(none, central);
  // data_dir still says "/donnees", so a result under "/profils/p1" can only come from the guard.
  app.state = &central_state;
  qv::Guard g = qv::Guard::initial(true);
  g.profile_dir = "/profils/p1";
  ASSERT_TRUE(central.create_guard(g));
  EXPECT_EQ(qv::commands::references::reference_objects_dir(app).value(), fs::path("/profils/p1/reference-objects"));
  (*central.guard()->write())->profile_dir.reset();
  // A guard without a profile folder gives an error instead of falling back to
  // "/donnees/reference-objects".
  EXPECT_EQ(qv::commands::references::reference_objects_dir(app).error().message(), "Dossier documentaire indisponible.");
}

}  // namespace

}  // namespace unit_commands_references_open_reference
