/*
 * Reads a battery bench over a serial port on a background thread, records what arrives and sends
 * the decoded frames to the screen. A start opens the port, creates the capture files and moves
 * them into the reader thread, while one process-wide slot keeps the thread and a shared stop
 * flag. The reader reopens a silent port and ends on a stop or a lost link. Stop and end take the
 * capture out of the slot, raise the flag, join the thread, then release the shutdown hold.
 * Measurements saved by name go to the same folder as the captures.
 */
#include "commands/battery/bench.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "domain/log.hpp"
#include "domain/poisonable.hpp"
#include "platform/files.hpp"
#include "platform/posix_file.hpp"
#include "platform/power/inhibit.hpp"

namespace qv::commands::battery {
namespace {

namespace fs = std::filesystem;
using platform::serial::SerialError;
using platform::serial::SerialPort;

constexpr std::string_view kLogTarget = "quentrovia_studio_lib::commands::banc_serie";
constexpr std::string_view kShutdownReason = "Décharge batterie en cours : lecture du banc par Quentrovia Studio";
constexpr std::string_view kAwakeReason = "Décharge batterie en cours";
constexpr std::string_view kApplicationName = "Quentrovia Studio";

// Sent with "battery-live:frame": the frame with its top bits cleared, and the wall-clock time in
// milliseconds since the epoch.
struct BenchFramePayload {
  std::string frame;
  std::int64_t at = 0;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("BenchFramePayload", field("frame", &BenchFramePayload::frame), field("at", &BenchFramePayload::at));
  }
};

// Sent with "battery-live:closed". The error stays empty after a requested stop and holds the text
// for the user after a lost link.
struct BenchClosedPayload {
  std::optional<std::string> error;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("BenchClosedPayload", field("error", &BenchClosedPayload::error));
  }
};

// A capture file written without buffering. Write errors do not stop the capture, but the first one is
// logged: a full disk must not lose measurements without a trace.
class CaptureFile {
 public:
  CaptureFile() = default;
  CaptureFile(platform::FileHandle file, fs::path path) : file_(std::move(file)), path_(std::move(path)) {}

