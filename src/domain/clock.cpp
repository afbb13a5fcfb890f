#include "domain/clock.hpp"

#include <fstream>

namespace qv {

std::string SystemClock::boot_id() const {
  // Read once: it names the boot the process runs in.
  static const std::string id = [] {
    std::string line;
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    if (!file || !std::getline(file, line)) return std::string();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
  }();
  return id;
}

}  // namespace qv
