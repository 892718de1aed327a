#pragma once

namespace kelvane::installer_protocol {

// How the updater and kelvane-update-installer talk: the updater starts it with one command and the
// options below; the installer writes one line per step to standard output and ends with exactly one
// result line, exiting 0 on success and 1 after an error line.
//
//   kelvane-update-installer verify --archive <file> --signature <base64> --public-key <base64>
//   kelvane-update-installer install --archive <file> --signature <base64> --public-key <base64>
//       --version <offered version> --running-version <version> --root <installation root>
//       --program <name in bin/>
inline constexpr char programName[] = "kelvane-update-installer";

inline constexpr char verifyCommand[] = "verify";
inline constexpr char installCommand[] = "install";

inline constexpr char archiveOption[] = "archive";
inline constexpr char signatureOption[] = "signature";
inline constexpr char publicKeyOption[] = "public-key";
inline constexpr char versionOption[] = "version";
inline constexpr char runningVersionOption[] = "running-version";
inline constexpr char rootOption[] = "root";
inline constexpr char programOption[] = "program";

inline constexpr char progressPrefix[] = "progress: ";
// The user-facing sentence of what went wrong.
inline constexpr char errorPrefix[] = "error: ";
// verify's result.
inline constexpr char verifiedLine[] = "verified";
// install's result: the new version's folder, not yet current.
inline constexpr char installedPrefix[] = "installed: ";

} // namespace kelvane::installer_protocol