  bool is_open() const { return file_.valid(); }
  const fs::path& path() const { return path_; }
  void write(std::string_view bytes) {
    // A default-built or closed file ignores writes, so a capture can go on without its text
    // record.
    if (!file_.valid()) return;
    if (platform::write_all(file_.get(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) return;
    if (!warned_) {
      log::get(kLogTarget)->warn("Écriture de la capture impossible ({}) : {}", path_.string(),
                                 std::error_code(errno, std::generic_category()).message());
    }
    // Set after the first failure so that a full disk doesn't log a warning for each chunk
    // received.
    warned_ = true;
  }
  void close() { file_ = platform::FileHandle(); }

 private:
  platform::FileHandle file_;
  fs::path path_;
  bool warned_ = false;
};

std::int64_t epoch_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::tm local_tm(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // localtime_r fills the caller's own struct; localtime would share one static buffer between the
  // reader and the threads that run commands.
  localtime_r(&secs, &tm);
  return tm;
}

// "09:05:07.123", local time.
std::string clock_text() {
  const auto now = std::chrono::system_clock::now();
  const std::tm tm = local_tm(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char out[32];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return out;
}

// Emissions stop once the process is ending: the application handle may be gone by then.
std::atomic<bool> g_emits_off{false};

void emit(App* app, std::string_view event, std::string payload) {
  if (app && !g_emits_off.load()) app->emit(event, std::move(payload));
}

// Silent leads to a reopening of the port, while Stopped and Failed end the reader.
enum class Outcome { Stopped, Silent, Failed };

struct ReadResult {
  Outcome outcome;
  std::string message;
};

// Everything the reader thread owns, moved into it at the start. The stop flag is shared with the
// slot, and the promise reports once whether sleep is being held off.
struct Reader {
  App* app = nullptr;
  std::string port_name;
  SerialPort port;
  CaptureFile raw;
  CaptureFile text;
  std::shared_ptr<std::atomic<bool>> stop;
  std::promise<bool> awake;
  BenchTimings timings;
};

// The end of a reading whose port failed or went away, in the words the screen shows.
ReadResult link_lost(const platform::serial::SerialError& e) {
  return {Outcome::Failed, "Liaison avec le banc interrompue (" + e.french() + ") : câble ou adaptateur débranché ?"};
}

// Reads until a stop, a lasting port error or too long a silence. The accumulator lives for one
// call, so a frame cut off by a silence is dropped and not joined to bytes read after the
// reopening.
ReadResult bench_read_frames(Reader& r) {
  using clock = std::chrono::steady_clock;
  // The steady clock keeps the silence measure unaffected by changes to the system time.
  auto last = clock::now();
  std::string accumulator;
  std::uint8_t buffer[kReadChunkBytes];
  for (;;) {
    if (r.stop->load()) return {Outcome::Stopped, {}};
    auto got = r.port.read(buffer);
    if (!got) {
      // A transient error is retried after a short pause and doesn't reset the silence timer, so a
      // port that gives nothing else still ends as Silent.
      if (!got.error().transient()) return link_lost(got.error());
      std::this_thread::sleep_for(r.timings.poll_interval);
    } else if (*got > 0) {
      // Any byte counts as a sign of life, even one that completes no frame.
      last = clock::now();
      const std::string_view chunk(reinterpret_cast<const char*>(buffer), *got);
      accumulator.append(chunk);
      auto frames = extract_bench_frames(accumulator);
      // The binary file receives the chunk as it was read, with noise and top bits kept; masking
      // applies to the emitted frames alone.
      r.raw.write(chunk);
      // One text line per chunk read, not per frame: a frame that arrives in two reads spans two
      // stamped lines.
      if (r.text.is_open()) r.text.write(clock_text() + " " + bench_chunk_text({buffer, *got}) + "\r\n");
      for (const auto& frame : frames) {
        emit(r.app, "battery-live:frame", qv::json::to_json(BenchFramePayload{masked_frame(frame), epoch_millis()}));
      }
    }
    if (clock::now() - last >= r.timings.silence_limit) return {Outcome::Silent, {}};
  }
}

void bench_reader_thread(Reader r) {
  std::string why;
  platform::power::Inhibitor awake =
      platform::power::inhibit("sleep:idle", kApplicationName, kAwakeReason, "block", &why);
  if (!awake.in_force()) {
    // The flag is static, so the notice is logged once per process, however many captures run
    // without the hold.
    static std::once_flag logged;
    std::call_once(logged, [&] {
      log::get(kLogTarget)->info("Mise en veille non bloquée pendant la lecture du banc : {}", why);
    });
  }
  try {
    // Set before the first read, because the starting thread is waiting on it for its reply.
    r.awake.set_value(awake.in_force());
  } catch (const std::future_error&) {
  }
  const auto silence_seconds = std::chrono::duration_cast<std::chrono::seconds>(r.timings.silence_limit).count();
  ReadResult result;
  for (;;) {
    result = bench_read_frames(r);
    if (result.outcome != Outcome::Silent) break;
    if (r.text.is_open()) {
      r.text.write(clock_text() + " -- aucun octet depuis " + std::to_string(silence_seconds) +
                   " s : port rouvert\r\n");
    }
    log::get(kLogTarget)->warn("Banc muet sur {} : port rouvert", r.port_name);
    // The old handle is closed before the first attempt, since it could itself keep the port busy.
    r.port.close();
    bool reopened = false;
    // Stopped is the default outcome of the reopening, so a stop during the wait ends without an
    // error text.
    result = {Outcome::Stopped, {}};
    while (!reopened) {
      if (r.stop->load()) break;
      std::this_thread::sleep_for(r.timings.reopen_wait);
      // Tested again after the sleep so that a stop raised meanwhile doesn't open the port once
      // more. A stop can therefore take up to one reopen wait to be noticed.
      if (r.stop->load()) break;
      auto port = platform::serial::open_bench_port(r.port_name);
      if (port) {
        r.port = std::move(*port);
        reopened = true;
      } else if (port.error().kind == platform::serial::SerialError::Kind::NoDevice) {
        // The port itself is gone (the adapter pulled during the silence): said at once, as with frames flowing,
        // rather than waited for; a port that is only busy is tried again.
        result = link_lost(port.error());
        break;
      }
    }
    if (!reopened) break;
  }
  awake.release();
  if (result.outcome == Outcome::Failed) log::get(kLogTarget)->warn("Lecture du banc arrêtée : {}", result.message);
  BenchClosedPayload closed;
  if (result.outcome == Outcome::Failed) closed.error = result.message;
  emit(r.app, "battery-live:closed", qv::json::to_json(closed));
  r.port.close();
  r.raw.close();
  r.text.close();
}

// What the slot keeps of a running capture. The thread must be joined before this is destroyed,
// because destroying a joinable std::thread terminates the process.
struct BenchCapture {
  std::string port;
  fs::path capture;
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread reader;
};

// Holds at most one capture. The mutex may refuse its lock, hence the test of the guard before the
// optional inside it is looked at.
struct Slot {
  PoisonableMutex<std::optional<BenchCapture>> capture;
  ~Slot() {
    // A capture still running when the process ends: stopped quietly, its files closed.
    g_emits_off.store(true);
    auto guard = capture.lock();
    if (!guard || !**guard) return;
    BenchCapture& c = ***guard;
    c.stop->store(true);
    if (c.reader.joinable()) c.reader.join();
  }
};

Slot& slot() {
  static Slot s;
  return s;
}

// The shutdown hold while a capture runs (process-wide, so the power manager names this program).
std::mutex g_shutdown_mutex;
platform::power::Inhibitor g_shutdown_hold;

void set_bench_shutdown_block(bool on) {
  std::lock_guard lock(g_shutdown_mutex);
  if (!on) {
    g_shutdown_hold.release();
    return;
  }
  // A repeated request keeps the hold already in force instead of taking a second one.
  if (g_shutdown_hold.in_force()) return;
  g_shutdown_hold = platform::power::inhibit("shutdown", kApplicationName, kShutdownReason, "block");
}

// The capture files of a start at `stamp`: a second capture within the same second gets "_2", "_3"… so
// that no earlier capture is ever truncated.
Result<std::pair<CaptureFile, CaptureFile>> create_capture_files(const fs::path& dir, const std::string& stamp) {
  // For a stamp ending in 09h05m07s the first pair has no suffix, the next in that second ends in
  // "09h05m07s_2", and so on up to 999 before the start is refused.
  for (int n = 1; n < 1000; ++n) {
    const std::string stem = "capture_banc_" + stamp + (n == 1 ? std::string() : "_" + std::to_string(n));
    const fs::path bin = dir / (stem + ".bin");
    const fs::path txt = dir / (stem + ".txt");
    std::error_code ec;
    // The two files share a stem, so a text file standing alone is enough to rule the name out.
    if (fs::exists(txt, ec)) continue;
    // Never over an existing file; the data folder's files are private whatever the umask.
    platform::FileHandle fd = platform::create_private_file(bin);
    if (!fd.valid()) {
      // EEXIST means that the name is taken and the next number is tried; another error, such as a
      // full disk, would recur and ends the search.
      if (errno == EEXIST) continue;
      return fail(AppError::validation(kCaptureFileMessage));
    }
    CaptureFile raw(std::move(fd), bin);
    platform::FileHandle tfd = platform::create_private_file(txt);
    // The text record is optional: if it can't be created, the pair carries a closed file and the
    // binary capture goes on alone.
    return std::pair{std::move(raw), tfd.valid() ? CaptureFile(std::move(tfd), txt) : CaptureFile()};
  }
  return fail(AppError::validation(kCaptureFileMessage));
}

std::string stamp_now() {
  const std::tm tm = local_tm(std::chrono::system_clock::now());
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%d_%Hh%Mm%Ss", &tm);
  return out;
}

std::string lossy(const fs::path& p) {
  // Paths are bytes on Linux; the reply is text.
  std::string s = p.string();
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the UTF-8 sequence: 0xC3 shifted by 5 is 6, so two bytes;
    // 0xE2 shifted by 4 is 14, so three. A stray continuation byte such as 0x80 matches nothing
    // and gives 0.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      // One replacement character (U+FFFD) stands for one bad byte, and reading resumes at the
      // very next byte, so valid text after it is kept.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

// Drops Bluetooth ports, by transport or by name, and debug consoles, then lists USB ports first.
std::vector<BenchPortEntry> bench_port_entries(const std::vector<platform::serial::PortDescriptor>& ports) {
  using platform::serial::Transport;
  std::vector<BenchPortEntry> out;
  for (const auto& p : ports) {
    if (p.transport == Transport::Bluetooth) continue;
    if (p.name.find("Bluetooth") != std::string::npos) continue;
    if (p.name.ends_with("debug-console")) continue;
    BenchPortEntry e{p.name, "", p.transport == Transport::Usb};
    if (e.usb) {
      // With both texts the label reads "maker · product"; with one of them it is that text
      // without the separator, and with neither it stays empty.
      if (p.manufacturer) e.label = *p.manufacturer;
      if (p.product) e.label += (p.manufacturer ? " · " : "") + *p.product;
    }
    out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(), [](const BenchPortEntry& a, const BenchPortEntry& b) {
    if (a.usb != b.usb) return a.usb;
    // std::string compares bytes as unsigned char: byte order, so COM10 before COM3.
    return a.name < b.name;
  });
  return out;
}

// Takes the complete frames out of the accumulator and leaves an unfinished one for the next call.
// From "xx", 0x01, "AB", 0x02, 0x01, "C" it returns "AB" and keeps 0x01, "C".
std::vector<std::string> extract_bench_frames(std::string& accumulator) {
  std::vector<std::string> frames;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = accumulator.find('\x01', pos);
    // Without a start byte the rest can't belong to a frame and is dropped.
    if (start == std::string::npos) {
      accumulator.clear();
      return frames;
    }
    const std::size_t end = accumulator.find('\x02', start + 1);
    if (end == std::string::npos) {
      // Kept from its start byte on, so the next chunk can complete it. The size cap stops a start
      // byte that never gets its end from growing the buffer without limit.
      accumulator.erase(0, start);
      if (accumulator.size() > kMaxPartialFrameBytes) accumulator.clear();
      return frames;
    }
    // The markers are left out; two adjacent markers give an empty frame.
    frames.emplace_back(accumulator, start + 1, end - start - 1);
    pos = end + 1;
    if (pos == accumulator.size()) {
      accumulator.clear();
      return frames;
    }
  }
}

std::string bench_chunk_text(std::span<const std::uint8_t> chunk) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(chunk.size());
  for (std::uint8_t b : chunk) {
    // "<" is escaped too, so that it can't be confused with the opening of an escape: the bytes
    // "A", "<", 0x0D become "A<3C><0D>".
    if (b >= 0x20 && b <= 0x7E && b != '<') {
      out.push_back(static_cast<char>(b));
    } else {
      out += '<';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
      out += '>';
    }
  }
  return out;
}

std::string masked_frame(std::string_view frame) {
  std::string out(frame);
  // Clears the top bit and keeps the low seven: 0xB1 becomes 0x31, the digit 1.
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
  return out;
}

std::string port_open_error_message(std::string_view port, const SerialError& error) {
  std::string lower = error.description;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const std::string p(port);
  // Refused access is tested before a busy port, so a description that mentions both gets the
  // advice to choose another port.
  if (error.permission_denied() || lower.find("permission") != std::string::npos) {
    return "Le poste refuse l’accès au port " + p +
           " : ce n’est pas le port du banc. Branchez l’adaptateur USB-RS232 et choisissez le port marqué (USB).";
  }
  if (lower.find("busy") != std::string::npos) {
    return "Le port " + p + " est déjà utilisé par un autre logiciel : fermez-le, puis réessayez.";
  }
  return "Impossible d’ouvrir le port " + p + " : " + error.french() +
         ". Vérifiez le câble et l’adaptateur USB-RS232.";
}

// Letters, digits, "_" and "-" are kept and the rest is dropped, so "../a b_1" gives "ab_1" and
// the stem can't lead out of the folder. It may come back empty, which the caller must refuse.
std::string measurement_file_stem(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (out.size() == kMaxStemChars) break;
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (keep) out.push_back(c);
  }
  return out;
}

// Two passes make the result the same for either line ending: in "a\nb\r\nc" the first gives
// "a\r\nb\r\r\nc", and the second folds the doubled carriage return into "a\r\nb\r\nc".
std::string crlf_line_ends(std::string_view text) {
  std::string first;
  first.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') first += "\r\n";
    else first.push_back(c);
  }
  std::string out;
  out.reserve(first.size());
  for (std::size_t i = 0; i < first.size();) {
    if (first.compare(i, 3, "\r\r\n") == 0) {
      out += "\r\n";
      i += 3;
    } else {
      out.push_back(first[i++]);
    }
  }
  return out;
}

