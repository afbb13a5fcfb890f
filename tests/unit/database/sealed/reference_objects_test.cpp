// Reference objects: verification against the manifest, installation by hard link, quarantine of damaged
// objects (plain and sealed), refusal of links and folders, cancellation.

#include <openssl/evp.h>
#include <sys/stat.h>

#include "database/sealed/protected_files.hpp"
#include "database/sealed/reference_objects.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "test_support.hpp"

namespace qv::database::testing {
namespace unit_database_sealed_reference_objects {

namespace {

// 100 MiB, the bound of a reference object, stated as a figure rather than borrowed from the code.
constexpr std::size_t kObjectBytes = 104'857'600;

// EVP_Digest sets n to 32 for SHA-256, which gives 64 hex characters. They have to be lower case,
// since verification compares the text exactly.
std::string sha256_hex(const Bytes& bytes) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  return hex_lower(std::span<const std::uint8_t>(digest, n));
}

// Describes the bytes truthfully; a test that wants a mismatch changes one field afterwards. The
// page count matters only where the page check is switched on.
ObjectManifestEntry entry_for(const Bytes& bytes, std::uint32_t pages = 1) {
  return {sha256_hex(bytes), bytes.size(), pages};
}

// extension() begins at the last dot, so a name such as "obj.corrupt-..." has its whole ending
// seen as the extension, provided no further dot follows.
std::vector<fs::path> quarantined(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension().string().starts_with(".corrupt-")) out.push_back(e.path());
  }
  return out;
}

class ReferenceObjectsTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    objects_ = dir_ / "reference-objects";
    fs::create_directories(objects_);
    // The flag is shared by the whole process. One left set by an earlier test would turn every
    // installation here into a cancellation.
    remote_cancel_flag().store(false);
  }
  // The staging file lies in the same folder as the targets because a hard link cannot cross file
  // systems. A new id each time lets one test stage several files.
  fs::path staged(const Bytes& bytes) {
    auto p = objects_ / ("staging-" + new_id() + ".tmp");
    put_file(p, bytes);
    return p;
  }
  fs::path objects_;
};

TEST_F(ReferenceObjectsTest, VerifyAnswersFalseForAnythingButTheDescribedObject) {
  const auto doc = pattern(5'000, 1);
  auto path = objects_ / "a.pdf";
  put_file(path, doc);
  EXPECT_TRUE(verify_reference_object(path, entry_for(doc), false).value());
  // A missing object is an ordinary false and not an error; links, FIFOs and folders are errors,
  // as tested further down.
  EXPECT_FALSE(verify_reference_object(objects_ / "missing.pdf", entry_for(doc), false).value());

  auto wrong_size = entry_for(doc);
  wrong_size.size += 1;
  EXPECT_FALSE(verify_reference_object(path, wrong_size, false).value());
  auto upper = entry_for(doc);
  std::transform(upper.sha256.begin(), upper.sha256.end(), upper.sha256.begin(), ::toupper);
  // The digest still names the same bytes, but in upper case, and that is enough for a false.
  EXPECT_FALSE(verify_reference_object(path, upper, false).value());
}

TEST_F(ReferenceObjectsTest, VerifyReadsUpToOneHundredMebibytes) {
  // Sparse files of zeros: quick to make, read in full all the same.
  auto path = objects_ / "big.pdf";
  put_file(path, {});
  fs::resize_file(path, kObjectBytes);
  // The unwritten part of a sparse file reads as zeros, so the digest of a real buffer of zeros is
  // the one to expect.
  const auto entry = entry_for(Bytes(kObjectBytes, 0));
  EXPECT_TRUE(verify_reference_object(path, entry, false).value());
  fs::resize_file(path, kObjectBytes + 1);
  auto bigger = entry;
  bigger.size += 1;
  EXPECT_FALSE(verify_reference_object(path, bigger, false).value());
}

TEST_F(ReferenceObjectsTest, PageCheckUsesTheLibraryCounter) {
  const auto doc = pattern(800, 2);
  auto path = objects_ / "p.pdf";
  put_file(path, doc);
  // The counter ignores its input and answers 12, so the page check can be steered with bytes that
  // are no PDF at all.
  PdfPageCounter twelve = [](std::span<const std::uint8_t>) -> Result<std::uint32_t> { return 12u; };
  EXPECT_TRUE(verify_reference_object(path, entry_for(doc, 12), true, twelve).value());
  // A wrong page count is an error with its own message, whereas a wrong size or digest is a plain
  // false.
  auto mismatch = verify_reference_object(path, entry_for(doc, 11), true, twelve);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), AppError::validation("Le nombre de pages PDF ne correspond pas au manifeste."));
  // With the page check off, the same disagreement of 11 against 12 pages goes unnoticed.
  EXPECT_TRUE(verify_reference_object(path, entry_for(doc, 11), false, twelve).value());

  PdfPageCounter refusing = [](std::span<const std::uint8_t>) -> Result<std::uint32_t> {
    return fail(AppError::validation("PDF refusé."));
  };
  EXPECT_EQ(verify_reference_object(path, entry_for(doc), true, refusing).error(),
            AppError::validation("PDF refusé."));
  // No counter is passed here, and the page check still has to refuse. Only the kind of error is
  // fixed, not its text.
  EXPECT_EQ(verify_reference_object(path, entry_for(doc), true).error().kind(), ErrorKind::Validation);
}

