// pkgutil for Linux: answers `pkgutil --check-signature FILE` for a xar installer package with a report in
// pkgutil's shape, exit status 0 only when the signature chains to a trusted root.
#include "byte_source.h"
#include "package_signature.h"
#include "platform/trusted_installer_roots.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace kelvane::pkgutil;

namespace {

// Exit status for every command-line error, distinct from the 1 that means the package was not
// read or not trusted.
constexpr int usageStatus = 64;
// Hex digits in a SHA-256 digest: 32 bytes at two digits each.
constexpr std::size_t fingerprintLength = 64;

int usage(const std::string& problem) {
    if (!problem.empty()) {
        std::cerr << "pkgutil: " << problem << "\n";
    }
    std::cerr << "Usage: pkgutil [--trusted-root-sha256 <hex>]... --check-signature <package-path>\n"
                 "\t--check-signature <package-path>  check the package's signature and print its chain\n"
                 "\t--trusted-root-sha256 <hex>       trust this root (SHA-256 of its DER) instead of the\n"
                 "\t                                  built-in ones; may be given more than once\n";
    return usageStatus;
}

// Lower-cases only A-F, so the result matches the lower-case hex the signature check compares
// against. Any other character, such as 'G', is left as it is and fails the hex test.
std::optional<std::string> fingerprintArgument(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char letter) {
        return static_cast<char>(letter >= 'A' && letter <= 'F' ? letter - 'A' + 'a' : letter);
    });
    const bool hex = std::ranges::all_of(text, [](char letter) {
        return (letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'f');
    });
    if (!hex || text.size() != fingerprintLength) {
        return std::nullopt;
    }
    return text;
}

// Keeps what follows the last slash: "/tmp/a.pkg" gives "a.pkg", and a path ending in a slash
// gives an empty name.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    // Skips the program name, guarding the case where argc is zero.
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::optional<std::string> packagePath;
    std::vector<std::string> trustedRoots;
    bool rootsGiven = false;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        const bool hasValue = index + 1 < words.size();
        // A second --check-signature, or an option with no value after it, falls to the last
        // branch and prints usage.
        if (word == "--check-signature" && hasValue && !packagePath) {
            packagePath = words[++index];
        } else if (word == "--trusted-root-sha256" && hasValue) {
            const std::optional<std::string> fingerprint = fingerprintArgument(words[++index]);
            if (!fingerprint) {
                return usage("not a SHA-256 fingerprint: " + words[index]);
            }
            trustedRoots.push_back(*fingerprint);
            rootsGiven = true;
        } else {
            // An unknown option gets usage with no problem line; any other stray word is named in
            // the message.
            return usage(word.starts_with("-") ? "" : "unexpected argument: " + word);
        }
    }
    if (!packagePath) {
        return usage("");
    }
    // Roots given on the command line replace the built-in ones rather than adding to them.
    if (!rootsGiven) {
        trustedRoots.assign(kelvane::trustedInstallerRootFingerprints.begin(),
                            kelvane::trustedInstallerRootFingerprints.end());
    }

    std::cout << "Package \"" << baseName(*packagePath) << "\":\n";
    std::string failure;
    const std::optional<FileBytes> package = FileBytes::open(*packagePath, failure);
    if (!package) {
        // The header line has already been printed, so a read failure still appears in the
        // report's shape.
        std::cout << "   Status: the package could not be read (" << failure << ")\n";
        return 1;
    }
    const PackageSignature signature = checkPackageSignature(*package, trustedRoots);
    std::cout << "   Status: " << signature.status << "\n";
    // An untrusted package prints only its status line and exits 1.
    if (!signature.trusted) {
        return 1;
    }
    std::cout << "   Certificate Chain:\n";
    for (std::size_t index = 0; index < signature.chain.size(); ++index) {
        // Numbers the chain from 1, leaf first.
        std::cout << "    " << index + 1 << ". " << signature.chain[index] << "\n";
    }
    return 0;
}
