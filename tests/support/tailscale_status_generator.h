/*
 * generateStatusDocument writes the top-level fields and the local node, then one entry per peer
 * through appendPeer and one entry per user. Keys, host suffixes, IPv6 parts, online state and
 * traffic are drawn from a SplitMix seeded from the peer count, so one GeneratedTailnet yields the
 * same text on every run. userID derives the IDs, so each peer's UserID matches a key of the User
 * object.
 */
#pragma once

// Builds `tailscale status --json` documents of any size, laid out as the tool prints them (two-space
// indentation, Go's member order), for benchmarks and for tests that need a large tailnet. Standard
// library only, so benchmarks can use it without the test support library.

#include <cstdint>
#include <string>

namespace kelvane::testing {

struct GeneratedTailnet {
    int peers = 100;
    // Must be at least 1, because appendPeer takes the peer index modulo users.
    int users = 20;                                // peers belong to users round-robin
    std::uint64_t selfUserID = 27046283713496113u; // owner of the local node, listed in "User"
    std::string backendState = "Running";
    std::string selfDNSName = "zez-macbook.tail4cf9.ts.net.";
    std::string tailnetName = "zez@example.com";
};

namespace detail {

// A deterministic stream of pseudo-random numbers, so every run sees the same document.
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    // Advances the state by a fixed increment and scrambles it with shift, xor and multiply
    // rounds, so each value depends only on the seed and the number of earlier calls.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Takes digits from the lowest nibble up, 16 per draw, and drops the rest of the last draw;
    // e.g. hex(4) uses one draw and hex(64) uses four.
    std::string hex(int digits) {
        static constexpr char alphabet[] = "0123456789abcdef";
        std::string text;
        while (int(text.size()) < digits) {
            std::uint64_t bits = next();
            for (int i = 0; i < 16 && int(text.size()) < digits; ++i, bits >>= 4) {
                text.push_back(alphabet[bits & 15]);
            }
        }
        return text;
    }

private:
    std::uint64_t state_;
};

inline std::string userID(const GeneratedTailnet& tailnet, int index) {
    // Index 0 is the local owner, and any other index gets an evenly spaced ID; e.g. index 2 gives
    // 1000000000015838.
    return std::to_string(index == 0 ? tailnet.selfUserID : 1000000000000000u + std::uint64_t(index) * 7919u);
}

// Draws from the shared stream in a fixed order, so adding, removing or reordering a hex or next
// call changes every later peer.
inline void appendPeer(std::string& out, const GeneratedTailnet& tailnet, SplitMix& random, int index) {
    static constexpr const char* systems[] = {"macOS", "iOS", "linux", "windows", "android"};
    static constexpr const char* relays[] = {"fra", "ams", "lhr", "nyc", "sfo", "sin"};
    const std::string key = "nodekey:" + random.hex(64);
    const std::string host = "device-" + std::to_string(index) + "-" + random.hex(4);
    // Built from the index alone, so addresses stay distinct for up to 64 * 65536 peers; e.g.
    // index 300 gives 100.64.1.44.
    const std::string v4 = "100." + std::to_string(64 + index / 65536 % 64) + "." +
                           std::to_string(index / 256 % 256) + "." + std::to_string(index % 256);
    const std::string v6 = "fd7a:115c:a1e0::" + random.hex(4) + ":" + random.hex(4);
    // About two in three peers are online; offline peers skip the two traffic draws and get zero
    // bytes.
    const bool online = random.next() % 3 != 0;
    const std::uint64_t rx = online ? random.next() % 50000000000u : 0;
    const std::uint64_t tx = online ? random.next() % 5000000000u : 0;

    out += "    \"" + key + "\": {\n";
    out += "      \"ID\": \"n" + random.hex(10) + "CNTRL\",\n";
    out += "      \"PublicKey\": \"" + key + "\",\n";
    out += "      \"HostName\": \"" + host + "\",\n";
    out += "      \"DNSName\": \"" + host + ".tail4cf9.ts.net.\",\n";
    out += "      \"OS\": \"" + std::string(systems[index % 5]) + "\",\n";
    // Peers 0, users, 2 * users and so on belong to the local owner.
    out += "      \"UserID\": " + userID(tailnet, index % tailnet.users) + ",\n";
    out += "      \"TailscaleIPs\": [\n        \"" + v4 + "\",\n        \"" + v6 + "\"\n      ],\n";
    out += "      \"AllowedIPs\": [\n        \"" + v4 + "/32\",\n        \"" + v6 + "/128\"\n      ],\n";
    // Online peers get endpoints from the documentation ranges, with the last IPv4 octet running
    // from 1 to 250; offline peers get null and an empty CurAddr.
    if (online) {
        out += "      \"Addrs\": [\n        \"192.0.2." + std::to_string(index % 250 + 1) + ":41641\",\n";
        out += "        \"[2001:db8::" + random.hex(4) + "]:41641\"\n      ],\n";
        out += "      \"CurAddr\": \"192.0.2." + std::to_string(index % 250 + 1) + ":41641\",\n";
    } else {
        out += "      \"Addrs\": null,\n      \"CurAddr\": \"\",\n";
    }
    out += "      \"Relay\": \"" + std::string(relays[index % 6]) + "\",\n";
    out += "      \"RxBytes\": " + std::to_string(rx) + ",\n";
    out += "      \"TxBytes\": " + std::to_string(tx) + ",\n";
    out += "      \"Created\": \"2024-02-02T19:03:11.402817366Z\",\n";
    out += "      \"LastWrite\": \"2024-06-20T10:42:31.116Z\",\n";
    // Online peers show the zero time as LastSeen, and only offline ones carry a real time.
    out += std::string("      \"LastSeen\": \"") +
           (online ? "0001-01-01T00:00:00Z" : "2024-06-19T22:10:05Z") + "\",\n";
    out += "      \"LastHandshake\": \"2024-06-20T10:41:08.512Z\",\n";
    out += std::string("      \"Online\": ") + (online ? "true" : "false") + ",\n";
    out += "      \"ExitNode\": false,\n";
    out += std::string("      \"ExitNodeOption\": ") + (index % 17 == 0 ? "true" : "false") + ",\n";
    out += std::string("      \"Active\": ") + (online && index % 4 == 0 ? "true" : "false") + ",\n";
    // Ports cycle through 30000 to 59999 with the index.
    out += "      \"PeerAPIURL\": [\n        \"http://" + v4 + ":" + std::to_string(30000 + index % 30000) +
           "\"\n      ],\n";
    // Every tenth peer gets capabilities and every seventh a tag and a route, so peer 0 gets both.
    if (index % 10 == 0) {
        out += "      \"Capabilities\": [\n        \"HTTPS\",\n        "
               "\"https://tailscale.com/cap/file-sharing\"\n      ],\n";
        out += "      \"CapMap\": {\n        \"HTTPS\": null,\n        "
               "\"https://tailscale.com/cap/file-sharing\": null\n      },\n";
    }
    if (index % 7 == 0) {
        out += "      \"Tags\": [\n        \"tag:server\"\n      ],\n";
        out += "      \"PrimaryRoutes\": [\n        \"10." + std::to_string(index % 256) +
               ".0.0/16\"\n      ],\n";
    }
    out += "      \"InNetworkMap\": true,\n      \"InMagicSock\": true,\n";
    out += std::string("      \"InEngine\": ") + (online ? "true" : "false") + ",\n";
    out += "      \"KeyExpiry\": \"2024-12-01T19:03:11Z\"\n";
    // No comma or newline here: the caller adds ",\n" between peers and "\n" after the last, so
    // the JSON stays valid.
    out += "    }";
}

} // namespace detail

