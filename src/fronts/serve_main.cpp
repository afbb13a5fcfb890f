// The C entry of `quentrovia-studio serve` in libqv_serve.so (startup/serve_library.hpp).

#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <thread>

#include "fronts/serve.hpp"
#include "startup/serve_library.hpp"

// SIGINT and SIGTERM (blocked in every thread since the start) end the server through a waiting thread.
extern "C" int qv_serve_main(qv::App& app, const qv::startup::AppContext& context, int port, const std::string& export_dir) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  qv::fronts::ServeFront front(app, context, {.port = port, .export_dir = export_dir});
  auto bound = front.bind();
  if (!bound) {
    std::cerr << bound.error() << "\n";
    return 1;
  }
  std::cout << front.address() << std::endl;
  app.end = [&front] { front.stop(); };
  std::jthread waiter([&front, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    front.stop();
  });
  front.run();
  app.end = nullptr;
  // The waiter may still be blocked in sigwait: wake it with a signal it is waiting for.
  pthread_kill(waiter.native_handle(), SIGTERM);
  return 0;
}
