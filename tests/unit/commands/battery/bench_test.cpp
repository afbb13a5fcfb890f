// The test bench: frame cutting, capture text, port listing and messages, measurement files, and whole
// captures fed through a pseudo-terminal standing in for the bench.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "commands/battery/bench.hpp"
#include "router/router.hpp"
#include "startup/setup.hpp"
#include "support/schema_db.hpp"
#include "support/private_pty.hpp"
#include "support/temp_dir.hpp"

namespace unit_commands_battery_bench {
namespace {

namespace fs = std::filesystem;
namespace bt = qv::commands::battery;
using nlohmann::json;
using namespace std::chrono_literals;
using qv::platform::serial::PortDescriptor;
using qv::platform::serial::SerialError;
using qv::platform::serial::Transport;

// Checks the bench code from its text helpers up to whole captures read from a pseudo-terminal. In
// the capture tests, send writes to the terminal's master side; the capture turns those bytes into
// a .bin file, a .txt file and events, which the Events sink collects. Reading goes on beside the
// test, so the checks first wait on the sink or poll the files. There is one capture slot: it
// stays taken from a successful start until stop or quit, even when the port has gone in between.
std::vector<std::string> frames_of(std::string& acc) { return bt::extract_bench_frames(acc); }

// Extraction consumes the text it is given: whole frames are returned, and only an unfinished
// frame, from its 0x01, stays behind. So xx 0x01 AB 0x02 yy 0x01 C gives AB and leaves 0x01 C. A
// second 0x01 inside a frame is kept as content, and text without any 0x01 is dropped.
TEST(BenchFrames, Extraction) {
  // The literals below are split after \x01 because a hex escape takes in every hex digit that
  // follows: written in one piece, \x01AB would be a single oversized escape instead of three
  // characters.
  struct Case {
    std::string input;
    std::vector<std::string> frames;
    std::string left;
  } cases[] = {
      {"\x01" "AB\x02", {"AB"}, ""},
      {"xx\x01" "AB\x02yy\x01" "C", {"AB"}, "\x01" "C"},
      {"\x01\x02", {""}, ""},
      {"\x01" "A\x01" "B\x02", {"A\x01" "B"}, ""},
      {"no start \x02", {}, ""},
      {"\x01", {}, "\x01"},
      {"\x01" "1\x02\x01" "2\x02", {"1", "2"}, ""},
      {"\x01" + std::string(1100, 'a'), {}, ""},
      {"\x01" + std::string(1023, 'a'), {}, "\x01" + std::string(1023, 'a')},
  };
  for (const auto& c : cases) {
    std::string acc = c.input;
    EXPECT_EQ(frames_of(acc), c.frames) << json(c.input).dump();
    EXPECT_EQ(acc, c.left) << json(c.input).dump();
  }
  // A frame split over two reads comes out once, with the read that brings its end; a partial frame
  // emptied for its size gives nothing when its end comes later.
  std::string acc = "\x01" "A";
  EXPECT_TRUE(frames_of(acc).empty());
  acc += "B\x02";
  EXPECT_EQ(frames_of(acc), std::vector<std::string>{"AB"});
  acc = "\x01" + std::string(1100, 'a');
  // The 1101 bytes exceed the cap and the text is emptied here, so the 0x02 added next has no
  // start to belong to.
  frames_of(acc);
  acc += "\x02";
  EXPECT_TRUE(frames_of(acc).empty());
  // Masking clears the top bit of each byte: 0xC1 becomes 0x41, the letter A, while 0x01 and B are
  // below 0x80 and stay as they are.
  EXPECT_EQ(bt::masked_frame("\xC1\x01" "B"), "A\x01" "B");
}

// The cap counts the partial frame only, from its 0x01: the noise before it is dropped first.
TEST(BenchFrames, ThePartialFrameCapCountsFromItsStart) {
  // The longest partial frame kept is 1024 bytes with its 0x01: 1 + 1023 stays, 1 + 1024 is
  // emptied. The second case holds 1624 bytes in all but passes, as its 600 bytes of noise go
  // first. In the third, the complete frame and the noise leave before the cap is applied, and two
  // bytes remain.
  struct Case {
    std::string input;
    std::vector<std::string> frames;
    std::string left;
  } cases[] = {
      {"\x01" + std::string(1024, 'a'), {}, ""},
      {std::string(600, 'n') + "\x01" + std::string(1023, 'a'), {}, "\x01" + std::string(1023, 'a')},
      {"\x01" + std::string(900, 'a') + "\x02" + std::string(200, 'n') + "\x01" "B", {std::string(900, 'a')},
       "\x01" "B"},
  };
  for (const auto& c : cases) {
    std::string acc = c.input;
    EXPECT_EQ(frames_of(acc), c.frames) << c.input.size();
    EXPECT_EQ(acc, c.left) << c.input.size();
  }
}

TEST(BenchFrames, ChunkText) {
  // Space to ~ are shown as they are, other bytes as two hex digits between angle brackets. The <
  // itself is escaped too, as <3C>, so a real one in the data cannot be taken for the start of an
  // escape.
  const std::vector<std::uint8_t> chunk = {'A', ' ', '~', '<', 0x0D, 0x01, 0x7F, 0xC1};
  EXPECT_EQ(bt::bench_chunk_text(chunk), "A ~<3C><0D><01><7F><C1>");
  EXPECT_EQ(bt::bench_chunk_text({}), "");
}

TEST(BenchPorts, ListedUsbFirstByNameBytes) {
  // Three of these ports must not come out: rfcomm0, tty.debug-console and ttyBluetoothUSB. The
  // last one is declared as Usb, so the transport alone does not decide. The two ttyS0 entries
  // both stay: duplicates are not merged.
  std::vector<PortDescriptor> ports = {
      {"/dev/ttyS0", Transport::Native, std::nullopt, std::nullopt},
      {"/dev/ttyUSB1", Transport::Usb, "FTDI", "FT232R"},
      {"/dev/rfcomm0", Transport::Bluetooth, std::nullopt, std::nullopt},
      {"/dev/ttyBluetoothUSB", Transport::Usb, "X", "Y"},
      {"/dev/tty.debug-console", Transport::Unknown, std::nullopt, std::nullopt},
      {"/dev/ttyUSB10", Transport::Usb, "Prolific", std::nullopt},
      {"/dev/ttyACM0", Transport::Usb, std::nullopt, "Banc"},
      {"/dev/ttyUSB2", Transport::Usb, std::nullopt, std::nullopt},
      {"/dev/ttyS0", Transport::Unknown, std::nullopt, std::nullopt},
  };
  // Names are compared as bytes within each group, so ttyUSB10 comes before ttyUSB2. The label
  // joins the two descriptive texts with a middle dot when both are present, takes the single one
  // otherwise, and is empty when there is none.
  const std::vector<bt::BenchPortEntry> expected = {
      {"/dev/ttyACM0", "Banc", true},    {"/dev/ttyUSB1", "FTDI · FT232R", true}, {"/dev/ttyUSB10", "Prolific", true},
      {"/dev/ttyUSB2", "", true},        {"/dev/ttyS0", "", false},               {"/dev/ttyS0", "", false},
  };
  EXPECT_EQ(bt::bench_port_entries(ports), expected);
  EXPECT_TRUE(bt::bench_port_entries({}).empty());
  // The comparison is made on the text, so the order name, label, usb is part of what is checked,
  // and so is the middle dot coming out unescaped.
  EXPECT_EQ(qv::json::to_json(expected[1]), R"({"name":"/dev/ttyUSB1","label":"FTDI · FT232R","usb":true})");
}

TEST(BenchPorts, OpeningMessages) {
  // EACCES gives the access message whatever the description says, and "Permission refusée" gives
  // it even with error number 0, so both the number and the text can lead there. For ENOENT the
  // English description is replaced by a French one.
  struct Case {
    SerialError error;
    std::string message;
  } cases[] = {
      {{SerialError::Kind::Io, EACCES, "whatever"},
       "Le poste refuse l’accès au port P : ce n’est pas le port du banc. Branchez l’adaptateur USB-RS232 et "
       "choisissez le port marqué (USB)."},
      {{SerialError::Kind::Unknown, 0, "Permission refusée"},
       "Le poste refuse l’accès au port P : ce n’est pas le port du banc. Branchez l’adaptateur USB-RS232 et "
       "choisissez le port marqué (USB)."},
      {{SerialError::Kind::Io, EBUSY, "Device or resource BUSY"},
       "Le port P est déjà utilisé par un autre logiciel : fermez-le, puis réessayez."},
      {{SerialError::Kind::NoDevice, ENOENT, "No such file or directory"},
       "Impossible d’ouvrir le port P : fichier ou périphérique introuvable. Vérifiez le câble et l’adaptateur USB-RS232."},
      // An error of no known number keeps its own text; a system error of an unknown number says its number.
      {{SerialError::Kind::Unknown, 0, "Adaptateur inconnu"},
       "Impossible d’ouvrir le port P : Adaptateur inconnu. Vérifiez le câble et l’adaptateur USB-RS232."},
      {{SerialError::Kind::Io, 9999, "Unknown error 9999"},
       "Impossible d’ouvrir le port P : erreur système n° 9999. Vérifiez le câble et l’adaptateur USB-RS232."},
  };
  for (const auto& c : cases) EXPECT_EQ(bt::port_open_error_message("P", c.error), c.message) << c.error.description;
}

TEST(Measurements, StemAndLineEnds) {
  // Only ASCII letters, digits, _ and - survive in these cases; spaces, slashes, brackets, dots
  // and accented letters are dropped. The result may be empty, which the autosave refuses further
  // down, and it is cut at 80 characters.
  EXPECT_EQ(bt::measurement_file_stem("Essai 3/4 (bis)"), "Essai34bis");
  EXPECT_EQ(bt::measurement_file_stem("éàü .()"), "");
  EXPECT_EQ(bt::measurement_file_stem(std::string(100, 'a')), std::string(80, 'a'));
  EXPECT_EQ(bt::measurement_file_stem("a_b-c.d"), "a_b-cd");
  // A bare LF gains a CR, an existing CR LF is not doubled, and a lone CR is left alone.
  EXPECT_EQ(bt::crlf_line_ends("a\nb\r\nc\rd"), "a\r\nb\r\nc\rd");
  EXPECT_EQ(bt::crlf_line_ends("\r\r\n\n"), "\r\r\n\r\n");  // one CR CR LF folded per place
  EXPECT_EQ(bt::crlf_line_ends(""), "");
}

// Binary mode keeps CR LF as stored, which the text capture and autosave checks depend on. A file
// that does not exist yet reads as empty, so polling may start before it is created.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Events as the page would receive them.
class Events final : public qv::EventSink {
 public:
  // The capture emits while the test's own thread reads the list, hence the lock. The event name
  // is a view and is copied, because the list outlives the call.
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    list_.emplace_back(std::string(event), std::move(payload));
    cv_.notify_all();
  }
  // Returns copies taken under the lock, so the caller can index them while new events keep
  // arriving.
  std::vector<std::pair<std::string, std::string>> of(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : list_)
      if (e.first == name) out.push_back(e);
    return out;
  }
  // Waits for at least n events of that name since the sink was made, not for n new ones. Events
  // that came in before the call count, so a test cannot miss one by waiting late, and later waits
  // must ask for the running total.
  bool wait_count(const std::string& name, std::size_t n, std::chrono::milliseconds timeout = 30s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      std::size_t k = 0;
      for (const auto& e : list_) k += e.first == name;
      return k >= n;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> list_;
};

// Polls for conditions that the sink does not announce, such as the content of a capture file.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout = 30s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last check after the deadline: the condition may have come true during the final sleep.
  return check();
}

