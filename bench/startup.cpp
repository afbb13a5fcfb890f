// A warm start of the program: `quentrovia-studio ipc --legacy-migration` started on its file profile (made
// by a first run before the timing; the central mode keeps no file before a sign-in), one `bootstrap` line
// answered, standard input closed, the process waited for. Beside it, in the same iterations:
// - `sqlite3` on a copy of the profile's database running the statements the program's open and its
//   `bootstrap` run there (plain/startup_statements.hpp): the same database work, done by the plainest program
//   that opens a file database. SQLite parses the profile's schema (about 160 tables, 165 indexes, 90 triggers)
//   at every open, as the program does. The ratio of the medians against it is the start's figure;
// - the same start done plainly (`bench_startup_plain`, SQLite alone, on a copy of the same profile): those
//   statements, the update journal read and compared, a log line, the answer;
// - the plainest start of a program that runs a statement, `sqlite3 :memory: 'select 1'`: no schema, no file.
// Each is timed from the spawn to the exit; the minimum and median of each and the ratios of the medians are
// counters. `BM_WarmStartWithOneBootstrap`'s argument is the profile's size: 0 for the profile as its first start
// makes it, else a field profile grown to about that many MB before the second start (`grown_profile`: a
// technician, a project, documents, plan files of 1 MiB, every row with its foreign keys whole), 735 when
// measuring, 4 when only run. `BM_WarmStartOnADossier`'s is a number of project documents (5,000 when measuring,
// 50 when only run), written before the second start as imports leave them (`fill_dossier`). Most of the
// difference with the plain start is the dynamic loader's work on the libraries the program needs at once.
//
// The program measured is the one beside this benchmark unless `--program=PATH` names another (a static
// build of it, say: cmake -DQV_SHARED_LIBS=OFF in another folder); `--plain=PATH` and `--sqlite3=PATH` likewise.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "commands/management/management.hpp"
#include "database/schema/database.hpp"
#include "database/schema/migrations.hpp"
#include "domain/helpers.hpp"
#include "domain/json/json.hpp"
#include "protocol/project_document.hpp"
#include "plain/startup_statements.hpp"
#include "side_by_side.hpp"
#include "smoke.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

std::string g_program;
std::string g_plain;
std::string g_sqlite3 = "/usr/bin/sqlite3";

