// "Open", the system opener of the stand-in machine: plays the user's browser for `make run` and
// the road test. It is given one address, as the add-on's shell opener passes it, and requests
// that address from the local texture service with the add-on's own HTTPS client (so the
// connection settings of the run send it to loopback and trust the run's certificate). Each
// address it opened is appended to the file named by TB_OPENED_LOG, when set. Exit 0 when the
// page answered 200.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "net/SSLWebRequest.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: Open ADDRESS\n");
        return 2;
    }
    const std::string address = argv[1];
    if (const char* log = std::getenv("TB_OPENED_LOG")) std::ofstream(log, std::ios::app) << address << "\n";

    const std::string scheme = "https://";
    if (address.compare(0, scheme.size(), scheme) != 0) {
        std::fprintf(stderr, "Open: only https addresses are opened here: %s\n", address.c_str());
        return 1;
    }
    const auto slash = address.find('/', scheme.size());
    const std::string host = address.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
    const std::string target = slash == std::string::npos ? "/" : address.substr(slash);
    SSLWebRequest request(host, target, "443", 11);
    const auto [body, status, headers] = request.Get();
    if (status != 200) {
        std::fprintf(stderr, "Open: %s answered %d: %s\n", address.c_str(), status, body.c_str());
        return 1;
    }
    return 0;
}
