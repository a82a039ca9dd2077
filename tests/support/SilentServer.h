#pragma once
// A TCP server on 127.0.0.1 that takes connections (the kernel completes
// them) and never answers: a database that stopped answering. Closing it
// resets the connections, so a driver waiting on one returns.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("silent server");
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { stop(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    void stop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // A PostgreSQL data source on it; the login timeout off unless given.
    std::string pgSource(int loginTimeout = 0) const {
        return std::string("DRIVER=") + DBGEN_PG_DRIVER + ";Servername=127.0.0.1;Port=" + std::to_string(port_) +
               ";Database=x;LoginTimeout=" + std::to_string(loginTimeout);
    }

    // A MariaDB data source on it, the same way.
    std::string mariadbSource(int loginTimeout) const {
        return std::string("DRIVER=") + DBGEN_MARIA_DRIVER + ";Server=127.0.0.1;Port=" + std::to_string(port_) +
               ";Database=x;LoginTimeout=" + std::to_string(loginTimeout);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};
