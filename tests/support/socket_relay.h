// SocketRelay: a TCP relay on loopback that a test controls, standing in for the network
// between the converter and its server: it forwards bytes both ways until the test pauses it
// (a stalled network), kills it (a broken one), or, without a target, accepts and stays silent.
#ifndef ROWVANE_TESTS_SUPPORT_SOCKET_RELAY_H_
#define ROWVANE_TESTS_SUPPORT_SOCKET_RELAY_H_

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace rowvane::testing {

class SocketRelay {
 public:
  // Listens on 127.0.0.1 on a port the system picks and forwards every connection to
  // 127.0.0.1:`target_port`; with `target_port` 0 it accepts connections and never answers.
  explicit SocketRelay(unsigned int target_port);
  ~SocketRelay();  // closes everything
  SocketRelay(const SocketRelay&) = delete;
  SocketRelay& operator=(const SocketRelay&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  unsigned int port() const { return port_; }
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }

  // Stops moving bytes in either direction; connections stay open and nothing is lost.
  void Pause() { paused_ = true; }
  void Resume() { paused_ = false; }
  // Closes every connection at once; new ones are still accepted.
  void KillConnections() { kill_ = true; }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
  };
  void Run();

  unsigned int target_port_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  unsigned int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> paused_{false};
  std::atomic<bool> kill_{false};
  std::atomic<bool> done_{false};
  std::vector<Pair> pairs_;  // the relay thread's own
  std::thread thread_;
};

}  // namespace rowvane::testing

#endif  // ROWVANE_TESTS_SUPPORT_SOCKET_RELAY_H_
