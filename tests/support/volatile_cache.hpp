#pragma once
// The test side of the forgetful page cache (tests/support/volatile_cache.c, preloaded under the program): the
// state taken as durable before the program starts, the environment that preloads the library, and the cut,
// which rebuilds the folder from what the program made durable and nothing else, as a power cut would leave it.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

  // The power cut, once the program is gone: the root holds again only what was durable.
  void cut() {
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
    std::ifstream in(store_ / "root");
    unsigned long ino = 0;
    in >> ino;
    std::map<std::pair<unsigned long, unsigned long>, fs::path> files;
    rebuild(root_, ino, 0, files);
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

  void rebuild(const std::filesystem::path& folder, unsigned long ino, unsigned long gen,
               std::map<std::pair<unsigned long, unsigned long>, std::filesystem::path>& files) {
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
        rebuild(path, child, child_gen, files);
        fs::permissions(path, static_cast<fs::perms>(mode));
      } else if (kind == 'l') {
        fs::create_symlink(unhex(target), path);
      } else if (auto same = files.find({child, child_gen}); same != files.end()) {
        fs::create_hard_link(same->second, path);
      } else {
        const fs::path content = store_ / "content" / (std::to_string(child) + "." + std::to_string(child_gen));
        if (fs::exists(content)) fs::copy_file(content, path);
        else std::ofstream{path};
        fs::permissions(path, static_cast<fs::perms>(mode));
        files.emplace(std::make_pair(child, child_gen), path);
      }
    }
  }

  std::filesystem::path root_;
  std::filesystem::path store_;
};

}  // namespace qv::test
