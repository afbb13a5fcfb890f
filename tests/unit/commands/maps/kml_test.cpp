// map_kml_load: shared-map links against a TLS export endpoint made at test time (redirect chains,
// foreign hosts, size bounds), and KML/KMZ files of the workstation.

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/maps/kml.hpp"
#include "fakes/map_export.hpp"
#include "fakes/test_ca.hpp"

namespace unit_commands_maps_kml {
namespace pm = qv::commands::maps;
namespace fs = std::filesystem;
using Answer = qv::fakes::MapExport::Answer;

namespace {

// The bound of a map, stated here as a figure: a test never borrows the bound it checks.
constexpr std::size_t kKmlBytes = 20'971'520;

fs::path temp_dir(const std::string& name) {
  const char* base = std::getenv("QV_TEST_TMP");
  fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / ("maps-" + name + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

std::string message(const qv::Result<pm::KmlDocument>& r) { return r ? "ok" : r.error().message(); }
std::string message(const qv::Result<std::string>& r) { return r ? "ok" : r.error().message(); }

// A ZIP archive of the given entries, deflated, in this order.
std::string make_zip(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::path path = dir / "archive.zip";
  fs::remove(path);
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const auto& [name, content] : entries) {
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }
  EXPECT_EQ(zip_close(z), 0);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class SharedMap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca = new qv::fakes::TestCa(temp_dir("ca"), {"localhost", "www.localhost", "maps.localhost",
                                                 "tiles.content.localhost"});
    server = new qv::fakes::MapExport(*ca);
  }
  static void TearDownTestSuite() {
    delete server;
    delete ca;
  }
  void SetUp() override {
    peers.map_domain = "localhost";
    peers.map_user_content_domain = "content.localhost";
    peers.map_export_base = "https://localhost:" + std::to_string(server->port());
    peers.ca_file = ca->ca_file();
  }
  std::string at(const std::string& host, const std::string& mid) const {
    return "https://" + host + ":" + std::to_string(server->port()) + "/final?mid=" + mid;
  }
  qv::Result<pm::KmlDocument> load(const std::string& mid) {
    return pm::map_kml_load(peers, "https://www.localhost/maps/d/edit?usp=sharing&mid=" + mid);
  }

  static inline qv::fakes::TestCa* ca = nullptr;
  static inline qv::fakes::MapExport* server = nullptr;
  qv::platform::PeerSettings peers;
};

const std::string kKml = R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document/></kml>)";

}  // namespace

