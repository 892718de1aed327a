#pragma once

// Plain C++ so that the Linux package signature check builds the very same list without Qt.

#include <array>
#include <string_view>

namespace kelvane {

// The roots a Tailscale installer's signature must chain to, by the SHA-256 of their DER encoding, in
// lower-case hex: Apple Root CA and Apple Root CA - G2.
inline constexpr std::array<std::string_view, 2> trustedInstallerRootFingerprints{
    "b0b1730ecbc7ff4505142c49f1295e6eda6bcaed7e2c68c5be91b5a11001f024",
    "c2b9b042dd57830e7d117dac55ac8ae19407d38e41d88f3215bc3a890444a050",
};

} // namespace kelvane
