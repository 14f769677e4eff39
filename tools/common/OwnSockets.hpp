// The client side of a loopback connection, when the client runs in this process (a test's
// connection, or the add-on's in the stand-in host): the server knows the client's port, and the
// descriptor with that local port is the client's socket.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

namespace tbtools {

// The descriptor of this process's IPv4 socket whose local port is `port`; -1 when there is none.
inline int own_socket_with_local_port(unsigned short port)
{
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
            ntohs(address.sin_port) == port)
            return fd;
    }
    return -1;
}

}  // namespace tbtools
