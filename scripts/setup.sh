#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent and
# quick when all are present: it asks dpkg first and calls apt-get only for
# what is missing. Extra package names given as arguments are installed the
# same way (the browser tests' set-up passes its own).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  zlib1g-dev liblzma-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-wqy-microhei
  libcurl4-openssl-dev uuid-dev
  python3 openssl libsodium-dev
  libegl-dev libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libglu1-mesa-dev
  ffmpeg
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libmicrohttpd-dev gstreamer1.0-plugins-good
  xvfb xauth desktop-file-utils
  googletest libgtest-dev libgmock-dev libbenchmark-dev
)

PACKAGES+=("$@")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
