#!/bin/bash
# Installs the Debian 12 packages that building, testing and fuzzing Vellomar need. Does nothing
# when they are all there already, so the other scripts call it every time.
set -euo pipefail

packages=(
    # Compilers and build tools; clang and its runtime are for the sanitizer and fuzzing builds.
    g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
    # The build applies its corrections of JUCE with patch.
    patch
    # JUCE and the libraries its modules use on Linux.
    juce-modules-source libasound2-dev libfreetype-dev libx11-dev libxext-dev libxrender-dev
    libxrandr-dev libxinerama-dev libxcomposite-dev libxcursor-dev libpng-dev libjpeg-dev zlib1g-dev
    libflac-dev libvorbis-dev libogg-dev fonts-dejavu-core
    # The XML parser that reads state blocks from projects.
    libexpat1-dev
    # Test and benchmark libraries.
    libgtest-dev libbenchmark-dev
    # Stand-ins for a display and a sound card, the LV2 tools the shell checks run, and nm, with
    # which they read what the plug-in binaries export (g++ brings binutils too).
    xvfb xauth jackd2 lilv-utils jalv sox binutils
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f '${Status}' "$package" 2> /dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

as_root=()
if [[ $EUID -ne 0 ]]; then
    as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update
# jackd2 asks about real-time priority through debconf unless nobody is there to answer.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
