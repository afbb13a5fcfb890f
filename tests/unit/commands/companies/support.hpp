/*
 * Builds the application state that company tests start from and the images they feed in. The
 * fixture opens the database, wraps it in an AppState, points an App at that state and at a data
 * folder, then adds one user for each id below and opens a session for the first technician. The
 * image and file helpers use nothing of the fixture, so a test with another fixture can call them
 * alone.
 */
#pragma once
// Company tests: a temporary data folder, a migrated in-memory database with a signed-in local user, and
// PNG files made here with libpng.

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/sql/connection.hpp"
#include "support/temp_dir.hpp"
#include "database/schema/database.hpp"
#include "domain/helpers.hpp"
#include "domain/clock.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"

namespace qv::companies_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The last four characters of each id must differ, because the usernames are made from them: this
// one gives "u00a1".
inline const std::string kTechnician = "00000000-0000-4000-8000-0000000000a1";
inline const std::string kOtherTechnician = "00000000-0000-4000-8000-0000000000a2";
inline const std::string kAdmin = "00000000-0000-4000-8000-0000000000a3";
inline const std::string kReader = "00000000-0000-4000-8000-0000000000a4";

using qv::test::TempDir;

// Designated initialisers must follow the order of these fields. Left alone, they describe one
// RGBA pixel of 8 bits per channel.
struct PngSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  int bit_depth = 8;
  bool interlaced = false;
  std::uint8_t fill = 0x5a;  // every sample byte
};

// A complete PNG written by libpng (fast compression: the large images are runs of one byte).
inline Bytes make_png(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands over the file in pieces, and each is appended to the vector behind the io
  // pointer. The flush callback is empty because memory needs no flushing.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // A palette image must have its PLTE chunk set before png_write_info writes the header chunks.
  if (spec.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    png_set_PLTE(png, info, palette, 2);
  }
  png_write_info(png, info);
  if (spec.interlaced) png_set_interlace_handling(png);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  // One row serves for the whole image. Palette images use index 0, since the default fill of 0x5a
  // would point past the two entries. For 3 RGBA pixels of 8 bits the row is 12 bytes.
  std::vector<std::uint8_t> row(row_bytes, spec.color_type == PNG_COLOR_TYPE_PALETTE ? 0 : spec.fill);
  // With interlace handling on, libpng wants every full row again in each Adam7 pass and picks the
  // pixels of that pass itself.
  const int passes = spec.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < spec.height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Another fill gives other bytes at the same size, hence another hash.
inline Bytes small_png(std::uint8_t fill = 0x5a) { return make_png({.width = 3, .height = 2, .fill = fill}); }

inline void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

class SignedIn : public ::testing::Test {
 protected:
  // A failed ASSERT here ends the set-up and GoogleTest skips the test body. The users are
  // inserted before sign_in, so the session names a user that has a row.
  void SetUp() override {
    auto conn = database::open_database(":memory:");
    ASSERT_TRUE(conn) << conn.error().diagnostic();
    db = std::make_shared<database::Connection>(std::move(*conn));
    state = std::make_unique<AppState>(db, process);
    app.state = state.get();
    app.data_dir = dir.path() / "data";
    fs::create_directories(app.data_dir);
    for (auto [id, role] : {std::pair{kTechnician, "technician"}, std::pair{kOtherTechnician, "technician"},
                            std::pair{kAdmin, "admin"}, std::pair{kReader, "reader"}}) {
      auto r = db->execute(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES(?1,'Jean','Dupont',?2,'x',?3,'2026-01-01T00:00:00+00:00')",
          id, "u" + id.substr(id.size() - 4), role);
      ASSERT_TRUE(r) << r.error().text();
    }
    sign_in(kTechnician, Role::Technician);
  }

  // A test can call this again to act as another user. The role is taken from the caller and not
  // read from the users table, so pass the one inserted for that id.
  void sign_in(const std::string& id, Role role) {
    auto lock = state->store.lock();
    ASSERT_TRUE(lock);
    SessionUser user;
    user.id = id;
    user.username = "u" + id.substr(id.size() - 4);
    user.role = role;
    (*lock)->start_session(user);
  }

  // The query must give a row with an integer, as the result is dereferenced without a check.
  std::int64_t count(const std::string& sql) { return *db->query_row<std::int64_t>(sql); }
  fs::path logos() const { return app.data_dir / "company-logos"; }

  template <class T>
  static std::string message(const Result<T>& r) {
    return r ? "ok" : r.error().message();
  }

  // The order matters: members are built downwards and destroyed upwards. The clock exists before
  // the process state that receives it, and the AppState goes before the process state and the
  // folder.
  TempDir dir;
  ManualClock clock;
  ProcessState process{clock};
  std::shared_ptr<database::Connection> db;
  std::unique_ptr<AppState> state;
  App app;
};

}  // namespace qv::companies_test
