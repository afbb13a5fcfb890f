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

namespace {
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

std::optional<CalendarDate> read_calendar_date(std::string_view text) {
  auto digits = [&](std::size_t from, std::size_t to, int& out) {
    if (from >= to) return false;
    out = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  auto first = text.find('-');
  if (first != 4) return std::nullopt;
  auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::size_t month_len = second - first - 1;
  std::size_t day_len = text.size() - second - 1;
  if (month_len < 1 || month_len > 2 || day_len < 1 || day_len > 2) return std::nullopt;
  CalendarDate d;
  if (!digits(0, 4, d.year) || !digits(first + 1, second, d.month) || !digits(second + 1, text.size(), d.day)) {
    return std::nullopt;
  }
  if (d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int last = kDays[d.month - 1] + (d.month == 2 && is_leap(d.year) ? 1 : 0);
  if (d.day > last) return std::nullopt;
  return d;
}

bool is_calendar_date(std::string_view text) { return read_calendar_date(text).has_value(); }

}  // namespace qv::time
