// What the Name Server field takes for an address.
#include "settings/settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

bool is_name_server_address(const std::string &text)
{
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return true;
    // A zone follows the address after "%": an interface name, one word
    // of printable characters, as the resolver file's line takes it.
    const std::string::size_type zone = text.find('%');
    if (zone != std::string::npos) {
        if (zone + 1 == text.size())
            return false;
        for (std::string::size_type i = zone + 1; i < text.size(); i++)
            if (text[i] <= ' ' || text[i] > '~')
                return false;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, text.substr(0, zone).c_str(), &v6) == 1;
}