Result<fs::path> decharges_dir(const App& app) {
  if (app.data_dir.empty()) return fail(AppError::validation(kNoAppDirMessage));
  const fs::path dir = app.data_dir / "decharges";
  std::error_code ec = platform::make_private_dir(dir);
  // symlink_status doesn't follow links, so a link in place of the folder is refused even if it
  // points to a directory.
  if (ec || !fs::is_directory(fs::symlink_status(dir, ec))) return fail(AppError::validation(kDechargesDirMessage));
  return dir;
}

// The slot stays locked for the whole start, so two starts can't both find it empty. The port is
// opened before the files are created, so a refused port leaves no empty capture behind.
Result<BenchStartReply> start_bench_capture(App& app, const std::string& port_name, const BenchTimings& timings) {
  auto guard = slot().capture.lock();
  if (!guard) return fail(AppError::validation(kBenchUnavailableMessage));
  if (**guard) {
    return fail(AppError::validation("Le banc est déjà lu sur " + (**guard)->port +
                                     " : arrêtez d’abord cette lecture."));
  }
  auto opened = platform::serial::open_bench_port(port_name);
  if (!opened) return fail(AppError::validation(port_open_error_message(port_name, opened.error())));
  const std::string stamp = stamp_now();
  const fs::path dir = TRY(decharges_dir(app));
  auto [raw, text] = TRY(create_capture_files(dir, stamp));
  // Both paths are copied now, since the files are about to be moved into the reader and the paths
  // are still needed for the cleanup and the reply.
  const fs::path capture = raw.path();
  const fs::path text_path = text.is_open() ? text.path() : fs::path();

  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::promise<bool> awake_promise;
  std::future<bool> awake_future = awake_promise.get_future();
  std::thread reader;
  try {
    reader = std::thread(bench_reader_thread, Reader{&app, port_name, std::move(*opened), std::move(raw),
                                                     std::move(text), stop, std::move(awake_promise), timings});
  } catch (const std::system_error&) {
    // The port and both files closed with the reader's arguments; the empty files go too.
    std::error_code ec;
    fs::remove(capture, ec);
    if (!text_path.empty()) fs::remove(text_path, ec);
    return fail(AppError::validation(kBenchUnavailableMessage));
  }
  bool awake = false;
  // The wait is bounded so that a slow power service can't hold up the start; the reply then says
  // false even if the hold is obtained later.
  if (awake_future.wait_for(timings.awake_wait) == std::future_status::ready) {
    try {
      awake = awake_future.get();
    } catch (const std::future_error&) {
    }
  }
  // Taken once the reader exists, so a failed start leaves no shutdown hold behind.
  set_bench_shutdown_block(true);
  **guard = BenchCapture{port_name, capture, stop, std::move(reader)};
  return BenchStartReply{port_name, lossy(capture), awake};
}

