#!/usr/bin/env bash
# Installs everything Kestrova needs to build and test on Debian 12, and any packages named as
# arguments. Safe to re-run: only missing packages are installed. Works as root or as a user with sudo.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    libasound2-dev libcurl4-gnutls-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libgl-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth libxtst6
    clang-14 libclang-rt-14-dev lilv-utils
    # The JACK rig test: a JACK server, jalv and the JACK library for the test's own clients.
    jackd2 jalv libjack-jackd2-dev
    # More packages for one command, e.g. packaging (scripts/package-deps.sh).
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

# npm fetches the editor font at configure time. A machine may already have Node.js from
# elsewhere, whose npm conflicts with Debian's package; any working npm will do.
if ! command -v npm > /dev/null; then
    missing+=(nodejs npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo > /dev/null; then
    as_root=(sudo)
else
    echo "deps: need root or sudo to install: ${missing[*]}" >&2
    exit 1
fi

echo "deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq

# jackd2 asks whether to run the server with realtime priority; the tests need none. sudo drops
# the caller's environment, so the front end is set behind it.
if [[ " ${missing[*]} " == *" jackd2 "* ]]; then
    echo "jackd2 jackd/tweak_rt_limits boolean false" | "${as_root[@]}" debconf-set-selections
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