// The standard output of a child that read `input` on its standard input (its standard error dropped); none
// when it could not be run or did not exit with 0.
std::optional<std::string> run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                               std::string_view input) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // A variable given here replaces the one inherited (the first of a name is the one a child reads).
  auto overridden = [&env](std::string_view inherited) {
    const auto name = inherited.substr(0, inherited.find('=') + 1);
    for (const auto& e : env)
      if (std::string_view(e).starts_with(name)) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) envp.push_back(*e);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  bool written = true;
  if (rc == 0) {
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) {
        written = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(in[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; rc == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(out[0]);
  if (rc != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !written)
    return std::nullopt;
  return output;
}

// The statements that grow a profile to about `mb` MB: one user and one project for the rows to belong to, five
// documents of about 5 KB per MB, and 1 MiB plan files for the rest (random bytes, as compressed PDFs are).
std::string grown_profile(int mb) {
  const int documents = mb * 5;
  const int files = std::max(1, mb * 95 / 100 - 1);
  return "BEGIN;\n"
         "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES("
         "'00000000-0000-4000-8000-0000000000a1','Jean','Dupont','jdupont','x','technician','t');\n"
         "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES("
         "'11111111-1111-4111-8111-111111111111','Chantier','N','active','{}','00000000-0000-4000-8000-0000000000a1',"
         "'t','t');\n"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
         std::to_string(documents) +
         ") INSERT INTO project_documents SELECT 'doc-'||i,'11111111-1111-4111-8111-111111111111',1,json_object("
         "'section','105.02','title','Dossier '||i,'createdBy','00000000-0000-4000-8000-0000000000a1','createdAt',"
         "'2026-01-01T00:00:00Z','versions',json_array(json_object('id','v1','name','dossier.pdf','kind','pdf',"
         "'notes',hex(randomblob(2400))))),'t' FROM n;\n"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
         std::to_string(files) +
         ") INSERT INTO geo_sources SELECT lower(hex(randomblob(16))),'11111111-1111-4111-8111-111111111111',"
         "'plan-'||i||'.pdf',lower(hex(randomblob(32))),'pdf',randomblob(1048576) FROM n;\n"
         "COMMIT;\n";
}

// A dossier of `documents` project documents, each as an import leaves it: its PDF and the text read from it
// stored as the project's files (`store_document_file`), the document naming both, the search index caught up.
bool fill_dossier(const fs::path& database, int documents) {
  namespace mg = qv::commands::management;
  const std::string user = "00000000-0000-4000-8000-0000000000a1";
  const std::string project = "11111111-1111-4111-8111-111111111111";
  auto opened = qv::database::open_database(database);
  if (!opened) return false;
  auto& db = *opened;
  {
    auto tx = db.transaction();
    if (!tx || !db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                           "VALUES(?1,'Jean','Dupont','jdupont','x','technician','t')",
                           user) ||
        !db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                    "VALUES(?1,'Chantier','N','active','{}',?2,'t','t')",
                    project, user)) {
      return false;
    }
    std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed;
    };
    for (int d = 0; d < documents; ++d) {
      // An 8 KiB scan (compressed bytes look random) and its 2 KB text.
      std::vector<std::uint8_t> pdf(8192);
      for (auto& b : pdf) b = static_cast<std::uint8_t>(next());
      std::memcpy(pdf.data(), "%PDF-1.7\n", 9);
      std::string text = "# Dossier " + std::to_string(d) + "\n";
      while (text.size() < 2000) text += "Relevé de la zone " + std::to_string(next() % 400) + ", conforme. ";
      const auto scan = mg::store_document_file(db, project, "dossier.pdf", "pdf", pdf);
      const auto read =
          mg::store_document_file(db, project, "dossier.md", "md",
                                  {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      if (!scan || !read) return false;
      qv::protocol::ProjectDocument doc;
      doc.section = d % 2 ? "105.02" : "104.01";
      doc.title = "Dossier " + std::to_string(d);
      doc.created_by = user;
      doc.created_at = "2026-01-01T00:00:00Z";
      qv::protocol::DocumentVersion v;
      v.id = "v1";
      v.source_id = scan->id;
      v.hash = scan->sha256;
      v.name = "dossier.pdf";
      v.kind = "pdf";
      v.size = pdf.size();
      v.uploaded_by = user;
      v.uploaded_by_name = "Jean Dupont";
      v.uploaded_at = doc.created_at;
      v.text_source_id = read->id;
      v.text_hash = read->sha256;
      doc.versions.push_back(std::move(v));
      if (!db.execute("INSERT INTO project_documents VALUES(?1,?2,1,?3,'t')", qv::new_id(), project,
                      qv::json::to_json(doc))) {
        return false;
      }
    }
    if (!tx->commit()) return false;
  }
  return mg::index_document_changes(db, project).has_value();
}

// Grows the profile the first start made before the second start (true when nothing is to grow).
using Growth = bool (*)(const fs::path& database, int size);

bool grow_by_mb(const fs::path& database, int mb) {
  return mb == 0 || run({g_sqlite3, "-bail", database.string()}, {}, grown_profile(mb)).has_value();
}

void warm_start(benchmark::State& st, Growth grow) {
  const fs::path home = fs::temp_directory_path() / ("qv-bench-startup-" + qv::new_id());
  fs::create_directories(home);
  const std::vector<std::string> program{g_program, "ipc", "--legacy-migration"};
  const std::vector<std::string> env{"XDG_DATA_HOME=" + (home / "data").string(),
                                     "XDG_CACHE_HOME=" + (home / "cache").string()};
  const std::vector<std::string> sqlite{g_sqlite3, ":memory:", "select 1"};
  // The plain start and `sqlite3` work on copies of the profile the program made, so that all find the same
  // files; each has its own, so that none finds another's journal or lock.
  const fs::path plain_data = home / "plain";
  const std::vector<std::string> plain{g_plain, plain_data.string()};
  const fs::path sqlite_data = home / "sqlite3";
  const std::vector<std::string> same_statements{g_sqlite3, "-bail", (sqlite_data / "quentrovia.sqlite").string()};
  // The last statement reads the schema version: its line ends the output.
  auto read_through = [](const std::optional<std::string>& out) {
    return out && out->ends_with("\n" + std::to_string(qv::database::kSchemaVersion) + "\n");
  };
  const std::string bootstrap = R"({"command":"bootstrap","args":{}})"
                                "\n";
  // A reply carries the state (the profile's database was opened): `{"ok":{…}}`.
  auto answered = [](const std::optional<std::string>& out) {
    return out && out->find("{\"ok\":{") != std::string::npos;
  };

  // The first start makes the profile; the second one finds it, as every later start does.
  const fs::path database = home / "data" / "com.quentrovia.studio" / "quentrovia.sqlite";
  const bool made = answered(run(program, env, bootstrap)) && grow(database, static_cast<int>(st.range(0))) &&
                    answered(run(program, env, bootstrap));
  std::error_code sized;
  if (made) st.counters["profile_mb"] = static_cast<double>(fs::file_size(database, sized)) / 1e6;
  std::error_code copied;
  if (made) fs::copy(home / "data" / "com.quentrovia.studio", plain_data, fs::copy_options::recursive, copied);
  if (made && !copied) fs::copy(home / "data" / "com.quentrovia.studio", sqlite_data, fs::copy_options::recursive, copied);
  auto selected = [](const std::optional<std::string>& out) { return out && *out == "1\n"; };
  if (!made || copied || !answered(run(plain, {}, bootstrap)) || !selected(run(sqlite, {}, "")) ||
      !read_through(run(same_statements, {}, qv::bench::kWarmOpenStatements))) {
    st.SkipWithError(("cannot run " + g_program + ", " + g_plain + " or " + g_sqlite3).c_str());
    std::error_code ec;
    fs::remove_all(home, ec);
    return;
  }

  qv::bench::SideBySide same_database_work, same_work, bare, statements_alone;
  for (auto _ : st) {
    const auto t0 = clock_type::now();
    const auto ours = run(program, env, bootstrap);
    const auto t1 = clock_type::now();
    const auto statements = run(same_statements, {}, qv::bench::kWarmOpenStatements);
    const auto t2 = clock_type::now();
    const auto done_plainly = run(plain, {}, bootstrap);
    const auto t3 = clock_type::now();
    const auto one = run(sqlite, {}, "");
    const auto t4 = clock_type::now();
    if (!answered(ours) || !read_through(statements) || !answered(done_plainly) || !selected(one)) {
      st.SkipWithError("a start failed");
      break;
    }
    same_database_work.add(t1 - t0, t2 - t1);
    same_work.add(t1 - t0, t3 - t2);
    bare.add(t1 - t0, t4 - t3);
    statements_alone.add(t2 - t1, t4 - t3);
  }
  // The start's figure: ipc_bootstrap_per_sqlite3_profile.
  same_database_work.report(st, "ipc_bootstrap", "sqlite3_profile");
  same_work.report(st, "ipc_bootstrap", "plain_start");
  bare.report(st, "ipc_bootstrap", "sqlite3_select_1");
  // What the file's own statements cost `sqlite3` beyond its bare start: the ceiling of the first figure.
  statements_alone.report(st, "sqlite3_profile", "sqlite3_select_1");
  std::error_code ec;
  fs::remove_all(home, ec);
}

void BM_WarmStartWithOneBootstrap(benchmark::State& st) { warm_start(st, grow_by_mb); }
BENCHMARK(BM_WarmStartWithOneBootstrap)
    ->Arg(0)
    ->Arg(qv::bench::sized(735, 4))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(qv::bench::iterations(30));

void BM_WarmStartOnADossier(benchmark::State& st) { warm_start(st, fill_dossier); }
BENCHMARK(BM_WarmStartOnADossier)
    ->Arg(qv::bench::sized(5'000, 50))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(qv::bench::iterations(30));

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  const fs::path here = fs::read_symlink("/proc/self/exe", ec).parent_path();
  g_program = (here / "quentrovia-studio").string();
  g_plain = (here / "bench_startup_plain").string();
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--program=")) {
      g_program = std::string(a.substr(10));
    } else if (a.starts_with("--plain=")) {
      g_plain = std::string(a.substr(8));
    } else if (a.starts_with("--sqlite3=")) {
      g_sqlite3 = std::string(a.substr(10));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
