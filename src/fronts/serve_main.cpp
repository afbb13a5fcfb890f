// The C entry of `quentrovia-studio serve` in libqv_serve.so (startup/serve_library.hpp).

#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <memory>
#include <thread>

#include "fronts/serve.hpp"
#include "fronts/serve_handover.hpp"
#include "startup/serve_library.hpp"

// SIGINT and SIGTERM (blocked in every thread since the start) end the server through a waiting thread.
// Started again after an update, it listens where the program it replaces did, with the same secret, so that a
// page left open is let in again as soon as it asks.
extern "C" int qv_serve_main(qv::App& app, const qv::startup::AppContext& context, int port, const std::string& export_dir) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  const qv::fronts::ServeOptions asked{.port = port, .export_dir = export_dir};
  std::unique_ptr<qv::fronts::ServeFront> front;
  std::expected<int, std::string> bound = std::unexpected(std::string());
  if (const auto resumed = qv::fronts::take_serve_handover()) {
    auto options = asked;
    options.port = resumed->port;
    options.secret = resumed->secret;
    options.launch_id = resumed->launch_id;
    front = std::make_unique<qv::fronts::ServeFront>(app, context, options);
    bound = front->bind();
    // Taken meanwhile: as it was asked at first, and the page is told to open the new address.
    if (!bound) front.reset();
  }
  if (!front) {
    front = std::make_unique<qv::fronts::ServeFront>(app, context, asked);
    bound = front->bind();
  }
  if (!bound) {
    std::cerr << bound.error() << "\n";
    return 1;
  }
  std::cout << front->address() << std::endl;
  app.end = [&front] { front->stop(); };
  app.before_restart = [&front] {
    qv::fronts::hand_over_serve({.port = front->port(), .launch_id = front->launch_id(), .secret = front->secret()});
  };
  std::jthread waiter([&front, stop_signals] {
    int sig = 0;  // written by sigwait; which stop signal came is never read
    sigwait(&stop_signals, &sig);
    front->stop();
  });
  front->run();
  app.end = nullptr;
  app.before_restart = nullptr;
  // The waiter may still be blocked in sigwait: wake it with a signal it is waiting for.
  pthread_kill(waiter.native_handle(), SIGTERM);
  return 0;
}
