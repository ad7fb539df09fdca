// ppp0 as IPCP leaves it, for the stand-in daemons of the tests and the
// benchmark: a tun device named ppp0, up, with its IPv4 address.
#pragma once

#include <string>

// Makes ppp0, only in a network namespace with no interface but lo (never
// on the machine's own network). Returns the tun device's descriptor, which
// keeps the interface for as long as it is open; -1, with why, on failure.
int make_link_interface(std::string &why);