inline std::string generateStatusDocument(const GeneratedTailnet& tailnet) {
    // Seeding from the peer count makes documents of different sizes differ from the first key,
    // while a given size always repeats.
    detail::SplitMix random(0x4b656c76616e65u + std::uint64_t(tailnet.peers));
    std::string out;
    // An estimate of the final size, so appending rarely reallocates; the text may still grow
    // beyond it.
    out.reserve(std::size_t(tailnet.peers) * 1250 + std::size_t(tailnet.users) * 220 + 4096);
    out += "{\n  \"Version\": \"1.76.1-t2b2a3f4e6-g8c2d1a9b0\",\n  \"TUN\": true,\n";
    out += "  \"BackendState\": \"" + tailnet.backendState + "\",\n";
    out += "  \"HaveNodeKey\": true,\n  \"AuthURL\": \"\",\n";
    out += "  \"TailscaleIPs\": [\n    \"100.101.42.17\",\n    \"fd7a:115c:a1e0::a801:2a11\"\n  ],\n";
    out += "  \"Self\": {\n    \"ID\": \"nT3kQx7CNTRL\",\n";
    // The self key is the first draw, taken before any peer.
    out += "    \"PublicKey\": \"nodekey:" + random.hex(64) + "\",\n";
    out += "    \"HostName\": \"zez-macbook\",\n";
    out += "    \"DNSName\": \"" + tailnet.selfDNSName + "\",\n";
    out += "    \"OS\": \"macOS\",\n";
    out += "    \"UserID\": " + std::to_string(tailnet.selfUserID) + ",\n";
    out += "    \"TailscaleIPs\": [\n      \"100.101.42.17\",\n      \"fd7a:115c:a1e0::a801:2a11\"\n    ],\n";
    out += "    \"Relay\": \"fra\",\n    \"RxBytes\": 0,\n    \"TxBytes\": 0,\n";
    out += "    \"Online\": true,\n    \"Capabilities\": [\n      \"HTTPS\"\n    ],\n";
    out += "    \"CapMap\": {\n      \"HTTPS\": null\n    },\n    \"InNetworkMap\": true\n  },\n";
    out += "  \"Health\": [],\n  \"MagicDNSSuffix\": \"tail4cf9.ts.net\",\n";
    out += "  \"CurrentTailnet\": {\n    \"Name\": \"" + tailnet.tailnetName +
           "\",\n    \"MagicDNSSuffix\": \"tail4cf9.ts.net\",\n    \"MagicDNSEnabled\": true\n  },\n";
    out += "  \"CertDomains\": [\n    \"zez-macbook.tail4cf9.ts.net\"\n  ],\n";
    out += "  \"Peer\": {\n";
    for (int index = 0; index < tailnet.peers; ++index) {
        detail::appendPeer(out, tailnet, random, index);
        out += index + 1 < tailnet.peers ? ",\n" : "\n";
    }
    out += "  },\n  \"User\": {\n";
    for (int index = 0; index < tailnet.users; ++index) {
        const std::string id = detail::userID(tailnet, index);
        // User 0 logs in with the tailnet name and carries the local owner's ID, matching the
        // UserID of the Self entry.
        const std::string login =
            index == 0 ? tailnet.tailnetName : "user" + std::to_string(index) + "@example.com";
        out += "    \"" + id + "\": {\n      \"ID\": " + id + ",\n      \"LoginName\": \"" + login + "\",\n";
        out += "      \"DisplayName\": \"User " + std::to_string(index) + "\",\n";
        out +=
            "      \"ProfilePicURL\": \"https://example.com/avatars/" + std::to_string(index) + ".png\",\n";
        out += "      \"Roles\": []\n    }";
        out += index + 1 < tailnet.users ? ",\n" : "\n";
    }
    out += "  },\n  \"ClientVersion\": {\n    \"RunningLatest\": true\n  }\n}\n";
    return out;
}

} // namespace kelvane::testing