TEST_F(ReferenceObjectsTest, SpecialFilesAreRefused) {
  const auto doc = pattern(100);
  auto real = objects_ / "real.pdf";
  put_file(real, doc);
  // The link leads to exactly the described bytes, so nothing but its being a link can cause the
  // refusal.
  fs::create_symlink(real, objects_ / "link.pdf");
  auto fifo = objects_ / "fifo.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(objects_ / "folder.pdf");
  for (const auto& p : {objects_ / "link.pdf", fifo, objects_ / "folder.pdf"}) {
    auto v = verify_reference_object(p, entry_for(doc), false);
    ASSERT_FALSE(v) << p;
    EXPECT_EQ(v.error(), AppError::validation("Fichier symbolique ou irrégulier refusé.")) << p;
  }
  EXPECT_TRUE(reject_special_file(real));
  // A path with nothing at it gives the storage error and not the validation error kept for
  // special files.
  EXPECT_EQ(reject_special_file(objects_ / "none").error(),
            AppError::storage("Stockage documentaire indisponible : vérifiez l’espace disque et les permissions."));
}

TEST_F(ReferenceObjectsTest, InstallLinksAndRemovesTheStagingFile) {
  const auto doc = pattern(3'000, 3);
  auto target = objects_ / (sha256_hex(doc) + ".pdf");
  auto staging = staged(doc);
  ASSERT_TRUE(install_reference_object(target, entry_for(doc), staging));
  EXPECT_EQ(get_file(target), doc);
  EXPECT_FALSE(fs::exists(staging));

  // The identical object already in place: only the staging file goes.
  struct stat before {};
  ::stat(target.c_str(), &before);
  auto again = staged(doc);
  ASSERT_TRUE(install_reference_object(target, entry_for(doc), again));
  struct stat after {};
  ::stat(target.c_str(), &after);
  // The staging file holds the same bytes as the target, so comparing contents could not reveal a
  // replacement. An unchanged inode number shows that the first file stayed in place.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(fs::exists(again));
  EXPECT_TRUE(quarantined(objects_).empty());
}

TEST_F(ReferenceObjectsTest, DamagedObjectIsQuarantinedAndReplaced) {
  const auto doc = pattern(3'000, 4);
  auto target = objects_ / "obj.pdf";
  auto damaged = doc;
  // Flipping one byte keeps the size at 3,000, so only the digest can reveal the damage.
  damaged[100] ^= 0xff;
  put_file(target, damaged);
  auto staging = staged(doc);
  ASSERT_TRUE(install_reference_object(target, entry_for(doc), staging));
  EXPECT_EQ(get_file(target), doc);
  EXPECT_FALSE(fs::exists(staging));
  auto moved = quarantined(objects_);
  ASSERT_EQ(moved.size(), 1u);
  auto name = moved[0].filename().string();
  EXPECT_TRUE(name.starts_with("obj.corrupt-"));
  // The quarantine name keeps the stem, drops ".pdf" and adds 36 characters after the marker: 12 +
  // 36 = 48 in all here.
  EXPECT_EQ(name.size(), std::string("obj.corrupt-").size() + 36);
  EXPECT_EQ(get_file(moved[0]), damaged);
}

TEST_F(ReferenceObjectsTest, CorruptedSealedObjectIsNeverServed) {
  auto key = make_profile_key(key_record(21, 22));
  // The key is registered for the scratch folder and covers objects_, which lies below it.
  ASSERT_TRUE(register_profile_key(dir_, key));
  const auto doc = pattern(140'000, 5);
  auto target = objects_ / "sealed.pdf";
  auto blob = seal_for_path(target, doc).value();
  // One flipped bit with the length unchanged must have the whole read refused, not just the part
  // around it.
  blob[blob.size() / 2] ^= 0x01;
  put_file(target, blob);

  // The damaged object reads as absent, never as bytes.
  auto read = read_sealed_object(target, kObjectBytes);
  ASSERT_FALSE(read);
  EXPECT_TRUE(is_encrypted_storage_error(read.error()));
  EXPECT_FALSE(verify_reference_object(target, entry_for(doc), false).value());

  // Sealed for the path where the object will be read after installation, not for the staging
  // name. The manifest entry describes the plain bytes, not the blob.
  auto staging = staged(seal_for_path(target, doc).value());
  ASSERT_TRUE(install_reference_object(target, entry_for(doc), staging));
  EXPECT_EQ(read_sealed_object(target, kObjectBytes).value(), doc);
  ASSERT_EQ(quarantined(objects_).size(), 1u);
  // The quarantined copy is the damaged blob exactly as it was on disk, still sealed.
  EXPECT_EQ(get_file(quarantined(objects_)[0]), blob);
}

TEST_F(ReferenceObjectsTest, LostRaceIsAcceptedOnlyForTheDescribedObject) {
  // A link that appeared at the target and does not verify is reported, and the staging file kept.
  const auto doc = pattern(900, 6);
  auto target = objects_ / "race.pdf";
  // The link points nowhere: a check that follows links finds no file, yet creating a hard link
  // under that name fails because the name is taken. This imitates a rival that arrives between
  // the check and the link.
  fs::create_symlink(objects_ / "nowhere", target);
  auto staging = staged(doc);
  auto r = install_reference_object(target, entry_for(doc), staging);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kDocumentaryStorageMessage);
  EXPECT_TRUE(fs::exists(staging));
  EXPECT_TRUE(fs::is_symlink(target));
}

TEST_F(ReferenceObjectsTest, FolderTargetAndCancellationMoveNothing) {
  const auto doc = pattern(400, 7);
  auto folder = objects_ / "dir.pdf";
  fs::create_directory(folder);
  auto staging = staged(doc);
  auto r = install_reference_object(folder, entry_for(doc), staging);
  ASSERT_FALSE(r);
  // A folder is refused outright; it is not treated as a damaged object to be moved into
  // quarantine.
  EXPECT_EQ(r.error(), AppError::validation("Fichier symbolique ou irrégulier refusé."));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(staging));

  remote_cancel_flag().store(true);
  // Uses the staging file that the refused installation above left in place.
  auto cancelled = install_reference_object(objects_ / "new.pdf", entry_for(doc), staging);
  // Cleared straight after the call and before any ASSERT, since a failing one would leave the
  // test with the flag still set.
  remote_cancel_flag().store(false);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), AppError::validation("Opération annulée — données validées conservées."));
  EXPECT_TRUE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(objects_ / "new.pdf"));
}

}  // namespace
}  // namespace unit_database_sealed_reference_objects
}  // namespace qv::database::testing