// Tells whether the slot holds a capture, not whether its thread still reads: after a lost link it
// stays true until a stop or an end empties the slot. A refused lock counts as false.
bool bench_capture_running() {
  auto guard = slot().capture.lock();
  if (!guard) return false;
  return (*guard)->has_value();
}

// Ends a capture along with the application: emissions go off for the rest of the process, so the
// reader closes without telling the screen.
void end_bench_capture() {
  g_emits_off.store(true);
  auto guard = slot().capture.lock();
  if (!guard || !**guard) return;
  BenchCapture c = std::move(***guard);
  (**guard).reset();
  // Unlocked before the join, so other callers aren't kept waiting while the reader finishes.
  guard->unlock();
  c.stop->store(true);
  if (c.reader.joinable()) c.reader.join();
  set_bench_shutdown_block(false);
}

Result<std::vector<BenchPortEntry>> battery_ports() {
  auto ports = platform::serial::enumerate_ports();
  if (!ports) return fail(AppError::validation(kPortsUnavailableMessage));
  return bench_port_entries(*ports);
}

Result<BenchStartReply> battery_live_start(App& app, std::string port) {
  return start_bench_capture(app, port, BenchTimings{});
}

Result<nlohmann::json> battery_live_stop(App&) {
  auto guard = slot().capture.lock();
  if (!guard) return fail(AppError::validation(kBenchUnavailableMessage));
  // Moving from an optional leaves it engaged, so the reset that follows is what frees the slot
  // for the next start.
  std::optional<BenchCapture> taken = std::move(**guard);
  (**guard).reset();
  guard->unlock();
  if (!taken) return nlohmann::json(nullptr);
  taken->stop->store(true);
  // Once joined, the reader has closed both files, so the path returned below names a finished
  // capture. Its closing event has been sent by then, without an error if the stop is what ended
  // it.
  if (taken->reader.joinable()) taken->reader.join();
  set_bench_shutdown_block(false);
  return nlohmann::json(lossy(taken->capture));
}

