// Makes ppp0 for the stand-in daemons: a tun device, up, with its address.
#include "link_interface.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Answers true when getifaddrs lists nothing but lo. A failed listing answers false, so
// make_link_interface stops before it creates anything.
bool own_network()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool alone = true;
    for (ifaddrs *a = list; a; a = a->ifa_next)
        if (a->ifa_name && std::strcmp(a->ifa_name, "lo") != 0)
            alone = false;
    freeifaddrs(list);
    return alone;
}

} // namespace

int make_link_interface(std::string &why)
{
    if (!own_network()) {
        why = "not in a network namespace of its own";
        return -1;
    }
    int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "ppp0", IFNAMSIZ - 1);
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (tun < 0 || ioctl(tun, TUNSETIFF, &ifr) != 0) {
        // The text is taken from errno before close, which could change it.
        why = std::string("tun: ") + std::strerror(errno);
        if (tun >= 0)
            close(tun);
        return -1;
    }
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.1", &addr.sin_addr);
    // The address and the flags share a union in ifreq, so the flags can be filled in only after
    // SIOCSIFADDR has used the address; the name lies outside it and still says ppp0.
    std::memcpy(&ifr.ifr_addr, &addr, sizeof addr);
    bool ok = sock >= 0 && ioctl(sock, SIOCSIFADDR, &ifr) == 0;
    ifr.ifr_flags = IFF_UP | IFF_RUNNING | IFF_POINTOPOINT;
    // Skipped once a step has failed, so errno still belongs to that step.
    ok = ok && ioctl(sock, SIOCSIFFLAGS, &ifr) == 0;
    if (!ok)
        why = std::string("address: ") + std::strerror(errno);
    if (sock >= 0)
        close(sock);
    if (!ok) {
        // Takes the half-configured ppp0 away again.
        close(tun);
        return -1;
    }
    return tun;
}

