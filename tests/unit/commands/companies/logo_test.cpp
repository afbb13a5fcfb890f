// Company logos: the PNG acceptance rules, reading a stored logo back, and the import into the folder.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "commands/companies/company_logo.hpp"
#include "database/cipher/profile_key.hpp"
#include "database/sealed/sealed_blob.hpp"
#include "domain/encoding.hpp"
#include "support.hpp"

namespace unit_commands_companies_logo {
namespace pj = qv::commands::companies;
using namespace qv::companies_test;

namespace {

std::string check(const Bytes& bytes) {
  auto r = pj::validate_logo_png(bytes);
  return r ? "ok" : r.error().message();
}

// The chunk starting at `at` with its CRC rewritten after a change of its data.
void flip_byte(Bytes& png, std::size_t at) { png[at] ^= 0xff; }

std::size_t find_chunk(const Bytes& png, const char* type) {
  for (std::size_t i = 8; i + 8 <= png.size();) {
    const std::uint32_t len = (std::uint32_t{png[i]} << 24) | (png[i + 1] << 16) | (png[i + 2] << 8) | png[i + 3];
    if (std::memcmp(&png[i + 4], type, 4) == 0) return i;
    i += 12 + len;
  }
  return std::string::npos;
}

void put_be32(Bytes& png, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The image with other sides written in its header, the header's checksum made to match.
Bytes with_sides(Bytes png, std::uint32_t width, std::uint32_t height) {
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= png[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
  }
  put_be32(png, 29, crc ^ 0xFFFFFFFFu);
  return png;
}

std::uint32_t be32_at(const Bytes& png, std::size_t at) {
  return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
         png[at + 3];
}

// The image with the checksum of its first chunk of `type` replaced by `crc`.
Bytes with_crc(Bytes png, const char* type, std::uint32_t crc) {
  const std::size_t at = find_chunk(png, type);
  put_be32(png, at + 8 + be32_at(png, at), crc);
  return png;
}

// The image with the checksum of its first chunk of `type` off by one.
Bytes with_crc_off(Bytes png, const char* type) {
  const std::size_t at = find_chunk(png, type);
  const std::size_t sum = at + 8 + be32_at(png, at);
  put_be32(png, sum, be32_at(png, sum) + 1);
  return png;
}

// The image with a chunk of `type` (its checksum right, or zero) put before the first chunk of `before`.
Bytes with_chunk(Bytes png, const char* before, const char* type, bool right_sum) {
  const std::string body = std::string(type) + "Comment" + '\0' + "logo";
  Bytes chunk(4, 0);
  put_be32(chunk, 0, static_cast<std::uint32_t>(body.size() - 4));
  chunk.insert(chunk.end(), body.begin(), body.end());
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 4; i < chunk.size(); ++i) {
    crc ^= chunk[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
  }
  chunk.resize(chunk.size() + 4);
  put_be32(chunk, chunk.size() - 4, right_sum ? crc ^ 0xFFFFFFFFu : 0);
  const std::size_t at = find_chunk(png, before);
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
  return png;
}

Bytes with_text(Bytes png, const char* before, bool right_sum) { return with_chunk(std::move(png), before, "tEXt", right_sum); }

// The image whose end chunk says it holds `length` bytes of data (it holds none).
Bytes with_end_length(Bytes png, std::uint32_t length) {
  put_be32(png, find_chunk(png, "IEND"), length);
  return png;
}

}  // namespace

TEST(LogoPng, AcceptanceRules) {
  const Bytes small = small_png();
  Bytes padded_limit = small;
  padded_limit.resize(5'000'000, 0);  // bytes after the image end are never read
  Bytes padded_over = small;
  padded_over.resize(5'000'001, 0);
  Bytes truncated_header(small.begin(), small.begin() + 20);
  Bytes bad_crc = small;
  flip_byte(bad_crc, find_chunk(bad_crc, "IDAT") + 9);
  Bytes cut = small;
  cut.resize(find_chunk(cut, "IDAT") + 10);
  Bytes zero_width_bad_crc = with_sides(small, 0, 2);
  zero_width_bad_crc[29] ^= 1;

  struct Case {
    const char* name;
    Bytes bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"small RGBA", small, "ok"},
      {"1-bit grey, odd width", make_png({.width = 9, .height = 3, .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 1}),
       "ok"},
      {"palette", make_png({.width = 5, .height = 5, .color_type = PNG_COLOR_TYPE_PALETTE, .bit_depth = 4}), "ok"},
      {"interlaced 16-bit grey+alpha",
       make_png({.width = 33, .height = 17, .color_type = PNG_COLOR_TYPE_GRAY_ALPHA, .bit_depth = 16,
                 .interlaced = true}),
       "ok"},
      {"2048 x 2048 8-bit RGBA", make_png({.width = 2048, .height = 2048}), "ok"},
      {"2048 x 2048 16-bit RGBA", make_png({.width = 2048, .height = 2048, .bit_depth = 16}), "Image trop grande."},
      {"2000 x 2000 16-bit RGBA, a frame of exactly 32,000,000 bytes",
       make_png({.width = 2000, .height = 2000, .bit_depth = 16}), "ok"},
      {"2001 x 2000 16-bit RGBA", make_png({.width = 2001, .height = 2000, .bit_depth = 16}), "Image trop grande."},
      {"1 x 1", make_png({.width = 1, .height = 1}), "ok"},
      {"2049 x 1", make_png({.width = 2049, .height = 1}), "Le logo doit mesurer au maximum 2048 × 2048 pixels."},
      {"1 x 2049", make_png({.width = 1, .height = 2049}), "Le logo doit mesurer au maximum 2048 × 2048 pixels."},
      {"exactly 5,000,000 bytes", padded_limit, "ok"},
      {"5,000,001 bytes", padded_over, "Le logo doit faire moins de 5 Mo."},
      {"0 x 2", with_sides(small, 0, 2), "Le logo doit mesurer au maximum 2048 × 2048 pixels."},
      {"3 x 0", with_sides(small, 3, 0), "Le logo doit mesurer au maximum 2048 × 2048 pixels."},
      {"2^31 x 2", with_sides(small, 0x80000000u, 2), "Le logo doit mesurer au maximum 2048 × 2048 pixels."},
      {"0 x 2, header checksum wrong", zero_width_bad_crc, "Choisissez une image PNG valide."},
      {"not a PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, "Choisissez une image PNG valide."},
      {"empty", Bytes{}, "Choisissez une image PNG valide."},
      {"header cut short", truncated_header, "Choisissez une image PNG valide."},
      {"image data with a bad checksum", bad_crc, "Le fichier PNG est endommagé."},
      {"image data cut short", cut, "Le fichier PNG est endommagé."},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.bytes), c.expected) << c.name;
}

class Logos : public SignedIn {
 protected:
  std::string import(const Bytes& bytes, const std::string& name = "logo.png") {
    const fs::path p = dir.path() / name;
    write_file(p, bytes);
    auto r = pj::import_company_logo(*state, app, p);
    return r ? *r : "error: " + r.error().message();
  }
};

TEST_F(Logos, ImportStoresOnceUnderTheHashAndShowsItBack) {
  const Bytes png = small_png();
  const std::string hash = import(png);
  ASSERT_EQ(hash, qv::sha256_hex(png));
  ASSERT_EQ(hash.size(), 64u);
  const fs::path stored = logos() / (hash + ".png");
  EXPECT_EQ(read_file(stored), png);  // no profile key: kept plain

  // The same image again: same hash, nothing written (same file, no temporary left behind).
  struct stat before {};
  ASSERT_EQ(::stat(stored.c_str(), &before), 0);
  EXPECT_EQ(import(png, "copie.png"), hash);
  struct stat after {};
  ASSERT_EQ(::stat(stored.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(std::distance(fs::directory_iterator(logos()), fs::directory_iterator{}), 1);

  auto shown = pj::company_logo(*state, app, hash);
  ASSERT_TRUE(shown) << shown.error().diagnostic();
  EXPECT_TRUE(shown->starts_with("data:image/png;base64,iVBORw0KGgo")) << *shown;
  EXPECT_EQ(shown->size() % 4, 2u);  // "data:image/png;base64," is 22 characters, then padded base64

  // An upper-case hash is refused even though the file exists; a well-formed unknown one is the stored-object
  // read's one refusal.
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(message(pj::company_logo(*state, app, upper)), "Logo invalide.");
  EXPECT_EQ(message(pj::company_logo(*state, app, hash.substr(1))), "Logo invalide.");
  auto missing = pj::company_logo(*state, app, std::string(64, '0'));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), qv::ErrorKind::Storage);
  EXPECT_EQ(missing.error().message(), qv::kEncryptedStorageMessage);

  // The logo replaced by a link (to a copy of itself, or to a device) is not the stored logo.
  const fs::path copy = logos().parent_path() / "copie.png";
  fs::copy_file(stored, copy);
  for (const fs::path& target : {copy, fs::path("/dev/zero")}) {
    fs::remove(stored);
    fs::create_symlink(target, stored);
    EXPECT_EQ(message(pj::company_logo(*state, app, hash)), "L’intégrité du logo ne peut pas être confirmée.") << target;
  }
}

// The heaviest logo the import takes is shown back, plain and sealed alike.
TEST_F(Logos, ALogoOfExactlyTheLimitIsShownBack) {
  Bytes heaviest = small_png(0x22);
  heaviest.resize(5'000'000, 0);
  const std::string hash = import(heaviest);
  ASSERT_EQ(hash, qv::sha256_hex(heaviest));
  auto shown = pj::company_logo(*state, app, hash);
  ASSERT_TRUE(shown) << shown.error().diagnostic();
  EXPECT_EQ(shown->size(), 22u + 4u * ((5'000'000u + 2u) / 3u));
  EXPECT_EQ(import(heaviest, "encore.png"), hash);  // found again, not refused as altered
}

TEST_F(Logos, AlteredLogoFailsItsIntegrityOnDisplayAndOnReimport) {
  const Bytes png = small_png(0x11);
  const std::string hash = import(png);
  ASSERT_EQ(hash.size(), 64u) << hash;
  Bytes altered = png;
  altered.back() ^= 1;
  write_file(logos() / (hash + ".png"), altered);
  EXPECT_EQ(message(pj::company_logo(*state, app, hash)), "L’intégrité du logo ne peut pas être confirmée.");
  EXPECT_EQ(import(png), "error: L’intégrité du logo ne peut pas être confirmée.");
  EXPECT_EQ(read_file(logos() / (hash + ".png")), altered);  // left for the user to see, never rewritten
}

TEST_F(Logos, ImportRefusals) {
  // Not a regular file: a folder, a FIFO (which must not block the import), a device, a missing path.
  const fs::path fifo = dir.path() / "fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A link to any of them, or to a file nobody may open (write-only for its owner, root included).
  const fs::path to_fifo = dir.path() / "to-fifo.png";
  fs::create_symlink(fifo, to_fifo);
  const fs::path to_closed = dir.path() / "to-closed.png";
  fs::create_symlink("/proc/sys/vm/drop_caches", to_closed);
  for (const fs::path& p : {dir.path(), fifo, fs::path("/dev/zero"), dir.path() / "absent.png", to_fifo, to_closed})
    EXPECT_EQ(message(pj::import_company_logo(*state, app, p)), "Impossible de lire le logo.") << p;
  EXPECT_EQ(import(Bytes{'n', 'o', 'p', 'e'}), "error: Choisissez une image PNG valide.");
  EXPECT_EQ(import(make_png({.width = 2049, .height = 2})), "error: Le logo doit mesurer au maximum 2048 × 2048 pixels.");
  Bytes heavy = small_png();
  heavy.resize(6'000'000, 0);
  EXPECT_EQ(import(heavy), "error: Le logo doit faire moins de 5 Mo.");
  EXPECT_FALSE(fs::exists(logos()) && !fs::is_empty(logos()));
  // The file a link names is the one the user chose: imported as itself.
  write_file(dir.path() / "sound.png", small_png());
  const fs::path link = dir.path() / "link.png";
  fs::create_symlink(dir.path() / "sound.png", link);
  auto linked = pj::import_company_logo(*state, app, link);
  ASSERT_TRUE(linked) << message(linked);
  EXPECT_EQ(*linked, qv::sha256_hex(small_png()));

  // A reader may look at logos but not import them.
  const std::string hash = import(small_png());
  sign_in(kReader, qv::Role::Reader);
  auto refused = pj::import_company_logo(*state, app, dir.path() / "logo.png");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), qv::ErrorKind::Forbidden);
  EXPECT_EQ(refused.error().message(), "Le compte lecteur est en consultation seule.");
  EXPECT_TRUE(pj::company_logo(*state, app, hash));

  sign_in(kTechnician, qv::Role::Technician);
  // A logos folder that cannot be made (a file holds its place) keeps nothing.
  const fs::path folder = logos();
  fs::remove_all(folder);
  write_file(folder, Bytes{'x'});
  EXPECT_EQ(import(make_png({.width = 3, .height = 3})), "error: Impossible de conserver le logo.");
  EXPECT_EQ(read_file(folder), Bytes{'x'});
  fs::remove(folder);

  // Without a data folder there is nowhere to keep logos.
  app.data_dir.clear();
  EXPECT_EQ(import(small_png()), "error: Dossier des logos indisponible.");
}