Status battery_live_quit(App& app) {
  // A stop that fails returns here, and the application is not ended.
  TRY(battery_live_stop(app));
  if (app.end) app.end();
  return {};
}

Result<std::string> battery_live_autosave(App& app, std::string name, std::string content) {
  const std::string stem = measurement_file_stem(name);
  // The limit applies to the text as received. The line-end conversion can make the file larger,
  // up to double for a text made of newlines alone.
  if (stem.empty() || content.size() > kMaxMeasurementBytes) {
    return fail(AppError::validation(kMeasurementsInvalidMessage));
  }
  const fs::path dir = TRY(decharges_dir(app));
  // A name that is a capture's own would overwrite the text record of that capture.
  std::error_code ec;
  if (fs::exists(dir / (stem + ".bin"), ec)) return fail(AppError::validation(kMeasurementsNameTakenMessage));
  const fs::path path = dir / (stem + ".txt");
  const std::string converted = crlf_line_ends(content);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(converted.data());
  // A later save under the same stem replaces the earlier one, so repeated autosaves keep a single
  // file.
  if (!platform::replace_private_file(path, std::span<const std::uint8_t>(bytes, converted.size()))) {
    return fail(AppError::validation(kMeasurementsFailedMessage));
  }
  return lossy(path);
}

}  // namespace qv::commands::battery
