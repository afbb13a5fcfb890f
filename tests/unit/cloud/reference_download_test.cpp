// One official PDF from a loopback documentary server into the object store: resumed with Range after a cut,
// refused replies leave no object, a staged file is reused or discarded by its length and digest.

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/reference_download.hpp"
#include "cloud/remote_operation.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/protected_files.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "domain/encoding.hpp"
#include "fakes/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "unit/reference_protocol/pdf_fixtures.hpp"

namespace unit_cloud_reference_download {
namespace {

namespace fs = std::filesystem;
using namespace qv::cloud;

// One scripted reply per request; the last one repeats.
struct Reply {
  // A default `Reply` is therefore an honest server, and `{}` in a script means a good answer.
  int status = 0;        // 0: honour the Range header as a server would (206, or 200 without Range)
  // A position in the whole file, not a count from where a resumed request starts.
  std::size_t cut = 0;   // > 0: the body stops after this many bytes although its length says more
  std::string type = "application/pdf";
  std::string content_range;  // for a scripted 206
  std::string body;           // for a scripted status other than 0
};

// Each test scripts a loopback server with `serve`, runs `download`, then looks at the files, the
// Range headers received and the pauses asked for.
class ReferenceDownload : public ::testing::Test {
 protected:
  // The cancel flag belongs to the whole process. It is lowered before and after each test so that
  // the one that cancels cannot stop the others.
  void SetUp() override { documentary_transfer_cancelled().store(false); }
  void TearDown() override { documentary_transfer_cancelled().store(false); }

  // The script must not be empty. A second call in the same test brings a new server and client,
  // but `served_` and `ranges_` carry on, so the test resets them itself when it needs to.
  void serve(std::vector<Reply> script) {
    script_ = std::move(script);
    server_ = std::make_unique<qv::fakes::LoopbackServer>();
    server_->server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // With three replies the requests take entries 0, 1, 2, 2 and so on. On an empty script
      // `size() - 1` would wrap around.
      const Reply r = script_[std::min(served_++, script_.size() - 1)];
      {
        // Handlers run on the server's own threads.
        std::lock_guard lock(m_);
        // A request without Range is recorded as an empty string, so the list has one entry per
        // request and shows which ones started from byte 0.
        ranges_.push_back(req.has_header("Range") ? req.get_header_value("Range") : "");
      }
      if (r.status != 0) {
        res.status = r.status;
        if (!r.content_range.empty()) res.set_header("Content-Range", r.content_range);
        // An empty scripted body stands for the right PDF, so a row can get the status or the type
        // wrong and nothing else.
        res.set_content(r.body.empty() ? pdf : r.body, r.type);
        return;
      }
      // The whole file; the server library answers a Range request itself (206 and Content-Range).
      const std::string& whole = pdf;
      // Copied because `r` ends with this handler, while the provider below runs afterwards.
      // `whole` can stay a reference since it names a fixture member.
      const std::size_t cut = r.cut;
      res.set_content_provider(whole.size(), r.type,
                               [&whole, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::size_t end = offset + length;
                                 // With a cut at 15000 and a request from byte 7000, `end` becomes
                                 // 15000 and 8,000 bytes go out.
                                 if (cut > 0) end = std::min(end, cut);
                                 // Once the offset has reached the cut nothing is written; without
                                 // this test the unsigned subtraction could wrap.
                                 if (offset < end) sink.write(whole.data() + offset, end - offset);
                                 return cut == 0 || end < cut;  // false: closed before the announced length
                               });
    });
    server_->start();
    qv::platform::PeerSettings peers;
    peers.documentary_base = server_->url();
    client = *documentary_client(peers, std::nullopt, DocumentaryTimeouts::Standard);
  }

  qv::Status download() {
    // The wait hook records the pause instead of sleeping, so retries run at once and their delays
    // can be checked.
    return download_reference_object(client, root.path(), entry, std::string_view("jeton"),
                                     {.wait = [this](std::chrono::milliseconds m) { waits.push_back(m.count()); }});
  }
  // Both paths follow `entry.sha256` at the time of the call, so a test that changes the entry
  // looks for other files.
  fs::path final_file() const { return root.path() / "reference-objects" / (entry.sha256 + ".pdf"); }
  fs::path staged() const { return root.path() / "reference-staging" / (entry.sha256 + ".part"); }
  // Turns success into "ok", so one comparison covers both outcomes and a failure prints the real
  // message.
  static std::string message(const qv::Status& s) { return s ? "ok" : s.error().message(); }

