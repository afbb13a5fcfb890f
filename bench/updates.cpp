// The update service's heavy steps against the plainest tools doing the same work in the same run:
// - the backup before an installation (copy, flush, read-back digest per file, manifest) of 100,000 small files
//   and of a 2 GiB SQLite database, against `cp -a` followed by `sha256sum` of every copy;
// - the download of a 512 MiB package from the loopback HTTPS update host and its minisign verification,
//   against `curl` to a file followed by `minisign -V`.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "database/sql/connection.hpp"
#include "domain/helpers.hpp"
#include "fakes/update_host.hpp"
#include "updates/backup/backup.hpp"
#include "updates/host.hpp"
#include "updates/minisign.hpp"

namespace {

namespace fs = std::filesystem;
using qv::updates::BackupInput;

fs::path fresh(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-updates-" + name + "-" + qv::new_id());
  fs::create_directories(dir);
  return dir;
}

void small_files(const fs::path& data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path folder = data / ("f" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    std::ofstream(folder / std::to_string(i)) << "contenu " << i;
  }
}

BackupInput input_for(const fs::path& data) {
  BackupInput in;
  in.data_dir = data;
  in.binary_version = "1.0.3";
  in.emit = [](std::uint64_t, std::uint64_t) {};
  return in;
}

void BM_Backup_SmallFiles(benchmark::State& state) {
  const fs::path data = fresh("small");
  small_files(data, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto folder = qv::updates::backup_before_update(input_for(data));
    if (!folder) state.SkipWithError(folder.error().message().c_str());
    state.PauseTiming();
    fs::remove_all(data / "updates");
    state.ResumeTiming();
  }
  fs::remove_all(data);
}
BENCHMARK(BM_Backup_SmallFiles)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CpAndSha256sum_SmallFiles(benchmark::State& state) {
  const fs::path data = fresh("small-cp");
  small_files(data / "data", static_cast<std::size_t>(state.range(0)));
  const std::string command = "cd '" + data.string() + "' && cp -a data copy && sync copy && find copy -type f "
                              "-exec sha256sum {} + > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp or sha256sum failed");
    state.PauseTiming();
    fs::remove_all(data / "copy");
    state.ResumeTiming();
  }
  fs::remove_all(data);
}
BENCHMARK(BM_CpAndSha256sum_SmallFiles)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A database of about `mib` MiB: one table of 64 KiB rows.
void big_database(const fs::path& path, std::int64_t mib) {
  auto conn = qv::database::Connection::open(path);
  if (!conn) return;
  (void)conn->execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t(x BLOB); BEGIN;");
  for (std::int64_t i = 0; i < mib * 16; ++i) (void)conn->execute("INSERT INTO t VALUES(randomblob(65536))");
  (void)conn->execute_batch("COMMIT;");
}

void BM_Backup_Database(benchmark::State& state) {
  const fs::path data = fresh("db");
  big_database(data / "quentrovia.sqlite", state.range(0));
  auto conn = qv::database::Connection::open(data / "quentrovia.sqlite");
  for (auto _ : state) {
    BackupInput in = input_for(data);
    in.connection = &*conn;
    auto folder = qv::updates::backup_before_update(in);
    if (!folder) state.SkipWithError(folder.error().message().c_str());
    state.PauseTiming();
    fs::remove_all(data / "updates");
    state.ResumeTiming();
  }
  fs::remove_all(data);
}
BENCHMARK(BM_Backup_Database)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CpAndSha256sum_Database(benchmark::State& state) {
  const fs::path data = fresh("db-cp");
  big_database(data / "quentrovia.sqlite", state.range(0));
  const std::string command = "cd '" + data.string() + "' && cp -a quentrovia.sqlite copy.sqlite && sync copy.sqlite && "
                              "sha256sum copy.sqlite > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp or sha256sum failed");
  }
  fs::remove_all(data);
}
BENCHMARK(BM_CpAndSha256sum_Database)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(1);

// The 512 MiB package on the loopback update host, signed by minisign.
struct PackageHost {
  PackageHost() : dir(fresh("host")), host(dir / "host") {
    package = dir / "quentrovia-studio-1.0.4.zip";
    {
      std::ofstream out(package, std::ios::binary);
      const std::string block(1 << 20, 'z');
      for (int i = 0; i < 512; ++i) out << block;
    }
    host.offer("1.0.4", package);
    peers = host.peers();
  }
  ~PackageHost() { fs::remove_all(dir); }
  fs::path dir, package;
  qv::fakes::UpdateHost host;
  qv::platform::PeerSettings peers;
};

void BM_DownloadAndVerify_512MiB(benchmark::State& state) {
  PackageHost h;
  const qv::updates::HostSettings settings{h.peers.update_endpoint, h.peers.update_pubkey, h.peers.ca_file,
                                           h.peers.update_connect_to};
  const std::string url = std::string("https://") + qv::fakes::kUpdateHostName + "/artifacts/" + h.package.filename().string();
  const auto key = qv::updates::parse_minisign_key(settings.pubkey);
  const auto signature =
      qv::updates::parse_minisign_signature(h.host.manifest()["platforms"]["linux-x86_64"]["signature"].get<std::string>());
  for (auto _ : state) {
    auto bytes = qv::updates::download_package(settings, "bench", url, qv::updates::kPackageLimitBytes,
                                               std::chrono::seconds(300), nullptr);
    if (!bytes || !key || !signature || !qv::updates::verify_minisign(*key, *signature, *bytes)) {
      state.SkipWithError("download or verification failed");
    }
  }
}
BENCHMARK(BM_DownloadAndVerify_512MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CurlAndMinisign_512MiB(benchmark::State& state) {
  PackageHost h;
  const fs::path out = h.dir / "downloaded.zip";
  fs::copy_file(h.package.string() + ".minisig", out.string() + ".minisig");
  const std::string command = "curl -sS --fail --cacert '" + h.peers.ca_file + "' --connect-to '" +
                              h.peers.update_connect_to.front() + "' -o '" + out.string() + "' 'https://" +
                              qv::fakes::kUpdateHostName + "/artifacts/" + h.package.filename().string() +
                              "' && minisign -V -q -p '" + h.host.keys().public_file().string() + "' -m '" +
                              out.string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl or minisign failed");
  }
}
BENCHMARK(BM_CurlAndMinisign_512MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
