// The executable's start-up as a user meets it: a failing start-up without a display prints the
// message box text on standard error and exits non-zero.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/loopback_listener.hpp"
#include "support/program_child.hpp"

namespace unit_startup_startup {
namespace {
namespace fs = std::filesystem;

struct Run {
  int status;
  std::string err;
};

Run run(const std::string& env, const std::string& args) {
  const char* base = std::getenv("QV_TEST_TMP");
  fs::path dir = fs::path(base ? base : "/tmp") / "shell" / ("startup-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto err = dir / "stderr.txt";
  // The cache folder is the test's own too (the data folder comes with `env`).
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CACHE_HOME='" + (dir / "cache").string() + "' " + env + " '" + QV_BINARY + "' " + args + " </dev/null >/dev/null 2>'" +
                    err.string() + "'";
  int rc = std::system(cmd.c_str());
  std::ifstream in(err);
  std::ostringstream s;
  s << in.rdbuf();
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, s.str()};
}

fs::path temp_root(std::string_view name) {
  const char* base = std::getenv("QV_TEST_TMP");
  fs::path dir = fs::path(base ? base : "/tmp") / "shell" / (std::string(name) + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(Startup, AnUnusableDataDirectoryShowsTheMessageOnStandardErrorAndFails) {
  auto root = temp_root("unusable");
  std::ofstream(root / "file") << "a file where the data folder should go";
  const std::string expected =
      "Quentrovia Studio n’a pas pu démarrer.\n\nNot a directory\n\nSi une mise à jour vient d’être lancée, "
      "attendez la fin de l’installation, puis essayez de rouvrir Quentrovia Studio. Si le problème persiste, "
      "transmettez le journal de l’application à l’assistance.\n";
  for (const char* args : {"", "--legacy-migration", "ipc", "serve"}) {
    auto r = run("XDG_DATA_HOME='" + (root / "file").string() + "'", args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.err.find(expected), std::string::npos) << args << "\n" << r.err;
  }
}

TEST(Startup, WithoutADisplayTheWindowPointsToServe) {
  auto root = temp_root("nodisplay");
  auto r = run("XDG_DATA_HOME='" + root.string() + "'", "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("quentrovia-studio serve"), std::string::npos) << r.err;
  // The start-up itself ran: the log file holds its line.
  std::ifstream log(root / "com.quentrovia.studio" / "logs" / "quentrovia-studio.log");
  std::ostringstream s;
  s << log.rdbuf();
  EXPECT_NE(s.str().find("[quentrovia_studio_lib][info] Local services initialized"), std::string::npos) << s.str();
}

TEST(Startup, BadArgumentsAreRefused) {
  auto root = temp_root("args");
  for (const char* args : {"--port 80", "serve --port 0", "serve --port x", "ipc serve", "--unknown"}) {
    auto r = run("XDG_DATA_HOME='" + root.string() + "'", args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("Usage"), std::string::npos) << args;
  }
}

// A folder the program is started from is the caller's, not the program's: a library of a needed name put
// there (here one that cannot load) must not be the one the loader takes.
TEST(Startup, LibrariesAreNotLookedForInTheCallersFolder) {
  auto root = temp_root("cwd-libraries");
  for (const char* name : {"libsqlite3.so.0", "libsodium.so.23", "libqv_core.so", "libstdc++.so.6"}) {
    std::ofstream(root / name) << "not a library";
  }
  const std::string cmd = "cd '" + root.string() + "' && env XDG_DATA_HOME='" + (root / "data").string() + "' '" +
                          QV_BINARY + "' --unknown </dev/null >/dev/null 2>'" + (root / "err.txt").string() + "'";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(root / "err.txt");
  std::ostringstream err;
  err << in.rdbuf();
  // The usage line comes from the program itself: every library it needs was found in its own places.
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << err.str();
  EXPECT_NE(err.str().find("Usage"), std::string::npos) << err.str();
}

// `serve` on a port another program listens on says so and ends with the start-up's failure status.
TEST(Startup, AServeWhosePortIsTakenSaysSoAndFails) {
  const qv::test::LoopbackListener taken;
  ASSERT_NE(taken.port, 0);
  const std::string port = std::to_string(taken.port);
  auto root = temp_root("port-taken");
  auto r = run("XDG_DATA_HOME='" + root.string() + "'", "serve --legacy-migration --port " + port);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Impossible d’écouter sur 127.0.0.1:" + port + "."), std::string::npos) << r.err;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Startup, ASecondCentralStartOnOneDataFolderIsRefusedAndTouchesNothing) {
  auto root = temp_root("second-start");
  const fs::path data = root / "data" / "com.quentrovia.studio";
  // The first process runs, past its start-up: it answers a command.
  qv::test::Child first(root, {"ipc"});
  const std::string request = "{\"command\":\"bootstrap\",\"args\":{}}\n";
  ASSERT_EQ(::write(first.in, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ASSERT_NE(first.line(), "") << "the first process did not answer";
  // A note of a library backup being written, which a start sweeps when it is not a backup's.
  const fs::path note = data / "reference-backups-pending" / "sauvegarde-en-cours";
  fs::create_directories(note.parent_path());
  std::ofstream(note) << "en cours";

  const std::string expected =
      "Quentrovia Studio n’a pas pu démarrer.\n\nCoffre natif indisponible ou accès refusé. Fermez puis relancez "
      "Quentrovia ; si le message revient, envoyez le journal de l’application. Aucune donnée effacée.\n\n";
  for (const char* args : {"ipc", "serve"}) {
    auto second = run("XDG_DATA_HOME='" + (root / "data").string() + "'", args);
    EXPECT_EQ(second.status, 1) << args;
    EXPECT_NE(second.err.find(expected), std::string::npos) << args << "\n" << second.err;
  }
  EXPECT_TRUE(fs::exists(note)) << "the refused start swept the data folder";
  EXPECT_NE(read_text(data / "logs" / "quentrovia-studio.log").find("client.lock tenu par un autre processus"),
            std::string::npos);
  // The first one goes on answering, and once it has ended the data folder is free again.
  ASSERT_EQ(::write(first.in, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  EXPECT_NE(first.line(), "");
  ::close(first.in);
  first.in = -1;
  EXPECT_EQ(first.wait_exit(std::chrono::seconds(20)), 0);
  auto third = run("XDG_DATA_HOME='" + (root / "data").string() + "'", "ipc");
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_FALSE(fs::exists(note));
}

}  // namespace

}  // namespace unit_startup_startup
