// The update service's heavy steps against the plainest tools doing the same work, in the same iterations:
// - the backup before an installation (copy, flush, read-back digest per file, manifest) of 100,000 small files
//   and of a 2 GiB SQLite database, against `cp -a` followed by `sha256sum` of every copy;
// - the download of a 512 MiB package from the loopback HTTPS update host and its minisign verification,
//   against `curl` to a file followed by `minisign -V`.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "database/sql/connection.hpp"
#include "domain/helpers.hpp"
#include "fakes/update_host.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"
#include "updates/backup/backup.hpp"
#include "updates/host.hpp"
#include "updates/minisign.hpp"

namespace {

namespace fs = std::filesystem;
using qv::updates::BackupInput;

// Creates a new directory under the system's temporary one. The id from `new_id` at the end of its
// name keeps runs and benchmarks apart, and whoever calls this removes the directory when done.
fs::path fresh(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-updates-" + name + "-" + qv::new_id());
  fs::create_directories(dir);
  return dir;
}

// Spreads the files over folders of 1,000, each folder made when its first file comes up: file
// 2500 goes to f2/2500, and f2 was created at i = 2000. The contents differ from file to file
// because each holds its own index.
void small_files(const fs::path& data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path folder = data / ("f" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    std::ofstream(folder / std::to_string(i)) << "contenu " << i;
  }
}

// Leaves `connection` unset, which suits the plain tree of files; the database benchmark fills it
// in itself. `emit` discards the two numbers it receives.
BackupInput input_for(const fs::path& data) {
  BackupInput in;
  in.data_dir = data;
  in.binary_version = "1.0.3";
  in.emit = [](std::uint64_t, std::uint64_t) {};
  return in;
}

using Timer = qv::bench::SideBySide::clock;

// Builds the same tree twice, so that neither side reads files the other has just brought into the
// page cache. Only the backup call and the shell command are timed; the trees are made before the
// loop.
void BM_BackupOfSmallFilesAgainstCpAndSha256sum(benchmark::State& state) {
  const fs::path data = fresh("small");
  const fs::path plain = fresh("small-cp");
  const auto count = static_cast<std::size_t>(state.range(0));
  small_files(data, count);
  small_files(plain / "data", count);
  // The `&&` chain makes the exit status non-zero as soon as one step fails, and `find` also
  // reports a failing `sha256sum`. The `+` form hands many files to each `sha256sum` process
  // instead of starting one per file.
  const std::string command = "cd '" + plain.string() + "' && cp -a data copy && sync copy && find copy -type f "
                              "-exec sha256sum {} + > /dev/null";
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = Timer::now();
    auto folder = qv::updates::backup_before_update(input_for(data));
    const auto t1 = Timer::now();
    const bool copied = std::system(command.c_str()) == 0;
    const auto t2 = Timer::now();
    // `folder` is tested first when choosing the message, so a failed backup is the one reported
    // even if the command failed too.
    if (!folder || !copied) {
      state.SkipWithError(folder ? "cp or sha256sum failed" : folder.error().message().c_str());
      break;
    }
    times.add(t1 - t0, t2 - t1);
    state.PauseTiming();
    // Both outputs go before another pass, outside the timing. If `copy` stayed, `cp -a data copy`
    // would put the tree inside it, as copy/data, and the digests would cover more files.
    fs::remove_all(data / "updates");
    fs::remove_all(plain / "copy");
    state.ResumeTiming();
  }
  times.report(state, "backup", "cp_sha256sum");
  fs::remove_all(data);
  fs::remove_all(plain);
}
BENCHMARK(BM_BackupOfSmallFilesAgainstCpAndSha256sum)
    ->Arg(qv::bench::sized<std::int64_t>(100'000, 1'000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A database of about `mib` MiB: one table of 64 KiB rows.
void big_database(const fs::path& path, std::int64_t mib) {
  auto conn = qv::database::Connection::open(path);
  if (!conn) return;
  (void)conn->execute_batch("PRAGMA journal_mode=WAL; CREATE TABLE t(x BLOB); BEGIN;");
  // Sixteen rows of 65,536 bytes make 1 MiB, so 2048 gives 32,768 rows. They share one
  // transaction, which spares a commit per row.
  for (std::int64_t i = 0; i < mib * 16; ++i) (void)conn->execute("INSERT INTO t VALUES(randomblob(65536))");
  (void)conn->execute_batch("COMMIT;");
}

void BM_BackupOfDatabaseAgainstCpAndSha256sum(benchmark::State& state) {
  const fs::path data = fresh("db");
  const fs::path plain = fresh("db-cp");
  big_database(data / "quentrovia.sqlite", state.range(0));
  // Copies the main file alone, so the rows must already have left the write-ahead log. That is
  // why the copy comes after `big_database` has returned and its connection is gone, and before
  // the next one opens.
  fs::copy_file(data / "quentrovia.sqlite", plain / "quentrovia.sqlite");
  // Held in an optional so that `reset` can close the database before its directory is deleted.
  auto conn = std::optional(qv::database::Connection::open(data / "quentrovia.sqlite"));
  const std::string command = "cd '" + plain.string() + "' && cp -a quentrovia.sqlite copy.sqlite && sync copy.sqlite && "
                              "sha256sum copy.sqlite > /dev/null";
  qv::bench::SideBySide times;
  for (auto _ : state) {
    BackupInput in = input_for(data);
    // The first dereference opens the optional, the second the result of `open`.
    in.connection = &**conn;
    const auto t0 = Timer::now();
    auto folder = qv::updates::backup_before_update(in);
    const auto t1 = Timer::now();
    const bool copied = std::system(command.c_str()) == 0;
    const auto t2 = Timer::now();
    if (!folder || !copied) {
      state.SkipWithError(folder ? "cp or sha256sum failed" : folder.error().message().c_str());
      break;
    }
    times.add(t1 - t0, t2 - t1);
    state.PauseTiming();
    // The other side needs no cleaning, since `cp` overwrites copy.sqlite.
    fs::remove_all(data / "updates");
    state.ResumeTiming();
  }
  times.report(state, "backup", "cp_sha256sum");
  conn.reset();
  fs::remove_all(data);
  fs::remove_all(plain);
}
BENCHMARK(BM_BackupOfDatabaseAgainstCpAndSha256sum)
    ->Arg(qv::bench::sized<std::int64_t>(2048, 8))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The package of `mib` MiB on the loopback update host, signed by minisign.
struct PackageHost {
  explicit PackageHost(int mib) : dir(fresh("host")), host(dir / "host") {
    package = dir / "quentrovia-studio-1.0.4.zip";
    {
      // The enclosing block closes the stream, so the whole package is on disk before `offer` is
      // given its path.
      std::ofstream out(package, std::ios::binary);
      const std::string block(1 << 20, 'z');
      for (int i = 0; i < mib; ++i) out << block;
    }
    host.offer("1.0.4", package);
    peers = host.peers();
  }
  ~PackageHost() { fs::remove_all(dir); }
  // `dir` must stay declared before `host`, whose construction uses it.
  fs::path dir, package;
  qv::fakes::UpdateHost host;
  qv::platform::PeerSettings peers;
};

// The key and signature are parsed before the timing starts. Our side verifies the bytes it holds
// in memory, while `curl` writes a file that `minisign` then reads back.
void BM_DownloadAndVerifyAgainstCurlAndMinisign(benchmark::State& state) {
  PackageHost h(static_cast<int>(state.range(0)));
  const qv::updates::HostSettings settings{h.peers.update_endpoint, h.peers.update_pubkey, h.peers.ca_file,
                                           h.peers.update_connect_to};
  const std::string url = std::string("https://") + qv::fakes::kUpdateHostName + "/artifacts/" + h.package.filename().string();
  const auto key = qv::updates::parse_minisign_key(settings.pubkey);
  const auto signature =
      qv::updates::parse_minisign_signature(h.host.manifest()["platforms"]["linux-x86_64"]["signature"].get<std::string>());
  const fs::path out = h.dir / "downloaded.zip";
  // Without `-x`, `minisign` looks for the signature beside the file under the same name plus
  // .minisig, so it must be there before the command runs.
  fs::copy_file(h.package.string() + ".minisig", out.string() + ".minisig");
  // `--connect-to` redirects the connection only; the URL and the certificate check keep the host
  // name. `--fail` turns an HTTP error into a non-zero exit, which stops the chain before
  // `minisign`.
  const std::string command = "curl -sS --fail --cacert '" + h.peers.ca_file + "' --connect-to '" +
                              h.peers.update_connect_to.front() + "' -o '" + out.string() + "' 'https://" +
                              qv::fakes::kUpdateHostName + "/artifacts/" + h.package.filename().string() +
                              "' && minisign -V -q -p '" + h.host.keys().public_file().string() + "' -m '" +
                              out.string() + "'";
  qv::bench::SideBySide times;
  for (auto _ : state) {
    const auto t0 = Timer::now();
    auto bytes = qv::updates::download_package(settings, "bench", url, qv::updates::kPackageLimitBytes,
                                               std::chrono::seconds(300), nullptr);
    // The short circuit keeps a failed download or parse from being dereferenced.
    const bool verified = bytes && key && signature && qv::updates::verify_minisign(*key, *signature, *bytes);
    const auto t1 = Timer::now();
    const bool plain = std::system(command.c_str()) == 0;
    const auto t2 = Timer::now();
    if (!verified || !plain) {
      state.SkipWithError(verified ? "curl or minisign failed" : "download or verification failed");
      break;
    }
    times.add(t1 - t0, t2 - t1);
  }
  times.report(state, "download", "curl_minisign");
}
BENCHMARK(BM_DownloadAndVerifyAgainstCurlAndMinisign)
    ->Arg(qv::bench::sized<std::int64_t>(512, 8))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

// Supplies the `main` that runs the three registered benchmarks.
BENCHMARK_MAIN();
