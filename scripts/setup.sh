#!/usr/bin/env bash
# Installs every Debian package Kelvane needs to build, run and test. Safe to run again: when everything
# is already present it asks no registry and returns at once.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format
    qt6-base-dev qt6-svg-dev libgl-dev libfontconfig-dev qcoro-qt6-dev
    nlohmann-json3-dev libplist-dev libplist++-dev libexpat1-dev libsimdjson-dev libsodium-dev libssl-dev zlib1g-dev libarchive-dev openssl
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    adwaita-icon-theme nodejs xdg-utils util-linux procps
    systemd desktop-file-utils libglib2.0-bin
    qt6-l10n-tools python3 lsof
    xvfb x11-utils time libxcb-damage0-dev
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
