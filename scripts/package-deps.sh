#!/usr/bin/env bash
# Installs what packaging needs on top of scripts/deps.sh: dpkg's tools to build the .deb,
# lintian to check it, and debootstrap for the install check in a clean Debian. Safe to re-run:
# only missing packages are installed. Works as root or as a user with sudo.
set -euo pipefail

exec bash "$(dirname "$0")/deps.sh" dpkg-dev fakeroot lintian debootstrap binutils