class Bench : public ::testing::Test {
 protected:
  void SetUp() override {
    app.data_dir = dir.path() / "data";
    app.events = &events;
    name = pty.name();
  }
  // The capture is stopped before the port is unplugged, so it ends by request and not by a lost
  // link. This also frees the slot when a test stopped halfway on a failed assertion; with no
  // capture running, stop simply answers null.
  void TearDown() override {
    (void)bt::battery_live_stop(app);
    pty.unplug();
  }
  // What was written is also added to sent, which tests compare with the .bin file, so bytes for
  // the bench should go through here and not straight to the master side.
  void send(std::string_view bytes) {
    ASSERT_EQ(::write(pty.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    sent += bytes;
  }
  // Short limits so that a silence and the reopening after it fit into a test: 400 ms without a
  // byte counts as silence, and the port is reopened after 150 ms.
  bt::BenchTimings quick() {
    bt::BenchTimings t;
    t.silence_limit = 400ms;
    t.reopen_wait = 150ms;
    t.awake_wait = 2s;
    return t;
  }
  json payload(const std::pair<std::string, std::string>& e) { return json::parse(e.second); }

  qv::test::TempDir dir;
  // Declared before app so that it is destroyed after it: app.events holds a plain pointer to this
  // object.
  Events events;
  qv::App app;
  qv::test::PrivatePty pty;
  std::string name;  // the port, as the capture opens it
  std::string sent;
};

// One capture is followed through its whole life, and each step builds on the ones before it. The
// frame counts waited for are totals over the test: 1, then 3, then 4.
TEST_F(Bench, CaptureStreamsFramesSurvivesASilenceAndReportsTheUnplug) {
  qv::database::testing::LogCapture log;  // read once the capture has stopped
  auto started = bt::start_bench_capture(app, name, quick());
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(started->port, name);
  const fs::path bin = started->capture;
  EXPECT_TRUE(std::regex_match(bin.filename().string(), std::regex(R"(capture_banc_\d{8}_\d\dh\d\dm\d\ds\.bin)")))
      << bin;
  EXPECT_EQ(bin.parent_path(), app.data_dir / "decharges");
  EXPECT_TRUE(bt::bench_capture_running());

  // The port's line settings as the bench needs them.
  {
    // Line settings belong to the terminal and not to a descriptor, so a second opening reads what
    // the capture has set. O_NOCTTY keeps the port from becoming the test's controlling terminal.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B2400));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // No parity, one stop bit and no hardware flow control.
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // With canonical mode off, bytes are handed over without waiting for a line end, which matters
    // because frames end with 0x02 and not with a newline.
    EXPECT_EQ(tio.c_lflag & ICANON, 0u);
    // Another program's lock on the port: a second opening is refused as busy.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  }

  // The second frame is left open on purpose: C has to wait in the accumulated text until the next
  // send completes it.
  send("noise\x01" "AB\x02\x01" "C");
  ASSERT_TRUE(events.wait_count("battery-live:frame", 1));
  // Completes the open frame. C is already waiting, 0xC1 loses its top bit and becomes A, and the
  // inner 0x01 is content, so the frame reads C A 0x01 D. The closing pair 0x01 0x02 is an empty
  // frame and still makes an event, which brings the total to three.
  send("\xC1\x01" "D\x02\x01\x02");
  ASSERT_TRUE(events.wait_count("battery-live:frame", 3));
  auto frames = events.of("battery-live:frame");
  EXPECT_TRUE(frames[0].second.starts_with(R"({"frame":"AB","at":)")) << frames[0].second;
  EXPECT_EQ(payload(frames[1]).at("frame"), "CA\x01" "D");
  EXPECT_EQ(payload(frames[2]).at("frame"), "");
  // The event's time is in milliseconds since the epoch; ten seconds of tolerance allow for a slow
  // machine.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::llabs(payload(frames[0]).at("at").get<std::int64_t>() - now_ms), 10'000);

  // A second start is refused and the first capture goes on.
  auto again = bt::start_bench_capture(app, name, quick());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Le banc est déjà lu sur " + std::string(name) + " : arrêtez d’abord cette lecture.");

  // Silence: one line in the text capture, the port reopened, and reading goes on.
  const fs::path txt = fs::path(bin).replace_extension(".txt");
  ASSERT_TRUE(eventually([&] { return read_file(txt).find("aucun octet") != std::string::npos; }));
  // 400 ms is well over the 150 ms reopening wait set by quick, so the frame is not sent while the
  // port is closed.
  std::this_thread::sleep_for(400ms);  // past the reopening
  send("\x01" "E\x02");
  ASSERT_TRUE(events.wait_count("battery-live:frame", 4));
  EXPECT_EQ(payload(events.of("battery-live:frame")[3]).at("frame"), "E");

  // Unplugged: the end is reported with the link's error; the capture still holds the slot until stop.
  pty.unplug();
  ASSERT_TRUE(events.wait_count("battery-live:closed", 1));
  const json closed = payload(events.of("battery-live:closed")[0]);
  // The system's error in French, never the C library's English.
  EXPECT_EQ(closed.at("error"), "Liaison avec le banc interrompue (erreur d’entrée-sortie) : câble ou adaptateur débranché ?");
  EXPECT_TRUE(bt::bench_capture_running());
  EXPECT_FALSE(bt::start_bench_capture(app, name, quick()));

  auto stopped = bt::battery_live_stop(app);
  ASSERT_TRUE(stopped);
  // Stop answers with the path of the .bin file, even though the link was lost before it was
  // called.
  EXPECT_EQ(*stopped, json(bin.string()));
  EXPECT_FALSE(bt::bench_capture_running());
  EXPECT_EQ(*bt::battery_live_stop(app), json(nullptr));

  // The .bin file holds the raw stream: noise is kept and 0xC1 is stored unmasked. Masking and
  // cutting only affect the frames sent as events.
  EXPECT_EQ(read_file(bin), sent);
  const std::string text = read_file(txt);
  // The first send is expected as a single line: the time, a space, the escaped bytes, then CR LF.
  // Noise and the unfinished frame appear too, because the text capture follows the bytes read and
  // not the frames.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\d\d:\d\d:\d\d\.\d{3} noise<01>AB<02><01>C\r\n)"))) << text;
  // The silence is told in whole seconds, so the 400 ms limit shows as 0 s.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} -- aucun octet depuis 0 s : port rouvert\r\n)")))
      << text;
  // The silence and the end are logged under the bench's own target.
  constexpr std::string_view kTarget = "quentrovia_studio_lib::commands::banc_serie";
  const auto silences = log.messages(kTarget, "Banc muet");  // one, or more on a slow machine
  ASSERT_FALSE(silences.empty());
  for (const auto& line : silences) EXPECT_EQ(line, "warning|Banc muet sur " + name + " : port rouvert");
  EXPECT_EQ(log.messages(kTarget, "Lecture du banc arrêtée"),
            std::vector<std::string>{"warning|Lecture du banc arrêtée : " + closed.at("error").get<std::string>()});
}

// A long frame, then in one read its end, noise and the start of the next: the noise is not counted against
// the partial frame's cap, so the next frame still comes out whole.
TEST_F(Bench, NoiseAfterALongFrameDoesNotCountAgainstTheNextPartialFrame) {
  auto started = bt::start_bench_capture(app, name, quick());
  ASSERT_TRUE(started) << started.error().message();
  // With its 0x01 the frame takes 1001 bytes, under the 1024 cap while it is still partial. The
  // next send adds 1 + 100 + 2 bytes, which makes 1104: counted together they would pass the cap
  // and the start of the second frame would be lost.
  const std::string long_frame(1000, 'a');
  send("\x01" + long_frame);
  // Read and kept as a partial frame before the rest arrives.
  ASSERT_TRUE(eventually([&] { return read_file(started->capture).size() == 1001; }));
  // Ends the long frame and opens the next one behind 100 bytes of noise.
  send("\x02" + std::string(100, 'n') + "\x01" "B");
  ASSERT_TRUE(events.wait_count("battery-live:frame", 1));
  // Waiting until all 1104 bytes are in the file makes sure B was read before C is sent, so the
  // second frame really is split over two reads.
  ASSERT_TRUE(eventually([&] { return read_file(started->capture).size() == sent.size(); }));
  send("C\x02");
  ASSERT_TRUE(events.wait_count("battery-live:frame", 2));
  const auto frames = events.of("battery-live:frame");
  EXPECT_EQ(payload(frames[0]).at("frame"), long_frame);
  EXPECT_EQ(payload(frames[1]).at("frame"), "BC");
}

TEST_F(Bench, APortGoneAfterASilenceIsToldAtOnceAndTheCloseGuardHoldsTheWindowMeanwhile) {
  auto started = bt::start_bench_capture(app, name, quick());
  ASSERT_TRUE(started) << started.error().message();
  // With a capture running the guard holds the window and emits one close-requested event, whose
  // payload is the JSON text null.
  EXPECT_EQ(qv::startup::main_window_close_guard(app, "main"), qv::startup::CloseOutcome::HeldForBench);
  ASSERT_EQ(events.of("battery-live:close-requested").size(), 1u);
  EXPECT_EQ(events.of("battery-live:close-requested")[0].second, "null");

  // The bench goes silent, then its port goes away: the end is told with the link's error at once, as when frames
  // flow (reopened or not by then, the port is gone); stop still ends the capture at once.
  const fs::path txt = fs::path(started->capture).replace_extension(".txt");
  ASSERT_TRUE(eventually([&] { return read_file(txt).find("aucun octet") != std::string::npos; }));
  pty.unplug();
  ASSERT_TRUE(events.wait_count("battery-live:closed", 1));
  const std::string error = payload(events.of("battery-live:closed")[0]).at("error");
  // Which message comes depends on the moment of the unplugging: a port already reopened fails as
  // a read error, one not yet reopened can no longer be found.
  EXPECT_TRUE(error == "Liaison avec le banc interrompue (fichier ou périphérique introuvable) : câble ou adaptateur débranché ?" ||
              error == "Liaison avec le banc interrompue (erreur d’entrée-sortie) : câble ou adaptateur débranché ?")
      << error;
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(bt::battery_live_stop(app));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  // Still one event: stopping a capture whose end was already told does not tell it again.
  ASSERT_EQ(events.of("battery-live:closed").size(), 1u);
  // The other hooks keep their defaults. With no capture left and guard_armed answering false,
  // nothing holds the window.
  EXPECT_EQ(qv::startup::main_window_close_guard(app, "main", [] {
              auto h = qv::startup::default_hooks();
              h.guard_armed = [](qv::App&) { return false; };
              return h;
            }()),
            qv::startup::CloseOutcome::Proceed);
}

TEST_F(Bench, CapturesOfOneSecondKeepTheirFilesAndQuitEndsTheApplication) {
  bool ended = false;
  // Takes the place of the real ending, so the test can see that quit called it and still go on.
  app.end = [&] { ended = true; };
  auto first = bt::start_bench_capture(app, name, quick());
  ASSERT_TRUE(first) << first.error().message();
  send("\x01" "1\x02");
  ASSERT_TRUE(events.wait_count("battery-live:frame", 1));
  ASSERT_TRUE(bt::battery_live_quit(app));
  EXPECT_TRUE(ended);
  // This start is accepted only because quit has also stopped the first capture and freed the
  // slot.
  auto second = bt::start_bench_capture(app, name, quick());
  ASSERT_TRUE(second) << second.error().message();
  // File names carry the time to the second, and the two starts can fall within the same one. The
  // second capture must then take another name and not overwrite the first, whose content is
  // checked below.
  EXPECT_NE(second->capture, first->capture);
  ASSERT_TRUE(bt::battery_live_stop(app));
  EXPECT_EQ(read_file(first->capture), "\x01" "1\x02");

  // Quit without a capture still ends the application.
  ended = false;
  ASSERT_TRUE(bt::battery_live_quit(app));
  EXPECT_TRUE(ended);
}

TEST_F(Bench, StartRefusals) {
  auto missing = bt::start_bench_capture(app, "/dev/pas-de-port", quick());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Impossible d’ouvrir le port /dev/pas-de-port : fichier ou périphérique introuvable. Vérifiez le câble et "
            "l’adaptateur USB-RS232.");
  // Held by another program.
  const int holder = ::open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the opening and not to the process, so this descriptor stands in the
  // capture's way just as another program's would.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  auto busy = bt::start_bench_capture(app, name, quick());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message(),
            "Le port " + std::string(name) + " est déjà utilisé par un autre logiciel : fermez-le, puis réessayez.");
  ::close(holder);
  // No place for the captures: nothing stays open and the slot stays empty.
  std::ofstream(dir.path() / "blocker") << "x";
  // The data folder is now a regular file, so no folder can be created below it and the start
  // fails.
  app.data_dir = dir.path() / "blocker";
  auto no_dir = bt::start_bench_capture(app, name, quick());
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().message(), "Dossier des décharges inaccessible.");
  app.data_dir.clear();
  EXPECT_EQ(bt::start_bench_capture(app, name, quick()).error().message(), "Dossier de l’application introuvable.");
  EXPECT_FALSE(bt::bench_capture_running());
  const int again = ::open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  // Locking works only if no refused start has left the port open with its lock held.
  EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
  ::close(again);
}