TEST(SharedMapLink, AcceptedForms) {
  qv::platform::PeerSettings peers;  // the real provider
  struct Case {
    std::string link;
    std::optional<std::string> id;
  } cases[] = {
      {"https://www.google.com/maps/d/edit?mid=1AbC-_x", "1AbC-_x"},
      {"https://google.com/maps/d/viewer?hl=fr&mid=abc&mid=def", "abc"},
      {"https://WWW.Google.COM/maps/d/u/0/edit?mid=abc", "abc"},
      {"http://www.google.com/maps/d/edit?mid=abc", std::nullopt},
      {"https://maps.google.com/maps/d/edit?mid=abc", std::nullopt},
      {"https://www.google.com/maps/place/x?mid=abc", std::nullopt},
      {"https://www.google.com/maps/d/edit?mid=", std::nullopt},
      {"https://www.google.com/maps/d/edit?mid=a.b", std::nullopt},
      {"https://www.google.com/maps/d/edit?mid=a%20b", std::nullopt},
      {"https://www.google.com/maps/d/edit?mid=a+b", std::nullopt},
      {"https://www.google.com/maps/d/edit?mid=" + std::string(100, 'x'), std::string(100, 'x')},
      {"https://www.google.com/maps/d/edit?mid=" + std::string(101, 'x'), std::nullopt},
      {"https://www.google.com.evil.example/maps/d/edit?mid=abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::parse_shared_map_link(c.link, peers), c.id) << c.link;

  EXPECT_EQ(message(pm::map_kml_load(peers, "http://www.google.com/maps/d/edit?mid=abc")),
            "Lien non reconnu : collez le lien d’une carte Google My Maps (google.com/maps/d/…?mid=…).");
  // A scheme in capitals is not a link: it is a path without the right extension.
  EXPECT_EQ(message(pm::map_kml_load(peers, "HTTPS://www.google.com/maps/d/edit?mid=abc")),
            "Choisissez un fichier .kml ou .kmz.");
}

TEST_F(SharedMap, DownloadsTheMapThroughTrustedTls) {
  server->set("plain", Answer{200, kKml});
  auto doc = pm::map_kml_load(peers, "  \n https://www.localhost/maps/d/edit?usp=sharing&mid=plain \t");
  ASSERT_TRUE(doc) << doc.error().diagnostic();
  EXPECT_EQ(doc->kml, kKml);
  EXPECT_EQ(doc->source, "Google My Maps · plain");
  EXPECT_EQ(qv::json::to_json(*doc).substr(0, 8), "{\"kml\":\"");
  auto seen = server->server().seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().target, "/maps/d/kml?mid=plain&forcekml=1");

  // The certificate is verified: without the test CA the exchange fails before any answer.
  qv::platform::PeerSettings untrusted = peers;
  untrusted.ca_file.clear();
  EXPECT_EQ(message(pm::map_kml_load(untrusted, "https://www.localhost/maps/d/edit?mid=plain")),
            "Carte injoignable : une connexion internet est nécessaire.");
}

TEST_F(SharedMap, RedirectRules) {
  // Four redirects under the provider's domains are followed.
  server->set("four", Answer{302, "", at("maps.localhost", "hop1")});
  server->set("hop1", Answer{302, "", at("tiles.content.localhost", "hop2")});
  server->set("hop2", Answer{302, "", at("localhost", "hop3")});
  server->set("hop3", Answer{302, "", at("maps.localhost", "landing")});
  server->set("landing", Answer{200, kKml});
  auto four = load("four");
  ASSERT_TRUE(four) << four.error().diagnostic();
  EXPECT_EQ(four->kml, kKml);

  // A fifth is not: its 3xx answer is the answer.
  server->set("five", Answer{302, "", at("maps.localhost", "four")});
  EXPECT_EQ(message(load("five")),
            "Carte inaccessible : vérifiez qu’elle est partagée (« Tous les utilisateurs disposant du lien »).");

  // A redirect to a foreign host is never followed, nor one that drops TLS.
  server->set("foreign", Answer{302, "", at("127.0.0.1", "landing")});
  const auto before = server->server().count("/final");
  EXPECT_EQ(message(load("foreign")),
            "Carte inaccessible : vérifiez qu’elle est partagée (« Tous les utilisateurs disposant du lien »).");
  EXPECT_EQ(server->server().count("/final"), before);
  server->set("plain-http", Answer{302, "", "http://maps.localhost:" + std::to_string(server->port()) + "/final"});
  EXPECT_NE(message(load("plain-http")), "ok");

  const std::vector<std::string> requested{"a", "b", "c", "d"};
  EXPECT_TRUE(pm::shared_map_redirect_policy("https://x.content.localhost/a", requested, peers));
  EXPECT_FALSE(pm::shared_map_redirect_policy("https://notlocalhost/a", {"a"}, peers));
  EXPECT_FALSE(pm::shared_map_redirect_policy("https://maps.localhost/a", {"a", "b", "c", "d", "e"}, peers));
}

TEST_F(SharedMap, PrivateMapsAndSizeBounds) {
  server->set("private", Answer{403, "<html>Connexion</html>"});
  EXPECT_EQ(message(load("private")),
            "Carte inaccessible : vérifiez qu’elle est partagée (« Tous les utilisateurs disposant du lien »).");
  server->set("signin", Answer{200, "<html>Sign in</html>"});
  EXPECT_EQ(message(load("signin")),
            "Carte inaccessible : vérifiez qu’elle est partagée (« Tous les utilisateurs disposant du lien »).");
  server->set("empty", Answer{200, ""});
  EXPECT_EQ(message(load("empty")),
            "Carte inaccessible : vérifiez qu’elle est partagée (« Tous les utilisateurs disposant du lien »).");

  // Declared too long, or sent without a declared length past the bound: stopped at the bound.
  const std::string huge(kKmlBytes + 1, 'k');
  server->set("declared", Answer{200, huge});
  EXPECT_EQ(message(load("declared")), "Carte trop volumineuse (20 Mo au plus).");
  server->set("chunked", Answer{200, "<kml>" + huge, "", true});
  EXPECT_EQ(message(load("chunked")), "Carte trop volumineuse (20 Mo au plus).");
  server->set("chunked-ok", Answer{200, kKml, "", true});
  EXPECT_TRUE(load("chunked-ok"));

  // A body that breaks off before its declared length is no map.
  server->set("cut", Answer{200, kKml + std::string(4096, ' '), "", false, true});
  EXPECT_EQ(message(load("cut")), "Carte injoignable.");
}

TEST(KmlBytes, KmzEntryChoice) {
  const fs::path dir = temp_dir("kmz");
  auto pick = [&](std::vector<std::pair<std::string, std::string>> entries) {
    return pm::kml_text_from_bytes(make_zip(dir, entries));
  };
  EXPECT_EQ(*pick({{"files/doc.kml", "<kml>dossier</kml>"}, {"a.kml", "<kml>a</kml>"}}), "<kml>a</kml>");
  EXPECT_EQ(*pick({{"a.kml", "<kml>a</kml>"}, {"doc.kml", "<kml>doc</kml>"}}), "<kml>doc</kml>");
  EXPECT_EQ(*pick({{"images/x.png", "png"}, {"Doc.KML", "<kml>seul</kml>"}}), "<kml>seul</kml>");
  EXPECT_EQ(*pick({{"bb.kml", "<kml>1</kml>"}, {"cc.kml", "<kml>2</kml>"}}), "<kml>1</kml>");  // earlier on a tie
  EXPECT_EQ(message(pick({{"style.css", "x"}})), "Aucun calque KML dans ce fichier KMZ.");
  EXPECT_EQ(message(pick({{"doc.kml", std::string("\xff\xfe<\0k\0", 6)}})), "KML illisible (UTF-8 attendu).");
  // Deflated small, inflated past the bound.
  EXPECT_EQ(message(pick({{"doc.kml", std::string(kKmlBytes + 1, ' ')}})), "KML trop volumineux.");
  // Cut one byte past the bound inside a character: still too long, not unreadable.
  EXPECT_EQ(message(pick({{"doc.kml", std::string(kKmlBytes, ' ') + "é"}})), "KML trop volumineux.");
  EXPECT_EQ(message(pm::kml_text_from_bytes("PK\x03\x04 broken")), "Fichier KMZ illisible.");

  // Plain KML is taken as it stands, byte-order mark included.
  EXPECT_EQ(*pm::kml_text_from_bytes("\xEF\xBB\xBF<kml/>"), "\xEF\xBB\xBF<kml/>");
  EXPECT_EQ(*pm::kml_text_from_bytes("P"), "P");
  EXPECT_EQ(message(pm::kml_text_from_bytes(std::string("\xff\xfe<\0", 4))), "KML illisible (UTF-8 attendu).");
}

TEST(KmlFiles, Table) {
  const fs::path dir = temp_dir("files");
  qv::platform::PeerSettings peers;
  write_file(dir / "Carte.KMZ", make_zip(dir, {{"doc.kml", "<kml>zip</kml>"}}));
  write_file(dir / "zip.kml", make_zip(dir, {{"doc.kml", "<kml>z</kml>"}}));
  write_file(dir / "texte.kmz", "<kml>texte</kml>");
  write_file(dir / "carte.kml.txt", "<kml/>");
  write_file(dir / "vide.kml", "");
  write_file(dir / ".kml", "<kml/>");
  write_file(dir / "limite.kml", std::string(kKmlBytes, 'a'));
  write_file(dir / "trop.kml", std::string(kKmlBytes + 1, 'a'));
  write_file(dir / "utf16.kml", std::string("\xff\xfe<\0k\0", 6));
  fs::create_directories(dir / "dossier.kml");

  auto load = [&](const fs::path& p) { return pm::map_kml_load(peers, p.string()); };
  auto ok = load(dir / "Carte.KMZ");
  ASSERT_TRUE(ok) << ok.error().diagnostic();
  EXPECT_EQ(ok->kml, "<kml>zip</kml>");
  EXPECT_EQ(ok->source, "Carte.KMZ");
  EXPECT_EQ(load(dir / "zip.kml")->kml, "<kml>z</kml>");
  EXPECT_EQ(load(dir / "texte.kmz")->kml, "<kml>texte</kml>");
  EXPECT_EQ(load(dir / "vide.kml")->kml, "");
  EXPECT_EQ(load(dir / "limite.kml")->kml.size(), kKmlBytes);

  EXPECT_EQ(message(load(dir / "carte.kml.txt")), "Choisissez un fichier .kml ou .kmz.");
  EXPECT_EQ(message(load(dir / ".kml")), "Choisissez un fichier .kml ou .kmz.");
  EXPECT_EQ(message(pm::map_kml_load(peers, "")), "Choisissez un fichier .kml ou .kmz.");
  EXPECT_EQ(message(load(dir / "absent.kml")), "Fichier introuvable.");
  EXPECT_EQ(message(load(dir / "trop.kml")), "Carte trop volumineuse (20 Mo au plus).");
  EXPECT_EQ(message(load(dir / "utf16.kml")), "KML illisible (UTF-8 attendu).");
  EXPECT_EQ(message(load(dir / "dossier.kml")), "Fichier illisible.");
  fs::remove_all(dir);
}

// A chosen path that is not a regular file is refused at once: a FIFO nobody writes to and a link to the
// standard input used to block the calling worker for ever. A link to a file is the file the user chose.
TEST(KmlFiles, NonRegularFilesAreRefusedWithoutBlockingAndALinkIsFollowed) {
  const fs::path dir = temp_dir("special");
  qv::platform::PeerSettings peers;
  write_file(dir / "vraie.kml", "<kml/>");
  ASSERT_EQ(::mkfifo((dir / "fifo.kml").c_str(), 0600), 0);
  fs::create_symlink("/dev/stdin", dir / "stdin.kml");
  fs::create_symlink(dir / "fifo.kml", dir / "vers-fifo.kml");
  fs::create_symlink(dir / "vraie.kml", dir / "lien.kml");
  fs::create_symlink(dir / "absente.kml", dir / "casse.kml");
  // Its metadata reads, but nobody may open it (write-only for its owner, root included).
  fs::create_symlink("/proc/sys/vm/drop_caches", dir / "fermee.kml");
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"fifo.kml", "Fichier illisible."},      {"stdin.kml", "Fichier illisible."},
      {"vers-fifo.kml", "Fichier illisible."}, {"fermee.kml", "Fichier illisible."},
      {"casse.kml", "Fichier introuvable."},
  };
  for (const auto& c : cases) {
    // On a thread of its own, so that a blocked open fails the test instead of hanging it.
    auto done = std::make_shared<std::promise<std::string>>();
    auto answer = done->get_future();
    std::thread([done, path = (dir / c.name).string(), peers] {
      done->set_value(message(pm::map_kml_load(peers, path)));
    }).detach();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.name << " blocked";
    EXPECT_EQ(answer.get(), c.message) << c.name;
  }
  EXPECT_EQ(pm::map_kml_load(peers, (dir / "vraie.kml").string())->kml, "<kml/>");
  const auto linked = pm::map_kml_load(peers, (dir / "lien.kml").string());
  ASSERT_TRUE(linked) << message(linked);
  EXPECT_EQ(linked->kml, "<kml/>");
  EXPECT_EQ(linked->source, "lien.kml");
  fs::remove_all(dir);
}

}  // namespace unit_commands_maps_kml
