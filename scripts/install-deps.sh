#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -y >/dev/null || true
# The build's tools and libraries. OpenBLAS comes through its meta package,
# which takes whichever build apt or an earlier install chose (the pthreads
# one by Debian's alternatives when both are there): either works, since the
# library sets the loaded BLAS to run each call on the calling thread.
BUILD_PACKAGES=(cmake ninja-build g++ ccache pkg-config python3 python3-dev
  python3-venv python3-setuptools python3-wheel
  libgtest-dev libgmock-dev libbenchmark-dev libgmp-dev
  libicu-dev libexpat1-dev zlib1g-dev libbz2-dev libopenblas-dev locales)
# MPI for the distributed area's tests only: the library never links it and
# finds either flavour at run time (Open MPI's pointer handles, MPICH's
# integer handles); the tests start ranks on this machine's loopback.
MPI_PACKAGES=(openmpi-bin libopenmpi-dev mpich libmpich-dev)
echo "install-deps: installing ${BUILD_PACKAGES[*]} ${MPI_PACKAGES[*]}"
$SUDO apt-get install -y --no-install-recommends "${BUILD_PACKAGES[@]}" >/dev/null
$SUDO apt-get install -y --no-install-recommends "${MPI_PACKAGES[@]}" >/dev/null
blas=$(readlink -f /usr/lib/"$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"/libopenblas.so.0 2>/dev/null || true)
echo "install-deps: the OpenBLAS build loaded by default is ${blas:-unknown}"

# A decimal-comma locale, so the readers' tests can show that numbers in
# model files do not follow the host's locale. Listed in /etc/locale.gen
# (uncommented, or added) so that a later locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