TEST_F(Bench, MeasurementAutosave) {
  auto saved = bt::battery_live_autosave(app, "Essai 3/4 (bis)", "a\nb\r\nc\rd");
  ASSERT_TRUE(saved) << saved.error().message();
  // The name goes through the same filter as measurement_file_stem, and the line ends through the
  // same change as crlf_line_ends.
  EXPECT_EQ(*saved, (app.data_dir / "decharges" / "Essai34bis.txt").string());
  EXPECT_EQ(read_file(*saved), "a\r\nb\r\nc\rd");
  // This name is already in its filtered form and leads to the same file, so a repeated autosave
  // replaces the earlier content instead of being refused.
  ASSERT_TRUE(bt::battery_live_autosave(app, "Essai34bis", "second"));
  EXPECT_EQ(read_file(*saved), "second");
  auto empty = bt::battery_live_autosave(app, "vide", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(read_file(*empty), "");
  // Exactly the maximum is accepted; one byte more is refused in the cases below.
  EXPECT_TRUE(bt::battery_live_autosave(app, "max", std::string(bt::kMaxMeasurementBytes, 'x')));

  // A capture's own name would overwrite that capture's text record.
  auto started = bt::start_bench_capture(app, name, quick());
  ASSERT_TRUE(started);
  ASSERT_TRUE(bt::battery_live_stop(app));
  // The capture has been stopped but its files remain, and its stem stays reserved.
  const std::string capture_stem = fs::path(started->capture).stem().string();
  struct Case {
    std::string name;
    std::string content;
    std::string message;
  } refused[] = {{"éé ..", "x", "Sauvegarde des mesures invalide."},
                 {"grand", std::string(bt::kMaxMeasurementBytes + 1, 'x'), "Sauvegarde des mesures invalide."},
                 // The name that filters to the capture's says why it is refused.
                 {capture_stem + " ", "x", "Un enregistrement de ce nom existe déjà. Choisissez un autre nom."}};
  for (const auto& c : refused) {
    // Calling through the router checks the failure as a caller gets it, with its code beside the
    // message.
    auto r = qv::router::call_blocking(app, "battery_live_autosave", {{"name", c.name}, {"content", c.content}});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(qv::router::failure_json(r.error()),
              nlohmann::json({{"code", "Validation"}, {"message", c.message}}).dump())
        << c.name;
  }
  app.data_dir.clear();
  EXPECT_EQ(bt::battery_live_autosave(app, "x", "y").error().message(), "Dossier de l’application introuvable.");
}

}  // namespace

}  // namespace unit_commands_battery_bench