// A file whose chunks' checksums do not match is damaged, whichever chunk it is: the import refuses it and keeps
// nothing. The codec alone never reads the last image data's checksum nor anything after it.
TEST_F(Logos, ADamagedChunkIsRefusedAndNothingKept) {
  const Bytes small = small_png(0x44);
  Bytes no_end = small;
  no_end.resize(find_chunk(no_end, "IEND"));
  // A sound text chunk after the image data, the file cut `short` bytes before the end chunk: its checksum lies
  // wholly or partly past the end, or ends exactly there with no end chunk after it.
  const auto text_cut = [&](std::size_t short_by) {
    Bytes b = with_text(small, "IEND", true);
    b.resize(find_chunk(b, "IEND") - short_by);
    return b;
  };
  // An end chunk that holds four bytes of data and ends with them, its checksum wholly past the end. The four
  // bytes make the checksum of its type and data 0, what a read past the end of the file's bytes finds there.
  Bytes end_with_data = no_end;
  const Bytes end_chunk = {0x00, 0x00, 0x00, 0x04, 'I', 'E', 'N', 'D', 0x1f, 0x6a, 0x9b, 0xc3};
  end_with_data.insert(end_with_data.end(), end_chunk.begin(), end_chunk.end());
  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"sound", small, true},
      {"sound text chunks before and after the image data", with_text(with_text(small, "IDAT", true), "IEND", true),
       true},
      {"image data checksum zero", with_crc(small, "IDAT", 0), false},
      {"image data checksum off by one", with_crc_off(small, "IDAT"), false},
      {"end chunk checksum zero", with_crc(small, "IEND", 0), false},
      {"text chunk before the image data, checksum zero", with_text(small, "IDAT", false), false},
      {"text chunk after the image data, checksum zero", with_text(small, "IEND", false), false},
      {"no end chunk", no_end, false},
      {"a text chunk last, its checksum past the end", text_cut(4), false},
      {"a text chunk last, its checksum's last byte past the end", text_cut(1), false},
      {"a text chunk last, its checksum ending the file", text_cut(0), false},
      {"an end chunk with data, its checksum past the end", end_with_data, false},
      {"end chunk cut short by a byte", Bytes(small.begin(), small.end() - 1), false},
      {"end chunk claiming a byte more than the file holds", with_end_length(small, 1), false},
      {"end chunk claiming far more than the file holds", with_end_length(small, 1000), false},
      // A chunk whose name begins as the end chunk's is not the end: what follows it is read.
      {"a chunk named almost as the end chunk, then the end chunk with checksum zero",
       with_crc(with_chunk(small, "IEND", "IENd", true), "IEND", 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(logos());
    const std::string answer = import(c.bytes);
    if (c.accepted) {
      EXPECT_EQ(answer, qv::sha256_hex(c.bytes));
      continue;
    }
    EXPECT_EQ(answer, "error: Le fichier PNG est endommagé.");
    EXPECT_FALSE(fs::exists(logos()) && !fs::is_empty(logos()));
  }
}

