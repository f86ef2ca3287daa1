#pragma once
// Which peer addresses a connection may reach. URLs that come from outside (a message's remote
// images, unsubscribe links, a feed's links) must not reach this machine or its private networks.
#include <functional>
#include <string>

namespace vel::net {

// Decides on the numeric address (IPv4 dotted, IPv6 without brackets) actually connected;
// an empty filter allows every address.
using OFiltroIndirizzi = std::function<bool(const std::string& ip)>;

// True only for a public unicast address: false for loopback, private and shared (10/8, 172.16/12,
// 192.168/16, 100.64/10, fc00::/7), link-local (169.254/16, fe80::/10), unspecified and "this
// network" (0/8, ::), multicast, broadcast and reserved ranges, and for IPv6 forms that carry such
// an IPv4 address (mapped, compatible, NAT64, 6to4). Text that is not an address is refused.
bool IndirizzoPubblico(const std::string& ip);

}  // namespace vel::net
