#!/usr/bin/env bash
# scripts/demo.sh as a new user starts it, from a copy of the scripts whose
# install and build steps are stubs (the build folder is the one under
# test): wrong arguments stop it before anything starts; the fire-alarm
# demo, "ema mbclassic", "ema mbsecure" and "ema telenot" start the cloud
# double (with the system's point list), the broker and the simulator,
# print the steps with the simulator's port or address, pass the typed
# lines to the simulator and show its answers, and "ende" stops every part.
# Exit 77: a tool the demo needs is missing.
#   demo_test.sh <source folder> <build folder>
set -euo pipefail
src="$1"
build="$2"

for tool in mosquitto mosquitto_passwd openssl curl; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "skipped: $tool not installed"; exit 77; }
done

work="$(mktemp -d)"
runner_pid=""
holder_pid=""
descendants() {
    local child
    for child in $(pgrep -P "$1"); do
        echo "$child"
        descendants "$child"
    done
}
cleanup() {
    [ -z "$holder_pid" ] || kill "$holder_pid" 2>/dev/null || true
    if [ -n "$runner_pid" ]; then
        for pid in $(descendants "$runner_pid") "$runner_pid"; do kill "$pid" 2>/dev/null || true; done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/scripts/demo"
cp "$src/scripts/demo.sh" "$work/scripts/"
cp "$src"/scripts/demo/*.json "$work/scripts/demo/"
for stub in install-deps.sh build.sh; do
    printf '#!/bin/sh\nexit 0\n' >"$work/scripts/$stub"
    chmod +x "$work/scripts/$stub"
done

failures=0
check() {
    local what="$1"
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}

free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 12000))  # below the kernel's ephemeral ports (32768 on)
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return 0; }
    done
    return 1
}

demo() {
    BUILD_DIR="$build" DEMO_DIR="$work/run" QT_QPA_PLATFORM=offscreen bash "$work/scripts/demo.sh" "$@"
}

# Wrong arguments: exit 1 with the reason, no folder made.
for args in "ema foo" "feuer" "ema mbclassic mehr" "ema"; do
    code=0
    # shellcheck disable=SC2086
    message="$(demo $args </dev/null 2>&1)" || code=$?
    check "'demo.sh $args' stops with 1" [ "$code" = 1 ]
    check "'demo.sh $args' says why" grep -q '^demo: ' <<<"$message"
    check "'demo.sh $args' starts nothing" [ ! -e "$work/run" ]
done

# Asked on a terminal: the systems are listed, a number not among them is refused.
if command -v script >/dev/null; then
    code=0
    message="$(printf '4\n' | BUILD_DIR="$build" DEMO_DIR="$work/run" \
        script -qec "bash $work/scripts/demo.sh ema" /dev/null 2>&1)" || code=$?
    check "the question lists MB Secure" grep -q '2) Honeywell MB Secure' <<<"$message"
    check "the question lists the Telenot complex 400" grep -q '3) Telenot complex 400' <<<"$message"
    check "a number not listed stops with 1" [ "$code" = 1 ]
    check "a number not listed is named" grep -q "no intrusion system numbered '4'" <<<"$message"
    check "a number not listed starts nothing" [ ! -e "$work/run" ]
fi

wait_for() {
    local pattern="$1" file="$2"
    for _ in $(seq 200); do
        grep -q "$pattern" "$file" 2>/dev/null && return 0
        kill -0 "$runner_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# One demo run: started, its steps printed, the cloud's point list (when
# one is named), a typed line reaches the simulator, "ende" stops all.
#   run_demo <label> <list entry or ""> <typed line> <demo arguments...>
run_demo() {
    local system="$1" list_entry="$2" line="$3"
    shift 3
    local out="$work/$system.out"
    rm -f "$work/in"
    mkfifo "$work/in"
    sleep 600 >"$work/in" &
    holder_pid=$!
    DEMO_BROKER_PORT="$(free_port)" demo "$@" <"$work/in" >"$out" 2>&1 &
    runner_pid=$!
    check "$system: the steps are printed" wait_for 'stops the demo' "$out"
    if ! grep -q 'stops the demo' "$out"; then
        sed 's/^/    /' "$out"
        return
    fi

    # The cloud double serves the system's point list, signed.
    local port ca token
    port="$(sed -n 's/^listening on //p' "$work/run/cloudpeer.log" | head -n 1)"
    ca="$(sed -n 's/^CA //p' "$work/run/cloudpeer.log" | head -n 1)"
    token="$(curl -s --cacert "$ca" --resolve "apitenant.brelinka.test:$port:127.0.0.1" \
        "https://apitenant.brelinka.test:$port/api.php?api=servicingMg&appInfos=getAllSig&token=x")"
    local claims
    claims="$(cut -d. -f2 <<<"$token" | tr '_-' '/+')"
    while [ $((${#claims} % 4)) -ne 0 ]; do claims="$claims="; done
    if [ -n "$list_entry" ]; then
        check "$system: the cloud's point list is the demo's" \
            grep -q "\"signal_desc\":\"$list_entry\"" <<<"$(base64 -d <<<"$claims" 2>/dev/null)"
    else
        check "$system: the cloud has no point list" grep -q '"error":1' <<<"$(base64 -d <<<"$claims" 2>/dev/null)"
    fi

    printf '%s\n' "$line" >"$work/in"
    check "$system: a typed line reaches the simulator" wait_for '^ok' "$work/run/panel.log"
    check "$system: the simulator's answer is shown" wait_for '^  ok' "$out"
    local brelinka_running=0
    pgrep -f "^$work/run/brelinka" >/dev/null && brelinka_running=1
    check "$system: Brelinka runs" [ "$brelinka_running" = 1 ]

    local parts
    parts="$(descendants "$runner_pid" | tr '\n' ' ')"
    printf 'ende\n' >"$work/in"
    local code=0
    wait "$runner_pid" || code=$?
    runner_pid=""
    kill "$holder_pid" 2>/dev/null || true
    holder_pid=""
    check "$system: ende stops the demo with 0" [ "$code" = 0 ]
    local left=""
    for _ in $(seq 50); do
        left=""
        for pid in $parts; do
            kill -0 "$pid" 2>/dev/null && left="$left $(ps -o comm= -p "$pid" || echo "$pid")"
        done
        [ -z "$left" ] && break
        sleep 0.1
    done
    check "$system: the demo started its parts" [ "$(wc -w <<<"$parts")" -ge 5 ]
    check "$system: no part of the demo is left:$left" [ -z "$left" ]
}

run_demo bma "" "feuer 1 2 Testmelder"
check "bma: the steps name the panel's port" \
    grep -q "port $(sed -n 's/^Schnittstelle: //p' "$work/run/panel.log" | head -n 1) into" "$work/bma.out"

run_demo mbclassic "Glasbruch Schaufenster" "ausloesen 1" ema mbclassic
port_file="$work/run/comport.ini"
check "mbclassic: the setup's port is the simulator's pty" \
    grep -q "^Name=$(sed -n 's/^Schnittstelle: //p' "$work/run/panel.log" | head -n 1)" "$port_file"
check "mbclassic: the steps name that port" \
    grep -q "port $(sed -n 's/^Schnittstelle: //p' "$work/run/panel.log" | head -n 1)" "$work/mbclassic.out"

# The Telenot list's numbers (thousands the address's high byte, the rest its
# low byte) lie in the master's blocks, status bytes 1 to 21, which the walk
# test reads whatever parts the system has; address 0000 stands for no point.
master_point() { [ $(($1 % 1000)) -le 255 ] && [ "$2" -ge 1 ] && [ "$2" -lt 168 ]; }
for nr in $(sed -n 's/.*"signal_nr": *"\([0-9]*\)".*/\1/p' "$src/scripts/demo/punkte-telenot.json"); do
    address=$(((nr / 1000) * 256 + nr % 1000))
    check "telenot: point $nr is a master point" master_point "$nr" "$address"
done

# "stumm" is answered without the program: no walk test acknowledges here.
run_demo telenot "Glasbruch Schaufenster" "stumm" ema telenot
check "telenot: the setup's port is the simulator's pty" \
    grep -q "^Name=$(sed -n 's/^Schnittstelle: //p' "$work/run/panel.log" | head -n 1)" "$work/run/comport.ini"
check "telenot: the steps name that port" \
    grep -q "port $(sed -n 's/^Schnittstelle: //p' "$work/run/panel.log" | head -n 1)" "$work/telenot.out"

if command -v snmpd >/dev/null || [ -x /usr/sbin/snmpd ]; then
    run_demo mbsecure "Büro Bewegungsmelder" "ausloesen 1" ema mbsecure
    address="$(sed -n 's/^Adresse: //p' "$work/run/panel.log" | head -n 1)"
    check "mbsecure: the steps name the simulator's address" grep -q "address $address," "$work/mbsecure.out"
else
    echo "skipped: mbsecure (snmpd not installed)"
fi

run_demo sra "" "stumm" sra
check "sra: the steps name the simulator's port" \
    grep -q "port $(sed -n 's/^Schnittstelle: //p' "$work/run/panel.log" | head -n 1) into" "$work/sra.out"

[ "$failures" = 0 ] || { echo "$failures check(s) failed"; exit 1; }