TEST_F(Logos, SealedWhenAProfileKeyCoversTheFolder) {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 32> key_id{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(7 * i + 3);
  auto profile_key = std::make_shared<const qv::database::ProfileKey>(key, key_id);
  ASSERT_TRUE(qv::database::register_profile_key(app.data_dir, profile_key));

  const Bytes png = small_png(0x33);
  const std::string hash = import(png);
  ASSERT_EQ(hash, qv::sha256_hex(png));  // the hash of the plain image
  const Bytes on_disk = read_file(logos() / (hash + ".png"));
  ASSERT_GE(on_disk.size(), 8u);
  EXPECT_EQ(std::string(on_disk.begin(), on_disk.begin() + 8), "QVSAEAD2");
  EXPECT_EQ(std::search(on_disk.begin(), on_disk.end(), png.begin() + 16, png.end()), on_disk.end());
  auto opened = qv::database::open_sealed_blob(*profile_key, on_disk, 5'000'000);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, png);

  // Read back through the seal, and a second import still finds it.
  auto back = pj::read_company_logo(logos(), hash);
  ASSERT_TRUE(back) << back.error().diagnostic();
  EXPECT_EQ(*back, png);
  EXPECT_EQ(import(png), hash);
  EXPECT_TRUE(pj::company_logo(*state, app, hash));
}

}  // namespace unit_commands_companies_logo
