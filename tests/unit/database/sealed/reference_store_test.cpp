// The content-addressed store of library PDFs: writing once by digest, proving a row's object before it is
// handed out, and the sweep that clears debris, keeps what is not its own and moves damaged copies aside.

#include <sys/stat.h>

#include "database/schema/database.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/reference_objects.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "database/sql/connection.hpp"
#include "domain/encoding.hpp"
#include "test_support.hpp"

namespace qv::database::testing {
namespace unit_database_sealed_reference_store {

namespace {

class ReferenceStoreTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    auto opened = open_database(":memory:");
    ASSERT_TRUE(opened) << opened.error().diagnostic();
    conn_.emplace(std::move(*opened));
    objects_ = dir_ / "profile" / "reference-objects";
  }
  // A local file row naming `digest`.
  void add_row(const std::string& id, const std::string& digest) {
    auto r = conn_->execute(
        "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
        "original_name,notes,created_by,created_at) VALUES(?1,'IN 1','T','1','','document','',1,?2,?1,'',NULL,'t')",
        id, digest);
    ASSERT_TRUE(r) << r.error().text();
  }
  std::string message(const Status& s) { return s ? "ok" : s.error().message(); }
  template <class T>
  std::string message(const Result<T>& r) {
    return r ? "ok" : r.error().message();
  }

  std::optional<Connection> conn_;
  fs::path objects_;
};

TEST_F(ReferenceStoreTest, StoresOnceByDigestAndNeverReplacesAnExistingObject) {
  const Bytes pdf = pattern(5000, 1);
  const std::string digest = qv::sha256_hex(pdf);
  ASSERT_TRUE(store_reference_object(objects_, digest, pdf));  // folder made with its parents
  const fs::path object = objects_ / (digest + ".pdf");
  EXPECT_EQ(get_file(object), pdf);
  ASSERT_TRUE(store_reference_object(objects_, digest, pdf));  // again: nothing written, success

  // A damaged copy under the name: refused, the stored copy untouched.
  put_file(object, pattern(10, 2));
  EXPECT_EQ(message(store_reference_object(objects_, digest, pdf)), kStoredCopyCorruptMessage);
  EXPECT_EQ(get_file(object), pattern(10, 2));
  // Bytes that are not what the caller says: the read-back check refuses them before the rename.
  const std::string other = std::string(64, 'a');
  EXPECT_EQ(message(store_reference_object(objects_, other, pdf)), kCopyCheckFailedMessage);
  EXPECT_FALSE(fs::exists(objects_ / (other + ".pdf")));
  // No temporary file outlives a write, failed or not.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(objects_)) entries += e.path().extension() == ".tmp";
  EXPECT_EQ(entries, 0u);
}

TEST_F(ReferenceStoreTest, SealedFolderHoldsCiphertextUnderThePlainDigest) {
  fs::create_directories(objects_);
  ASSERT_TRUE(register_profile_key(objects_.parent_path(), make_profile_key(key_record(9, 4))));
  const Bytes pdf = pattern(70'000, 5);
  const std::string digest = qv::sha256_hex(pdf);
  add_row("f1", digest);
  ASSERT_TRUE(store_reference_object(objects_, digest, pdf));
  const Bytes stored = get_file(objects_ / (digest + ".pdf"));
  ASSERT_GE(stored.size(), 8u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 8), kSealedMagic);
  auto read = read_verified_reference_file(*conn_, objects_, "f1");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, pdf);
}

