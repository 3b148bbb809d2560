// SocketRelay: one thread polls the listening socket and every pair of connections.
#include "tests/support/socket_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace rowvane::testing {
namespace {

// Relays TCP connections on loopback through one background thread that owns the connection pairs.
// The constructor sets up the listening socket and wake-up pipe and then starts Run, which accepts
// clients, connects each to the target if there is one, and passes bytes through Forward. Tests
// steer it through atomic flags that Run reads on each pass, so the pairs need no lock. The
// destructor ends the thread before closing the descriptors it polls.
sockaddr_in Loopback(unsigned int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Moves what `from` has to `to`; false when either side has closed.
bool Forward(int from, int to) {
  char buffer[16384];
  const ssize_t n = ::read(from, buffer, sizeof buffer);
  // Zero means the peer closed its side. An interrupted or not-ready read moved nothing, but the
  // connection is still good.
  if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
  if (to < 0) return true;
  // write may take only part of the buffer, so it repeats from the first unsent byte.
  for (ssize_t sent = 0; sent < n;) {
    const ssize_t m = ::write(to, buffer + sent, static_cast<size_t>(n - sent));
    if (m < 0 && errno == EINTR) continue;
    if (m <= 0) return false;
    sent += m;
  }
  return true;
}

}  // namespace

SocketRelay::SocketRelay(unsigned int target_port) : target_port_(target_port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the system choose; getsockname then reads the chosen port back into
  // `address`. If a step fails, listen_fd_ returns to -1, which ok() reports, and no thread
  // starts.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

SocketRelay::~SocketRelay() {
  if (thread_.joinable()) {
    // Set before the wake-up byte is written, so that the loop finds it true once poll returns.
    done_ = true;
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void SocketRelay::Run() {
  const auto close_pair = [](Pair& pair) {
    if (pair.client >= 0) ::close(pair.client);
    if (pair.server >= 0) ::close(pair.server);
    pair = Pair{};
  };
  while (!done_) {
    // exchange takes the request and clears it in one step, so one call to KillConnections closes
    // the current pairs once and later connections live on.
    if (kill_.exchange(false)) {
      for (Pair& pair : pairs_) close_pair(pair);
      pairs_.clear();
    }
    // While paused only the listening socket and the wake-up pipe are watched: bytes wait in
    // the kernel's buffers, and the peers see a network that has gone quiet.
    std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const bool moving = !paused_;
    if (moving) {
      for (const Pair& pair : pairs_) {
        fds.push_back({pair.client, POLLIN, 0});
        if (pair.server >= 0) fds.push_back({pair.server, POLLIN, 0});
      }
    }
    // A pair accepted in this pass is appended to pairs_ but has no entry in fds. With 2 pairs
    // polled and 1 accepted, only the first 2 are served now.
    const size_t polled = moving ? pairs_.size() : 0;
    // The 20 ms limit lets an idle loop notice pause, resume and kill, which do not write to the
    // wake-up pipe.
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[1].revents != 0) continue;  // woken to end
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        ++accepted_;
        Pair pair{client, -1};
        if (target_port_ != 0) {
          pair.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          const sockaddr_in target = Loopback(target_port_);
          if (::connect(pair.server, reinterpret_cast<const sockaddr*>(&target), sizeof target) !=
              0) {
            // The client is closed too, so it sees a dropped connection; it still counts as
            // accepted.
            close_pair(pair);
          }
        }
        if (pair.client >= 0) pairs_.push_back(pair);
      }
    }
    // Entries 0 and 1 are the listener and the pipe. k must advance just as fds was filled: one
    // entry for a pair without a server, two otherwise.
    size_t k = 2;
    for (size_t p = 0; p < polled; ++p) {
      Pair& pair = pairs_[p];
      const pollfd& client = fds[k++];
      const pollfd* server = pair.server >= 0 ? &fds[k++] : nullptr;
      bool open = true;
      if (client.revents != 0) {
        // Without a target, what the client says is read and dropped.
        open = Forward(pair.client, pair.server >= 0 ? pair.server : -1);
      }
      if (open && server != nullptr && server->revents != 0) {
        open = Forward(pair.server, pair.client);
      }
      if (!open) close_pair(pair);
    }
    // Closed pairs are removed only after the loop, as erasing earlier would shift the pairs
    // against their fds entries.
    std::erase_if(pairs_, [](const Pair& pair) { return pair.client < 0; });
  }
  for (Pair& pair : pairs_) close_pair(pair);
}

}  // namespace rowvane::testing
