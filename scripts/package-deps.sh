#!/usr/bin/env bash
# Installs what packaging needs on top of scripts/deps.sh: dpkg's tools to build the .deb,
# lintian to check it, and debootstrap for the install check in a clean Debian. Safe to re-run:
# only missing packages are installed. Works as root or as a user with sudo.
set -euo pipefail

packages=(dpkg-dev fakeroot lintian debootstrap binutils)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo > /dev/null; then
    as_root=(sudo)
else
    echo "package-deps: need root or sudo to install: ${missing[*]}" >&2
    exit 1
fi

echo "package-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
