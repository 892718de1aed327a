// Installer packages as the pkgutil stand-in reads and checks them.
#include "byte_source.h"
#include "package_signature.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The root of the seed packages' test chain, so that mutations of a fully trusted package are explored too.
const std::string seedRoot = "af88f5c26fefbb37c2e7211f4edf05ceac873728057378a449b47db00eec1e00";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelvane::pkgutil::MemoryBytes package({data, size});
    const kelvane::pkgutil::PackageSignature signature =
        kelvane::pkgutil::checkPackageSignature(package, {&seedRoot, 1});
    // A trusted answer always names its chain.
    if (signature.trusted && signature.chain.empty()) {
        __builtin_trap();
    }
    return 0;
}
