#pragma once

#include "byte_source.h"

#include <span>
#include <string>
#include <vector>

namespace kelvane::pkgutil {

// The answer for one package, in the terms of pkgutil's report.
struct PackageSignature {
    bool trusted = false;
    // After "Status: ": signedStatus when trusted, noSignatureStatus for an unsigned package, otherwise one
    // line saying which check failed.
    std::string status;
    // The subject common name of each certificate, leaf first, when trusted.
    std::vector<std::string> chain;
};

inline constexpr const char* signedStatus =
    "signed by a developer certificate issued by Apple for distribution";
inline constexpr const char* noSignatureStatus = "no signature";

// Checks a xar package's signature the way the installer's own check does:
//  - the header's checksum algorithm (SHA-1, or SHA-256/384/512 named by <checksum style>; MD5 and none are
//    refused) and the stored digest of the compressed table of contents must match;
//  - the RSA signature is PKCS#1 v1.5 over that digest, by the key of the first certificate;
//  - each certificate is issued by the next one (names match, the next is a certificate authority and its
//    key verifies the signature), and the LAST certificate must itself be a trusted root, identified by
//    the SHA-256 of its DER encoding (lower-case hex) in `trustedRootFingerprints`. A chain that leaves
//    its root out is refused: only fingerprints are known here, so an omitted root could not be checked.
//    Signed installers carry their root, as Apple's tools write them.
// Validity dates are not checked: an installer signed while its certificate was valid stays good.
PackageSignature checkPackageSignature(const ByteSource& package,
                                       std::span<const std::string> trustedRootFingerprints);

} // namespace kelvane::pkgutil
