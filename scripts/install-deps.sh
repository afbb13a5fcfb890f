#!/usr/bin/env bash
# Installs every Debian package that the build, the application and the tests need.
# Idempotent and quiet: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache mold pkg-config clang
  libsqlite3-dev sqlite3 libssl-dev openssl libsodium-dev libargon2-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libcurl4-openssl-dev libcpp-httplib-dev libzip-dev libpugixml-dev libglib2.0-dev libsecret-1-dev
  libbrotli-dev brotli zlib1g-dev libpng-dev libicu-dev
  libqpdf-dev qpdf libserialport-dev
  libpoppler-cpp-dev poppler-utils libtesseract-dev libleptonica-dev tesseract-ocr-fra tesseract-ocr-eng
  libhowardhinnant-date-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  util-linux python3 minisign unzip libxml2-utils
  libwebkit2gtk-4.1-dev libgtk-3-dev
  xvfb xauth x11-apps x11-utils imagemagick chromium chromium-driver fonts-dejavu-core
  python3-openpyxl python3-pil python3-icalendar fonts-crosextra-carlito fonts-liberation2 fonts-liberation fonts-noto-core socat poppler-utils libreoffice-calc-nogui
  dbus-daemon dbus-bin dbus-x11 gnome-keyring python3-argon2 python3-cryptography
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The web UI's npm packages (Node.js 20 with npm comes with the machine) are installed from the committed lock
# by the build's UI step (cmake/parts/assets.cmake), again only when the lock changed, so that they download
# while the native code compiles.
