// A TCP forwarder that delays each direction by a fixed time, to measure on
// loopback what a real network's round trip does (this kernel has no netem).
//   latency_proxy LISTEN_PORT TARGET_PORT ONE_WAY_MICROSECONDS
// Listens on 127.0.0.1 and forwards to 127.0.0.1:TARGET_PORT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One received block and the time it may be sent: its arrival time plus the one-way delay.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
};

// One direction: a reader queues what arrives, a writer sends it when due.
void pump(int from, int to, std::chrono::microseconds delay) {
    // Shared by the reading thread (the caller) and `writer`; `m` guards `queue` and `closed`.
    std::mutex m;
    std::condition_variable cv;
    std::deque<Chunk> queue;
    bool closed = false;
    // Sends the chunks in arrival order. Each chunk waits for its own due time, so every byte is
    // held for the same delay. When the reader has closed and the queue is empty, it half-closes
    // `to` so the peer sees end of stream.
    std::thread writer([&] {
        for (;;) {
            Chunk c;
            {
                std::unique_lock<std::mutex> lock(m);
                // The queue is checked before `closed`, so chunks queued before the close are
                // still sent.
                cv.wait(lock, [&] { return !queue.empty() || closed; });
                if (queue.empty()) break;
                c = std::move(queue.front());
                queue.pop_front();
            }
            // Sleeps outside the lock so the reader keeps queuing meanwhile. With a delay of 500
            // µs, a chunk received at t leaves at t+500 µs, and a round trip through the proxy
            // adds 1 ms.
            std::this_thread::sleep_until(c.due);
            for (std::size_t sent = 0; sent < c.bytes.size();) {
                // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
                // SIGPIPE, which would end the whole process.
                const ssize_t n = ::send(to, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        }
        ::shutdown(to, SHUT_WR);
    });
    char buf[65536];
    for (;;) {
        // Each recv becomes one chunk of at most 64 KiB; 0 (peer closed) or an error ends reading.
        const ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(m);
        queue.push_back({Clock::now() + delay, std::string(buf, static_cast<std::size_t>(n))});
        cv.notify_one();
    }
    {
        std::lock_guard<std::mutex> lock(m);
        // `closed` is set under the lock, so the writer cannot test it, miss this change and then
        // wait forever.
        closed = true;
    }
    cv.notify_one();
    // The writer's lambda refers to `m`, `cv` and `queue` in this frame, so it must end before
    // they do.
    writer.join();
}

int connectTo(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Turns off Nagle's algorithm so that small writes go out at once and the configured delay is the
// only one added.
void noDelay(int s) {
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: latency_proxy LISTEN_PORT TARGET_PORT ONE_WAY_MICROSECONDS\n");
        return 2;
    }
    const int listenPort = std::atoi(argv[1]), target = std::atoi(argv[2]);
    const std::chrono::microseconds delay(std::atol(argv[3]));
    const int l = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(listenPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 16) != 0) {
        std::perror("latency_proxy: listen");
        return 1;
    }
    for (;;) {
        const int client = ::accept(l, nullptr, nullptr);
        if (client < 0) continue;
        // Each connection runs in its own detached thread, which closes both sockets after both
        // directions have ended.
        std::thread([client, target, delay] {
            const int server = connectTo(target);
            if (server < 0) {
                ::close(client);
                return;
            }
            noDelay(client);
            noDelay(server);
            // `back` captures by reference, and it is joined before these locals go out of scope.
            // Each pump half-closes its destination, so an end of stream in one direction passes
            // through while the other direction keeps flowing.
            std::thread back([&] { pump(server, client, delay); });
            pump(client, server, delay);
            back.join();
            ::close(client);
            ::close(server);
        }).detach();
    }
}
