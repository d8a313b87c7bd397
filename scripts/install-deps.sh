#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Does nothing when all are present.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-serialport-dev qt6-websockets-dev libgl-dev
    libssl-dev nlohmann-json3-dev openssl
    mosquitto mosquitto-clients libmosquitto-dev  # MQTT app link and its test broker
    libcurl4-openssl-dev libarchive-dev vsftpd  # file transfer, self-update, and the test FTP server
    perl libpam-modules  # the test FTP server's virtual user (DB_File, pam_userdb)
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth iputils-ping
    clang libclang-rt-14-dev  # fuzz targets: libFuzzer and the sanitizer runtimes of clang 14
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