  // The 60,000 blanks make the file longer than every cut used here. It must stay declared before
  // `entry`, whose initializer reads it, because members are initialized in declaration order.
  const std::string pdf = qv::test::plain_pdf(3, std::string(60000, ' '));
  qv::database::ObjectManifestEntry entry{qv::sha256_hex(std::string_view(pdf)), pdf.size(), 3};
  qv::test::TempDir root{"download"};
  std::unique_ptr<qv::fakes::LoopbackServer> server_;
  std::vector<Reply> script_;
  std::atomic<std::size_t> served_{0};
  std::mutex m_;
  std::vector<std::string> ranges_;
  std::vector<long> waits;
  DocumentaryClient client;
};

// The first reply stops at 7000 and the second, resumed there, at 15000; the third brings the
// rest. Each Range starts at the number of bytes already staged.
TEST_F(ReferenceDownload, ACutTransferResumesWithRangeAndEndsByteIdentical) {
  serve({{.cut = 7000}, {.cut = 15000}, {}});
  ASSERT_EQ(message(download()), "ok");
  EXPECT_EQ(qv::test::read_all(final_file()), pdf);
  EXPECT_FALSE(fs::exists(staged()));
  EXPECT_EQ(ranges_, (std::vector<std::string>{"", "bytes=7000-", "bytes=15000-"}));
  // Three attempts have two pauses between them, the second twice as long as the first.
  EXPECT_EQ(waits, (std::vector<long>{300, 600}));
  EXPECT_EQ(server_->seen().at(0).header("Authorization"), "Bearer jeton");
  // Present and valid: no further request.
  ASSERT_EQ(message(download()), "ok");
  EXPECT_EQ(server_->seen().size(), 3u);
}

// Under an armed central guard the token goes only to the documentary server's own origin: an address
// carrying a user name or a password is refused before any request, an unparsable one too; unarmed, or
// armed towards the plain base, the download runs.
TEST_F(ReferenceDownload, ACentralTokenGoesOnlyToTheDocumentaryOrigin) {
  serve({{}});
  const std::string plain = client.base;
  // Skips the three characters of "://" to keep host and port, to which the cases below add a user
  // name or password.
  const std::string authority = plain.substr(plain.find("://") + 3);
  qv::ProcessState armed;
  ASSERT_TRUE(armed.create_guard(qv::Guard::initial(true)));
  qv::ProcessState unarmed;
  ASSERT_TRUE(unarmed.create_guard(qv::Guard::initial(false)));
  struct Case {
    std::string base;
    qv::ProcessState* process;
    std::string message;
  };
  // The rows with credentials still lead to the running server, so a request sent despite the
  // refusal would be counted.
  const Case cases[] = {
      {"http://agent:secret@" + authority, &armed, "Un token central ne peut être envoyé à une autre autorité"},
      {"http://agent@" + authority, &armed, "Un token central ne peut être envoyé à une autre autorité"},
      {"http://:secret@" + authority, &armed, "Un token central ne peut être envoyé à une autre autorité"},
      {"pas une adresse", &armed, "Destination documentaire invalide"},
      {plain, &armed, "ok"},
  };
  for (const auto& c : cases) {
    // An object left by an earlier "ok" would satisfy the next download without a request and
    // falsify the count.
    fs::remove_all(root.path() / "reference-objects");
    server_->clear();
    client.base = c.base;
    EXPECT_EQ(message(download_reference_object(client, root.path(), entry, std::string_view("jeton"),
                                                {.wait = [](std::chrono::milliseconds) {}, .process = c.process})),
              c.message)
        << c.base;
    EXPECT_EQ(server_->seen().size(), c.message == "ok" ? 1u : 0u) << c.base;
  }
  // Unarmed, the address is not examined: the request goes out.
  fs::remove_all(root.path() / "reference-objects");
  server_->clear();
  // The very form of address refused above, to show that the guard makes the difference.
  client.base = "http://agent:secret@" + authority;
  EXPECT_EQ(message(download_reference_object(client, root.path(), entry, std::string_view("jeton"),
                                              {.wait = [](std::chrono::milliseconds) {}, .process = &unarmed})),
            "ok");
  EXPECT_EQ(server_->seen().size(), 1u);
}

