#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -y >/dev/null || true
$SUDO apt-get install -y --no-install-recommends \
  cmake ninja-build g++ ccache pkg-config python3 python3-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libicu-dev libexpat1-dev zlib1g-dev libbz2-dev >/dev/null
