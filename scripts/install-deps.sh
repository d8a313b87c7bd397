#!/usr/bin/env bash
# Installs the Debian packages that building and running Brelinka need.
#   install-deps.sh          building and running only
#   install-deps.sh --test   also the test peers and the tools only tests use
# The peers are servers that the tests (and scripts/demo.sh) start on
# loopback ports of their own. Their packages would run them as system
# services: those are kept from starting while installing and then stopped
# and disabled, also when the package was installed before.
# Does nothing when all is in place.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-serialport-dev qt6-websockets-dev libgl-dev
    qt6-translations-l10n  # Qt's own German texts (standard dialogs)
    libssl-dev nlohmann-json3-dev openssl
    libmosquitto-dev  # MQTT app link
    libcurl4-openssl-dev libarchive-dev  # file transfer, self-update
    libsnmp-dev  # intrusion panels over SNMP
)

# Test peers, one "package service pid-file" a line (the pid file of the
# system service, not of the peers the tests start): a new peer is one more line.
peers=(
    "mosquitto mosquitto /run/mosquitto/mosquitto.pid"  # MQTT broker
    "vsftpd vsftpd /run/vsftpd/vsftpd.pid"  # FTP server
    "snmpd snmpd /run/snmpd.pid"  # SNMP agent
)

test_packages=(
    mosquitto-clients
    perl libpam-modules  # the test FTP server's virtual user (DB_File, pam_userdb)
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth iputils-ping
    clang libclang-rt-14-dev  # fuzz targets: libFuzzer and the sanitizer runtimes of clang 14
)

with_tests=0
case "${1:-}" in
    "") ;;
    --test) with_tests=1 ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

services=()
declare -A pidfile=()
if [ "$with_tests" = 1 ]; then
    for line in "${peers[@]}"; do
        read -r package service pid <<<"$line"
        packages+=("$package")
        services+=("$service")
        pidfile[$service]="$pid"
    done
    packages+=("${test_packages[@]}")
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

systemd_runs() { [ -d /run/systemd/system ]; }

# True when the service is enabled at boot or running now.
service_on() {
    if systemd_runs; then
        systemctl is-enabled --quiet "$1" 2>/dev/null || systemctl is-active --quiet "$1" 2>/dev/null
    else
        # Its init script's start link, the process its pid file names (not
        # any process of that program: a test's own peer may be running), or
        # its unit for a later boot with systemd.
        local pid="${pidfile[$1]}"
        compgen -G "/etc/rc[2-5].d/S??$1" >/dev/null ||
            { [ -s "$pid" ] && kill -0 "$(cat "$pid")" 2>/dev/null; } ||
            { command -v systemctl >/dev/null && systemctl is-enabled --quiet "$1" 2>/dev/null; }
    fi
}

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
running=()
for s in "${services[@]}"; do
    [ -e "/etc/init.d/$s" ] || [ -e "/lib/systemd/system/$s.service" ] || continue
    service_on "$s" && running+=("$s")
done
[ ${#missing[@]} -eq 0 ] && [ ${#running[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    # No service starts while installing (invoke-rc.d and deb-systemd-invoke
    # ask policy-rc.d); one already in place is left as it is.
    policy=/usr/sbin/policy-rc.d
    own_policy=0
    if [ ${#services[@]} -gt 0 ] && [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod 755 "$policy"
        own_policy=1
        trap '$sudo rm -f "$policy"' EXIT
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    if [ "$own_policy" = 1 ]; then
        $sudo rm -f "$policy"
        trap - EXIT
    fi
fi

# The peers run only when a test starts them.
for s in "${services[@]}"; do
    [ -e "/etc/init.d/$s" ] || [ -e "/lib/systemd/system/$s.service" ] || continue
    service_on "$s" || continue
    echo "Stopping and disabling the system service $s (the tests start their own)"
    if systemd_runs; then
        $sudo systemctl disable --now --quiet "$s"
    else
        $sudo service "$s" stop >/dev/null 2>&1 || true
        $sudo update-rc.d "$s" disable >/dev/null 2>&1 || true
        if command -v systemctl >/dev/null; then $sudo systemctl disable --quiet "$s" 2>/dev/null || true; fi
    fi
    if service_on "$s"; then echo "the system service $s could not be disabled" >&2; exit 1; fi
done