// The rule itself: the scheme's default port equals the written one; another host, port or scheme is
// another authority.
TEST(CentralTokenDestination, SameOriginOnly) {
  // The second row covers two rules at once: port 443 is the default for https, and the case of
  // the host does not matter. The third shows that the path of the base plays no part.
  const std::pair<std::string, std::string> same[] = {
      {"https://docs.example/objects/a.pdf", "https://docs.example"},
      {"https://docs.example:443/objects/a.pdf", "https://DOCS.example"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/base"},
  };
  for (const auto& [url, base] : same) EXPECT_TRUE(check_central_token_destination(url, base)) << url;
  // Each row departs from the base in one respect: port, scheme, host, then user information.
  const std::pair<std::string, std::string> other[] = {
      {"https://docs.example:8443/objects/a.pdf", "https://docs.example"},
      {"http://docs.example/objects/a.pdf", "https://docs.example"},
      {"https://evil.example/objects/a.pdf", "https://docs.example"},
      {"https://u:p@docs.example/objects/a.pdf", "https://docs.example"},
  };
  for (const auto& [url, base] : other)
    EXPECT_EQ(check_central_token_destination(url, base).error().message(),
              "Un token central ne peut être envoyé à une autre autorité")
        << url;
  EXPECT_EQ(check_central_token_destination("objects/a.pdf", "https://docs.example").error().message(),
            "Destination documentaire invalide");
}

TEST_F(ReferenceDownload, BadRepliesAreToldAndPromoteNothing) {
  struct Case {
    Reply reply;
    std::string message;
    std::size_t requests;
  };
  // The 403 is final after one request, while the others are tried three times. In the last row
  // the first attempt stages 100 bytes; the next ones ask from byte 100, where the cut already
  // lies, and receive nothing.
  const Case cases[] = {
      {{.status = 403}, "Accès aux référentiels non autorisé : demandez-le à votre administrateur", 1},
      {{.status = 404}, "Téléchargement refusé : HTTP 404.", 3},
      {{.status = 302}, "Téléchargement refusé : HTTP 302.", 3},
      {{.status = 416}, "Partiel périmé : reprise depuis zéro.", 3},
      {{.status = 206, .content_range = "bytes 0-9/10"}, "Content-Range incohérent.", 3},
      {{.status = 200, .type = "text/html; charset=utf-8"}, "Challenge HTML reçu à la place du PDF.", 3},
      {{.status = 200, .body = "%PDF-court"}, "Longueur HTTP différente du manifeste.", 3},
      {{.cut = 100}, "Connexion interrompue pendant le téléchargement.", 3},
  };
  for (const auto& c : cases) {
    // `serve` does not rewind the script position or empty the recorded lists, so each row does it
    // here.
    served_ = 0;
    ranges_.clear();
    waits.clear();
    // Otherwise a row could resume from bytes staged by an earlier one and send a Range it is not
    // meant to send.
    fs::remove_all(root.path() / "reference-staging");
    serve({c.reply});
    EXPECT_EQ(message(download()), c.message) << c.message;
    EXPECT_EQ(server_->seen().size(), c.requests) << c.message;
    EXPECT_FALSE(fs::exists(final_file())) << c.message;
  }
}

TEST_F(ReferenceDownload, AFileOfTheRightLengthButAnotherDigestIsDiscarded) {
  std::string other = pdf;
  // One byte changed in the middle keeps the length equal to the manifest's, so only the digest
  // can expose it.
  other[other.size() / 2] = 'X';
  serve({{.status = 200, .body = other}});
  EXPECT_EQ(message(download()), "Échec de vérification du SHA-256.");
  EXPECT_FALSE(fs::exists(final_file()));
  EXPECT_FALSE(fs::exists(staged()));
  // No attempt carries a Range: the wrong file is dropped after each failure, since resuming would
  // keep the bad bytes.
  EXPECT_EQ(ranges_, (std::vector<std::string>{"", "", ""}));
}

TEST_F(ReferenceDownload, AStagedFileIsReusedOrDiscardedByItsLengthAndDigest) {
  serve({{}});
  fs::create_directories(staged().parent_path());
  // Complete and right: installed without a request.
  qv::test::write_all(staged(), pdf);
  ASSERT_EQ(message(download()), "ok");
  EXPECT_EQ(server_->seen().size(), 0u);
  // With the object still installed, the next download would end before looking at the staged
  // file.
  fs::remove(final_file());
  // Longer than the entry: thrown away, downloaded whole.
  qv::test::write_all(staged(), pdf + "x");
  ASSERT_EQ(message(download()), "ok");
  EXPECT_EQ(ranges_, (std::vector<std::string>{""}));
  EXPECT_EQ(qv::test::read_all(final_file()), pdf);
}

TEST_F(ReferenceDownload, AStagedDirectoryOrALinkedStagingFolderIsRefused) {
  serve({{}});
  // Puts a directory at the very path where the staged file belongs.
  fs::create_directories(staged());
  EXPECT_EQ(message(download()), "Fichier symbolique ou irrégulier refusé.");
  fs::remove_all(root.path() / "reference-staging");
  fs::create_directories(root.path() / "elsewhere");
  // The link leads to a real directory, so it is refused for being a link and not for a missing
  // target.
  fs::create_directory_symlink(root.path() / "elsewhere", root.path() / "reference-staging");
  EXPECT_EQ(message(download()), "Répertoire symbolique refusé.");
  EXPECT_EQ(server_->seen().size(), 0u);
}

TEST_F(ReferenceDownload, ACancelStopsBeforeTheNextAttemptAndKeepsTheStagedBytes) {
  serve({{.cut = 5000}, {}});
  // The hook raises the cancel during the pause after the cut, which is between two attempts.
  auto r = download_reference_object(client, root.path(), entry, std::nullopt,
                                     {.wait = [](std::chrono::milliseconds) { request_remote_cancel(); }});
  EXPECT_EQ(message(r), "Opération annulée — données validées conservées.");
  EXPECT_EQ(fs::file_size(staged()), 5000u);
  // The second scripted reply would have completed the file, so a single request proves that the
  // cancel was seen first.
  EXPECT_EQ(server_->seen().size(), 1u);
}

}  // namespace

