#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Idempotent: installs only what is missing. Run as root (or through sudo).
set -euo pipefail

PACKAGES=(
  # toolchain (lld links the test build)
  g++ cmake ninja-build pkg-config make lld
  # tests, and the layout checks they run
  libgtest-dev libgmock-dev python3
  # engine libraries
  zlib1g-dev libbz2-dev libicu-dev libcrypto++-dev
  # benchmarks and fuzzing
  libsqlite3-dev libbenchmark-dev clang libclang-rt-14-dev
  # user interface: Qt 6, file kinds, spelling, calendar files, fonts with stable metrics
  qt6-base-dev qt6-base-private-dev libgl-dev libvulkan-dev shared-mime-info libhunspell-dev hunspell-en-au hunspell-en-gb
  libical-dev fonts-liberation2
  # Word files (".doc", ".docx") converted to RTF for the import of foreign documents
  libreoffice-writer-nogui
  # screenshots for review and PDF page counts in tests
  xvfb xauth poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
