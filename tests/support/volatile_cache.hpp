#pragma once
// The test side of the forgetful page cache (tests/support/volatile_cache.c, preloaded under the program): the
// state taken as durable before the program starts, the environment that preloads the library, and the cut,
// which rebuilds the folder from what the program made durable and nothing else, as a power cut would leave it.
// A cut may tear sectors, as a disk that loses its power while it writes does: of a file still there, each
// 512-byte sector written since its last flush is then the new one or the former one, at random.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qv::test {

class VolatileCache {
 public:
  // `root`: the folder whose durability is watched; `store`: where the records go (outside `root`).
  VolatileCache(std::filesystem::path root, std::filesystem::path store)
      : root_(std::filesystem::canonical(root)), store_(std::move(store)) {}

  // The preloaded library, built beside the program.
  static std::filesystem::path library() {
    return std::filesystem::path(QV_BINARY).parent_path() / "libqv_volatile_cache.so";
  }

  // The variables that put the program under the cache (a sanitizer's runtime is then not first in the list).
  std::vector<std::string> environment() const {
    std::string asan = "verify_asan_link_order=0";
    if (const char* old = std::getenv("ASAN_OPTIONS"); old && *old) asan = std::string(old) + ":" + asan;
    // A library the suite already runs under (a moved clock) stays preloaded behind the cache.
    std::string preload = library().string();
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
    return {"LD_PRELOAD=" + preload, "VOLATILE_CACHE_ROOT=" + root_.string(),
            "VOLATILE_CACHE_STORE=" + store_.string(), "ASAN_OPTIONS=" + asan};
  }

  // Everything under the root as it is now is durable: the records start again from it.
  void take_as_durable() {
    namespace fs = std::filesystem;
    fs::remove_all(store_);
    for (const char* sub : {"content", "dirs", "gens"}) fs::create_directories(store_ / sub);
    struct stat st {};
    ASSERT_EQ(::lstat(root_.c_str(), &st), 0);
    std::ofstream(store_ / "root") << st.st_ino;
    record_tree(root_);
  }

  // The power cut, once the program is gone: the root holds again only what was durable. With `tears`, every
  // sector written since the last flush of a file still there is the one written or the one before, at random.
  void cut(std::mt19937* tears = nullptr) {
    namespace fs = std::filesystem;
    std::map<unsigned long, std::string> written;
    if (tears != nullptr) {
      for (const auto& e : fs::recursive_directory_iterator(root_)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::ifstream in(e.path(), std::ios::binary);
        written[st.st_ino] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
    std::ifstream in(store_ / "root");
    unsigned long ino = 0;
    in >> ino;
    std::map<std::pair<unsigned long, unsigned long>, fs::path> files;
    rebuild(root_, ino, 0, files, tears, written);
  }

  // The sectors of `before` and `now` mixed at random, the file's length either's.
  static std::string torn(const std::string& before, const std::string& now, std::mt19937& random) {
    constexpr std::size_t kSector = 512;
    if (before == now) return now;
    const std::size_t length = random() % 2 == 0 ? now.size() : before.size();
    std::string out(length, '\0');
    for (std::size_t at = 0; at < length; at += kSector) {
      const std::string& from = random() % 2 == 0 ? now : before;
      for (std::size_t i = at; i < std::min(length, at + kSector); ++i) out[i] = i < from.size() ? from[i] : '\0';
    }
    return out;
  }

 private:
  static std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }
  static std::string unhex(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
  }

  // The listing of a folder and the content of its files, as the library writes them, every object at
  // generation 0.
  void record_tree(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    struct stat dir {};
    ASSERT_EQ(::lstat(folder.c_str(), &dir), 0);
    std::ofstream listing(store_ / "dirs" / (std::to_string(dir.st_ino) + ".0"));
    for (const auto& e : fs::directory_iterator(folder)) {
      struct stat st {};
      ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
      const char kind = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : 0;
      if (kind == 0) continue;
      listing << kind << ' ' << st.st_ino << " 0 " << std::oct << (st.st_mode & 07777) << std::dec << ' '
              << hex(e.path().filename().string());
      if (kind == 'l') listing << ' ' << hex(fs::read_symlink(e.path()).string());
      listing << '\n';
      if (kind == 'd') record_tree(e.path());
      if (kind == 'f') fs::copy_file(e.path(), store_ / "content" / (std::to_string(st.st_ino) + ".0"),
                                     fs::copy_options::overwrite_existing);
    }
  }

  // The generation the library gave the inode number last: that of the object now there.
  unsigned long generation(unsigned long ino) const {
    std::ifstream in(store_ / "gens" / std::to_string(ino));
    unsigned long gen = 0;
    in >> gen;
    return gen;
  }

  void rebuild(const std::filesystem::path& folder, unsigned long ino, unsigned long gen,
               std::map<std::pair<unsigned long, unsigned long>, std::filesystem::path>& files, std::mt19937* tears,
               const std::map<unsigned long, std::string>& written) {
    namespace fs = std::filesystem;
    std::ifstream listing(store_ / "dirs" / (std::to_string(ino) + "." + std::to_string(gen)));
    std::string line;
    while (std::getline(listing, line)) {
      std::istringstream fields(line);
      char kind = 0;
      unsigned long child = 0, child_gen = 0;
      unsigned mode = 0;
      std::string name, target;
      fields >> kind >> child >> child_gen >> std::oct >> mode >> std::dec >> name >> target;
      const fs::path path = folder / unhex(name);
      if (kind == 'd') {
        fs::create_directory(path);
        rebuild(path, child, child_gen, files, tears, written);
        fs::permissions(path, static_cast<fs::perms>(mode));
      } else if (kind == 'l') {
        fs::create_symlink(unhex(target), path);
      } else if (auto same = files.find({child, child_gen}); same != files.end()) {
        fs::create_hard_link(same->second, path);
      } else {
        const fs::path content = store_ / "content" / (std::to_string(child) + "." + std::to_string(child_gen));
        const auto now = written.find(child);
        if (tears != nullptr && now != written.end() && generation(child) == child_gen) {
          // The same object as the one the program left: what it wrote since its last flush, torn.
          std::string before;
          if (fs::exists(content)) {
            std::ifstream in(content, std::ios::binary);
            before.assign(std::istreambuf_iterator<char>(in), {});
          }
          std::ofstream(path, std::ios::binary) << torn(before, now->second, *tears);
        } else if (fs::exists(content)) {
          fs::copy_file(content, path);
        } else {
          std::ofstream{path};
        }
        fs::permissions(path, static_cast<fs::perms>(mode));
        files.emplace(std::make_pair(child, child_gen), path);
      }
    }
  }

  std::filesystem::path root_;
  std::filesystem::path store_;
};

}  // namespace qv::test