TEST_F(ReferenceStoreTest, RowsAreProvedBeforeTheirBytesAreHandedOut) {
  const Bytes pdf = pattern(300, 3);
  const std::string digest = qv::sha256_hex(pdf);
  ASSERT_TRUE(store_reference_object(objects_, digest, pdf));
  add_row("good", digest);
  add_row("missing", qv::sha256_hex(pattern(3, 4)));
  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  add_row("upper", upper);
  add_row("bad-hex", std::string(63, 'a') + "g");

  auto path = verify_reference_file_integrity(*conn_, objects_, "good");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, fs::canonical(objects_ / (digest + ".pdf")));
  EXPECT_EQ(*read_verified_reference_file(*conn_, objects_, "good"), pdf);

  struct Case {
    const char* id;
    std::string_view message;
  };
  const Case cases[] = {
      {"unknown", kFileRowMissingMessage},
      {"missing", kLocalFileMessage},  // a missing object is a file error, not an integrity one
      {"bad-hex", kStoredDigestInvalidMessage},
      {"upper", kLocalFileMessage},  // no object under the upper-case name
  };
  for (const auto& c : cases) EXPECT_EQ(message(verify_reference_file_integrity(*conn_, objects_, c.id)), c.message) << c.id;

  // An object replaced by other bytes, and one that is a link leading out of the folder.
  put_file(objects_ / (digest + ".pdf"), pattern(300, 9));
  EXPECT_EQ(message(verify_reference_file_integrity(*conn_, objects_, "good")), kOpenIntegrityMessage);
  const fs::path outside = dir_ / "outside.pdf";
  put_file(outside, pdf);
  fs::remove(objects_ / (digest + ".pdf"));
  fs::create_symlink(outside, objects_ / (digest + ".pdf"));
  EXPECT_EQ(message(verify_reference_file_integrity(*conn_, objects_, "good")), kOpenIntegrityMessage);
  EXPECT_EQ(message(read_verified_reference_file(*conn_, objects_, "good")), kOpenIntegrityMessage);
}

TEST_F(ReferenceStoreTest, SweepClearsDebrisKeepsWhatIsNotItsOwnAndMovesDamagedCopiesAside) {
  EXPECT_TRUE(sweep_reference_objects(*conn_, objects_));  // no folder: nothing to do
  fs::create_directories(objects_ / "sub");
  const Bytes wanted = pattern(100, 1), pinned = pattern(100, 2), damaged = pattern(100, 3);
  const std::string w = qv::sha256_hex(wanted), p = qv::sha256_hex(pinned), d = qv::sha256_hex(damaged);
  const std::string unwanted = qv::sha256_hex(pattern(100, 4));
  add_row("w", w);
  add_row("d", d);
  ASSERT_TRUE(conn_->execute("INSERT INTO reference_object_pins VALUES(?1,100,1,'t')", p));
  put_file(objects_ / (w + ".pdf"), wanted);
  put_file(objects_ / (p + ".pdf"), pinned);
  put_file(objects_ / (d + ".pdf"), pattern(100, 8));  // wanted, but not its digest's content
  // Digest names in either case are judged; the rows name them exactly, so an upper-case name stays only while a
  // row holds that same text, and is never taken for a damaged copy.
  auto upper_of = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string upper = upper_of(unwanted);
  const std::string upper_kept = upper_of(qv::sha256_hex(pattern(100, 5)));
  add_row("u", upper_kept);
  const std::vector<std::string> kept = {w + ".pdf", p + ".pdf", upper_kept + ".pdf", unwanted + ".PDF", "notes.pdf",
                                         std::string(63, 'a') + "z.pdf", "a.b", "sub"};
  const std::vector<std::string> removed = {unwanted + ".pdf", upper + ".pdf", "abc.tmp", new_id() + ".tmp"};
  for (const auto& name : kept)
    if (name != "sub" && !fs::exists(objects_ / name)) put_file(objects_ / name, {1, 2, 3});
  for (const auto& name : removed) put_file(objects_ / name, {1});

  ASSERT_TRUE(sweep_reference_objects(*conn_, objects_));
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(objects_ / name)) << name;
  for (const auto& name : removed) EXPECT_FALSE(fs::exists(objects_ / name)) << name;
  EXPECT_FALSE(fs::exists(objects_ / (d + ".pdf")));
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(objects_))
    if (e.path().filename().string().starts_with(d + ".corrupt-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(get_file(aside[0]), pattern(100, 8));
  // A later sweep leaves the quarantined copy alone.
  ASSERT_TRUE(sweep_reference_objects(*conn_, objects_));
  EXPECT_TRUE(fs::exists(aside[0]));
}

TEST_F(ReferenceStoreTest, SweepLeavesSealedObjectsWhoseKeyIsNotRegisteredYet) {
  fs::create_directories(objects_);
  const Bytes pdf = pattern(100, 6);
  const std::string digest = qv::sha256_hex(pdf);
  add_row("f", digest);
  const Bytes sealed = seal_blob(key_record(3, 3), pdf).value();
  put_file(objects_ / (digest + ".pdf"), sealed);
  ASSERT_TRUE(sweep_reference_objects(*conn_, objects_));
  EXPECT_EQ(get_file(objects_ / (digest + ".pdf")), sealed);
}

}  // namespace
}  // namespace unit_database_sealed_reference_store
}  // namespace qv::database::testing
