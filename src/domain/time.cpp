#include "domain/time.hpp"

#include <cstdio>

namespace qv::time {

std::string format_rfc3339(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto day_start = floor<days>(t);
  year_month_day ymd{day_start};
  auto in_day = duration_cast<nanoseconds>(t - day_start);
  hh_mm_ss<nanoseconds> hms{in_day};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                        static_cast<int>(hms.seconds().count()));
  std::string out(buf, static_cast<std::size_t>(n));
  auto frac = static_cast<long long>(hms.subseconds().count());
  if (frac != 0) {
    if (frac % 1'000'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%03lld", frac / 1'000'000);
    } else if (frac % 1'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%06lld", frac / 1'000);
    } else {
      n = std::snprintf(buf, sizeof buf, ".%09lld", frac);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() { return format_rfc3339(std::chrono::system_clock::now()); }

}  // namespace qv::time