namespace {

TEST_F(ReferenceDownload, AnEncryptedProfileStagesAndKeepsTheObjectSealed) {
  std::array<std::uint8_t, 64> record{};
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // The key is registered for this root before the download, which receives the root path but no
  // key.
  ASSERT_TRUE(qv::database::register_profile_key(
      root.path(), std::make_shared<const qv::database::ProfileKey>(std::span<const std::uint8_t, 64>(record))));
  // Cut twice: each time the staged file is a whole sealed blob of what came, measured by its plaintext.
  serve({{.cut = 7000}, {.cut = 15000}, {}});
  ASSERT_EQ(message(download()), "ok");
  // The same offsets as for a profile in the clear: they count bytes of the PDF, not the size of
  // the sealed file.
  EXPECT_EQ(ranges_, (std::vector<std::string>{"", "bytes=7000-", "bytes=15000-"}));
  EXPECT_FALSE(fs::exists(staged()));
  const std::string stored = qv::test::read_all(final_file());
  EXPECT_TRUE(stored.starts_with("QVSAEAD2"));
  EXPECT_EQ(stored.find("/Type /Catalog"), std::string::npos);  // nothing in the clear
  auto plain = qv::database::read_sealed_object(final_file(), 200'000'000);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), pdf);

  // A staged file that no longer opens is set aside and the download starts again from byte 0.
  fs::remove(final_file());
  // Back to the start for the second half, so that `ranges_` shows only what follows.
  served_ = 0;
  ranges_.clear();
  // It has the expected beginning but no valid sealed content, so the beginning alone must not get
  // it accepted.
  qv::test::write_all(staged(), "QVSAEAD2 altéré");
  serve({{}});
  ASSERT_EQ(message(download()), "ok");
  EXPECT_EQ(ranges_, (std::vector<std::string>{""}));
  int aside = 0;
  for (const auto& e : fs::directory_iterator(root.path() / "reference-staging"))
    aside += e.path().filename().string().starts_with("interrupted-");
  // Exactly one file set aside: the damaged one is renamed rather than deleted, and the two
  // earlier cuts left none.
  EXPECT_EQ(aside, 1);
}

TEST_F(ReferenceDownload, ADigestOrATokenThatCouldRedirectTheRequestIsRefusedBeforeAnyRequest) {
  serve({{}});
  // The digest becomes part of file names. The three values try a path that climbs out of the
  // folder, capital letters, and a slash hidden in a text of the right length, 64.
  for (const std::string& digest : {std::string("../../etc/passwd"), std::string(64, 'A'), std::string(63, 'a') + "/"}) {
    entry.sha256 = digest;
    EXPECT_EQ(message(download()), "Destination documentaire invalide") << digest;
  }
  // The right digest again, so the token is the only thing left to refuse.
  entry.sha256 = qv::sha256_hex(std::string_view(pdf));
  // A line break inside the token would end the Authorization header and start another one.
  auto r = download_reference_object(client, root.path(), entry, std::string_view("a\r\nX-Autre: 1"));
  EXPECT_EQ(message(r), "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.");
  EXPECT_EQ(server_->seen().size(), 0u);
  // The refusals come before anything is written: not even the staging folder has been made.
  EXPECT_FALSE(fs::exists(root.path() / "reference-staging"));
}

}  // namespace

}  // namespace unit_cloud_reference_download
