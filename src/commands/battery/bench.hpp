#pragma once
// The live serial test bench: the list of ports, one capture at a time whose reader thread streams the
// bench's frames to the page ("battery-live:frame"), records every byte in capture files of the
// "decharges" folder, reopens the port when the bench falls silent and reports its end
// ("battery-live:closed"); and the measurement texts the page saves beside the captures.
//
// The capture has its own slot and lock; it never touches the Store. The reader thread shares only an
// atomic stop flag with the commands and never takes the slot's lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "domain/app_error.hpp"
#include "domain/json/json.hpp"
#include "platform/serial/serial_port.hpp"

namespace qv::commands::battery {

inline constexpr std::string_view kPortsUnavailableMessage = "Liste des ports série indisponible.";
inline constexpr std::string_view kBenchUnavailableMessage = "Lecture du banc indisponible.";
inline constexpr std::string_view kNoAppDirMessage = "Dossier de l’application introuvable.";
inline constexpr std::string_view kDechargesDirMessage = "Dossier des décharges inaccessible.";
inline constexpr std::string_view kCaptureFileMessage = "Création du fichier de capture impossible.";
inline constexpr std::string_view kMeasurementsInvalidMessage = "Sauvegarde des mesures invalide.";
inline constexpr std::string_view kMeasurementsFailedMessage = "Sauvegarde des mesures impossible.";
inline constexpr std::string_view kMeasurementsNameTakenMessage =
    "Un enregistrement de ce nom existe déjà. Choisissez un autre nom.";
inline constexpr std::size_t kMaxMeasurementBytes = 8'388'608;
inline constexpr std::size_t kMaxStemChars = 80;
inline constexpr std::size_t kMaxPartialFrameBytes = 1024;
inline constexpr std::size_t kReadChunkBytes = 256;

struct BenchPortEntry {
  std::string name;
  std::string label;
  bool usb = false;
  bool operator==(const BenchPortEntry&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("BenchPortEntry", field("name", &BenchPortEntry::name), field("label", &BenchPortEntry::label),
                  field("usb", &BenchPortEntry::usb));
  }
};

struct BenchStartReply {
  std::string port;
  std::string capture;
  bool awake = false;
  bool operator==(const BenchStartReply&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("BenchStartReply", field("port", &BenchStartReply::port),
                  field("capture", &BenchStartReply::capture), field("awake", &BenchStartReply::awake));
  }
};

// The ports a user may choose: Bluetooth ports and debug consoles left out, USB ports first, then by name
// bytes; equal keys keep the enumeration order.
std::vector<BenchPortEntry> bench_port_entries(const std::vector<platform::serial::PortDescriptor>& ports);

// Removes every complete frame (the bytes strictly between 0x01 and the next 0x02) from `accumulator`
// and answers them in order. Only a trailing partial frame stays, from its 0x01, at most 1024 bytes.
std::vector<std::string> extract_bench_frames(std::string& accumulator);
// Printable form of a chunk: 0x20..0x7E except "<" as they are, every other byte as "<HH>".
std::string bench_chunk_text(std::span<const std::uint8_t> chunk);
// The event text of a frame: every byte ANDed with 0x7F.
std::string masked_frame(std::string_view frame);

// The French message for a port that did not open.
std::string port_open_error_message(std::string_view port, const platform::serial::SerialError& error);

// The measurement name filtered to ASCII letters, digits, "_" and "-", at most 80 of them.
std::string measurement_file_stem(std::string_view name);
// Every line end as CR LF (a lone CR stays).
std::string crlf_line_ends(std::string_view text);

// The "decharges" folder of the application data directory, created when missing.
Result<std::filesystem::path> decharges_dir(const App& app);

// The reader's timings: the bench's silence limit and the pause before a reopening.
struct BenchTimings {
  std::chrono::steady_clock::duration silence_limit = std::chrono::seconds(20);
  std::chrono::steady_clock::duration reopen_wait = std::chrono::seconds(1);
  std::chrono::steady_clock::duration poll_interval = std::chrono::milliseconds(50);
  std::chrono::steady_clock::duration awake_wait = std::chrono::seconds(2);
};

// A capture started with explicit timings (battery_live_start uses the bench's own).
Result<BenchStartReply> start_bench_capture(App& app, const std::string& port, const BenchTimings& timings);
// Whether a capture holds the slot (false also when the slot's lock is marked).
bool bench_capture_running();
// Ends a running capture at the end of the process (before the application handle goes).
void end_bench_capture();

// Commands.
Result<std::vector<BenchPortEntry>> battery_ports();
Result<BenchStartReply> battery_live_start(App& app, std::string port);
Result<nlohmann::json> battery_live_stop(App& app);
Status battery_live_quit(App& app);
Result<std::string> battery_live_autosave(App& app, std::string name, std::string content);

}  // namespace qv::commands::battery
