#!/usr/bin/env bash
# Brelinka without a tenant cloud, for trying it as a technician would: the
# cloud double as proxy on a loopback port, a local MQTT broker, a simulated
# panel, and Brelinka in a demo folder prepared for them (build-demo/ beside
# the build; DEMO_DIR changes it, DEMO_BROKER_PORT fixes the broker's port).
# No root, no hosts file. Each part is checked once started; when one fails,
# everything stops with its reason and exit code 1. The lines typed go to
# the simulator, and its answers are shown.
#   demo.sh                             fire alarm: a simulated Esser IQ8C panel
#   demo.sh ema [mbclassic|mbsecure|telenot]
#                                       intrusion alarm: that system's simulator
#                                       and the cloud's point list for it (the
#                                       demo asks when none is given)
#   demo.sh sra                         nurse call: curavoxsim (several rooms),
#                                       and the mosquitto_sub/mosquitto_pub lines
#                                       that play the technician's app
# Test tooling: the program itself knows nothing of it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
demo="${DEMO_DIR:-$root/build-demo}"
marker=".brelinka-demo"

fail() {
    echo "demo: $*" >&2
    exit 1
}

# The intrusion systems the demo offers, one "name simulator title" a line;
# the cloud's point list of each is scripts/demo/punkte-<name>.json.
ema_systems=(
    "mbclassic mbclassicsim Honeywell MB Classic (records on a serial port)"
    "mbsecure mbsecuresim Honeywell MB Secure (SNMP; needs snmpd and perl)"
    "telenot telenotsim Telenot complex 400 (FT1.2 state telegrams on a serial port)"
)
ema_names="$(for entry in "${ema_systems[@]}"; do printf '%s|' "${entry%% *}"; done)"
ema_names="${ema_names%|}"

mode="${1:-bma}"
system=""
sim=panelsim
case "$mode" in
bma) [ $# -le 1 ] || fail "usage: demo.sh [ema [$ema_names] | sra]" ;;
sra)
    [ $# -le 1 ] || fail "usage: demo.sh sra"
    sim=curavoxsim
    ;;
ema)
    [ $# -le 2 ] || fail "usage: demo.sh ema [$ema_names]"
    system="${2:-}"
    if [ -z "$system" ]; then
        [ -t 0 ] || fail "which intrusion system? demo.sh ema <$ema_names>"
        echo "Which intrusion system?"
        for i in "${!ema_systems[@]}"; do
            title="${ema_systems[$i]#* }"
            echo "  $((i + 1))) ${title#* }"
        done
        read -r -p "Number: " choice
        if ! [[ "$choice" =~ ^[0-9]+$ ]] || [ "$choice" -lt 1 ] || [ "$choice" -gt "${#ema_systems[@]}" ]; then
            fail "no intrusion system numbered '$choice'"
        fi
        system="${ema_systems[$((choice - 1))]%% *}"
    fi
    sim=""
    for entry in "${ema_systems[@]}"; do
        rest="${entry#* }"
        [ "${entry%% *}" = "$system" ] && sim="${rest%% *}"
    done
    [ -n "$sim" ] || fail "unknown intrusion system '$system' (known: $ema_names)"
    punkte="$root/scripts/demo/punkte-$system.json"
    [ -f "$punkte" ] || fail "no point list for $system: $punkte is missing"
    ;;
*) fail "unknown demo '$mode': demo.sh for the fire alarm, demo.sh ema [$ema_names] for an intrusion system, demo.sh sra for the nurse call" ;;
esac

# Only a folder that an earlier run made (its marker inside) is emptied.
if [ -e "$demo" ] || [ -L "$demo" ]; then
    if [ -f "$demo/$marker" ] && [ ! -L "$demo/$marker" ]; then
        rm -rf "$demo"
    elif [ -d "$demo" ] && [ ! -L "$demo" ] && [ -z "$(ls -A "$demo")" ]; then
        rmdir "$demo"
    else
        fail "$demo exists and was not made by the demo (no $marker in it): choose another DEMO_DIR"
    fi
fi

"$root/scripts/install-deps.sh" --test
"$root/scripts/build.sh" -DBRELINKA_TESTS=ON -DBRELINKA_BENCHMARKS=ON

mkdir -p "$demo/certs"
touch "$demo/$marker"
cp "$build/brelinka" "$demo/"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# The part's log, last lines, for a failure message.
log_tail() { tail -n 5 "$1" 2>/dev/null | sed 's/^/    /'; }

# Waits up to 10 s until the command after the pid succeeds while the process runs.
await() {
    local pid="$1"
    shift
    for _ in $(seq 100); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 12000))  # below the kernel's ephemeral ports (32768 on)
        listening "$port" || { echo "$port"; return 0; }
    done
    return 1
}

# The cloud double: servicing API and login under the tenant's host name,
# reached as the program's proxy (HTTP CONNECT).
key="$(openssl rand -hex 16)"
cloud_args=(--host apitenant.brelinka.test --port 0 --key "$key")
[ "$mode" = ema ] && cloud_args+=(--punkte "$punkte")
"$build/tests/cloudpeer" "${cloud_args[@]}" >"$demo/cloudpeer.log" 2>&1 &
pids+=($!)
await "$!" grep -q '^listening on' "$demo/cloudpeer.log" ||
    fail "the cloud double did not start:
$(log_tail "$demo/cloudpeer.log")"
ca="$(sed -n 's/^CA //p' "$demo/cloudpeer.log" | head -n 1)"
port="$(sed -n 's/^listening on //p' "$demo/cloudpeer.log" | head -n 1)"

# The broker on 127.0.0.1 with TLS (a demo CA of its own) and a password: on
# 8883, the port of the program's app links, when that is free, else on a free
# port (the program's app link does not reach it there). The nurse-call link
# needs 8883.
if [ -n "${DEMO_BROKER_PORT:-}" ]; then
    broker_port="$DEMO_BROKER_PORT"
elif [ "$mode" = sra ] || ! listening 8883; then
    broker_port=8883
else
    broker_port="$(free_port)" || fail "the broker found no free port"
fi
openssl_quiet() { openssl "$@" 2>/dev/null; }
openssl_quiet req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj "/CN=Brelinka Demo Broker CA" -keyout "$demo/certs/broker-ca.key" -out "$demo/certs/broker-ca.pem"
openssl_quiet req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$demo/certs/broker.key" -out "$demo/certs/broker.csr"
printf 'subjectAltName = DNS:localhost, IP:127.0.0.1\n' >"$demo/certs/broker.ext"
openssl_quiet x509 -req -in "$demo/certs/broker.csr" -CA "$demo/certs/broker-ca.pem" \
    -CAkey "$demo/certs/broker-ca.key" -CAcreateserial -days 30 -extfile "$demo/certs/broker.ext" \
    -out "$demo/certs/broker.pem"
cat "$ca" "$demo/certs/broker-ca.pem" >"$demo/certs/ca.pem"
broker_password="$(openssl rand -hex 12)"
mosquitto_passwd="$(command -v mosquitto_passwd || echo /usr/bin/mosquitto_passwd)"
"$mosquitto_passwd" -c -b "$demo/certs/broker.passwd" demo "$broker_password"
cat >"$demo/mosquitto.conf" <<EOF
user $(id -un)
listener $broker_port 127.0.0.1
cafile $demo/certs/broker-ca.pem
certfile $demo/certs/broker.pem
keyfile $demo/certs/broker.key
password_file $demo/certs/broker.passwd
allow_anonymous false
persistence false
log_dest file $demo/mosquitto.log
log_dest stderr
EOF
if listening "$broker_port"; then
    fail "the broker cannot listen: port $broker_port on 127.0.0.1 is taken"
fi
mosquitto="$(command -v mosquitto || echo /usr/sbin/mosquitto)"
"$mosquitto" -c "$demo/mosquitto.conf" >"$demo/mosquitto.out" 2>&1 &
pids+=($!)
await "$!" listening "$broker_port" ||
    fail "the broker did not start on port $broker_port:
$(log_tail "$demo/mosquitto.out")"

# The simulated panel; the lines typed here go to it.
mkfifo "$demo/panel.in"
if [ "$mode" = sra ]; then
    cat >"$demo/curavox-anlage.txt" <<EOF
station 1 Station Nord
station 2 Station Sued
zimmer 1 050-101 0 Zimmer 101
modul 040-1011 0 Terminal 101
modul 003-1012 1
zimmer 1 053-102 0 Zimmer 102
modul 004-1021 0 Ruftaster Bett
modul 019-1022 0 Zimmerleuchte
zimmer 2 050-201 0 Zimmer 201
modul 016-2011 1 Bad Arzt
zimmer 2 050-202 0 Zimmer 202
modul 004-2021 0 Ruftaster Bett
EOF
    "$build/tests/curavoxsim" "$demo/curavox-anlage.txt" <"$demo/panel.in" >"$demo/panel.log" 2>&1 &
else
    "$build/tests/$sim" <"$demo/panel.in" >"$demo/panel.log" 2>&1 &
fi
pids+=($!)
panel_pid=$!
exec 4>"$demo/panel.in"
# Each prints what to enter in the program: a port, or an address and community.
await "$panel_pid" grep -q '^Schnittstelle:\|^Community:' "$demo/panel.log" ||
    fail "the panel simulator $sim did not start:
$(log_tail "$demo/panel.log")"
panel_port="$(sed -n 's/^Schnittstelle: //p' "$demo/panel.log" | head -n 1)"
panel_address="$(sed -n 's/^Adresse: //p' "$demo/panel.log" | head -n 1)"
panel_community="$(sed -n 's/^Community: //p' "$demo/panel.log" | head -n 1)"
if [ "$system" = mbclassic ] || [ "$system" = telenot ]; then
    # The MB-Classic and Telenot setups offer a pty only as the port of the
    # last run (their lists show the serial devices): comport.ini names the
    # simulator's, at the rate the program stores (a pty takes any).
    printf '[Serial]\r\nName=%s\r\nPortNr=0\r\nBaudrate=9600\r\nDatenbits=8\r\nParity=n\r\nStopbit=1\r\n' \
        "$panel_port" >"$demo/comport.ini"
fi

# Brelinka.ini (CA file, signing key, broker) and the proxy row.
"$build/tests/demoprep" "$demo" "$port" certs/ca.pem "$key" demo "$broker_password" >"$demo/demoprep.log" 2>&1 ||
    fail "the demo folder could not be prepared:
$(log_tail "$demo/demoprep.log")"

"$demo/brelinka" >"$demo/brelinka.log" 2>&1 &
pids+=($!)
brelinka_pid=$!
# It waits in its first dialog; a program that ends within these seconds did not start.
sleep 3
if ! kill -0 "$brelinka_pid" 2>/dev/null; then
    code=0
    wait "$brelinka_pid" || code=$?
    reason="$(log_tail "$demo/brelinka.log")"
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        reason="no display (DISPLAY is not set): run it in a desktop session or under xvfb-run
$reason"
    fi
    fail "Brelinka ended at once (exit code $code):
$reason"
fi

if [ "$mode" = sra ]; then
    topic="tenant.brelinka.testmeier"
    app="-h 127.0.0.1 -p $broker_port --cafile $demo/certs/broker-ca.pem -u demo -P $broker_password"
    cat <<EOF

Brelinka runs from $demo against the local cloud double, the nurse-call
panel simulator on $panel_port and the broker on 127.0.0.1:$broker_port.
  1. First start: "Bezeichnung" any, "API Link" tenant.brelinka.test, "Anwenden".
  2. Login: user "meier", password "geheim", then click "Login".
  3. "Prüfung starten" -> "SRA Prüfung". "Schnittstellen Parameter": type
     the port $panel_port into the port field, "Speichern", close the dialog;
     then "Anforderung Systemkonfiguration" reads the four rooms ("OK" to
     "Die Systemdaten wurden ausgelesen."); "Wartung starten" opens the
     room-by-room maintenance.
  4. The app, in a second terminal, sees everything the program sends:
       mosquitto_sub $app -t '$topic/app' -v
     and sends its commands:
       mosquitto_pub $app -t '$topic' -m '{"cmd":{"setzimmer":{"zimmerid":"050-201","aktiviert":true}}}'
       mosquitto_pub $app -t '$topic' -m '{"cmd":{"setsichtpruefung":{"modulid":"050-201","status":"i.O.","notiz":"ok"}}}'
       mosquitto_pub $app -t '$topic' -m '{"cmd":{"getzimmer":true}}'
  5. Here, type the panel's calls: ruf <zimmer> <modul> <taste>, e.g.
       ruf 050-201 016-2011 7      ruf 050-201 016-2011 12
     (taste 7 Ruf, 14 Anwesenheit, 12 Arzt, 20 Vital, 15 Anwesenheit 2).
     A double-click on a room in the maintenance window puts it into test
     mode, or takes it out. "ende" stops the demo.

EOF
else
cat <<EOT

Brelinka runs from $demo against the local cloud double (logs there).
  1. First start: "Bezeichnung" any, "API Link" tenant.brelinka.test, "Anwenden".
  2. Login: any user name, password "geheim", then click "Login" (Enter
     only moves to the next field).
EOT
case "$system" in
"")
    cat <<EOT
  3. "Prüfung starten" -> "BMA Prüfung"; any system and contract number,
     "Eingaben prüfen", "Weiter"; type the panel's port $panel_port into
     "Schnittstelle" and press Enter; choose ESSER / IQ8C/M and press
     "Verbindungstest Schnittstelle starten". The wizard asks first: answer
     "Ja" (and "OK" to a note) to start the interface test.
  4. Here, type: feuer 1 2 Testmelder   then "Start" in the wizard.
  5. Every "feuer <group> <detector> <text>" is a detector row that turns
     green when the cloud double confirms it. "ende" stops the demo.
EOT
    ;;
mbclassic)
    typ="\"Hersteller\" Honeywell, \"Anlagentyp\" MB Classic" einheit=point adresse=1
    erste="  4. The setup shows the panel's port $panel_port and
     the cloud's points: \"Download Meldepunkte\", then \"Wartung starten\"."
    mehr=" The list has points 1 to 5 of area 1; \"stumm\" silences
     the panel's keep-alive (the walk test warns after 50 s)."
    ;;
mbsecure)
    typ="\"Hersteller\" Honeywell, \"Anlagentyp\" MB Secure" einheit=group adresse=1
    erste="  4. The read window: address $panel_address, community $panel_community,
     \"Auslesen\"; then \"Wartung starten\", \"Ja\" to the upload, \"OK\", \"OK\"."
    mehr=" The panel's groups are listed in $demo/panel.log;
     \"sabotage 4\" tampers group 4, \"stumm\" silences the panel."
    ;;
telenot)
    typ="\"Hersteller\" Telenot, \"Anlagentyp\" Complex 400" einheit=point adresse=0001
    erste="  4. The point list shows the cloud's points, \"Download beendet\" and the
     panel's port $panel_port
     in green: \"Weiter\" starts the walk test."
    mehr="
     The panel names a point by its address, the number in four hex digits:
     40 is 0028, 128 is 0080, 129 is 0081 (points 1, 2 and 40 of area 1,
     128 and 129 of area 2). A marked point counts when it goes from \"Ruhe\"
     to \"Ausgelöst\". The panel sends its state every 3 s; \"stumm\"
     silences it (after 30 s the walk test shows \"Keine Verbindung zur EMA
     Anlage\"), \"stumm\" again lets it send."
    ;;
esac
if [ "$mode" = ema ]; then
    cat <<EOT
  3. "Prüfung starten" -> "EMA Prüfung"; any "Anlagen Nr." and "Vertrags
     Nr.", $typ,
     "Eingaben prüfen", "OK" to the message.
$erste
  5. In the walk test double-click the row of $einheit 1 to mark it, then type
     here:  ausloesen $adresse   and then   ruhe $adresse
     The row counts one test, the cloud double confirms it ("Antworten von
     der Cloud 1").$mehr
  6. "Wartung beenden" ends the walk test; "ende" here stops the demo.
EOT
fi
if [ "$broker_port" = 8883 ]; then
    echo "The MQTT broker of the app link listens on 127.0.0.1:$broker_port (TLS, user \"demo\")."
else
    echo "The MQTT broker listens on 127.0.0.1:$broker_port (TLS, user \"demo\"); the program's app link uses 8883."
fi
echo

fi
# The simulator answers every line in its log ("ok ..." or "Fehler: ...");
# the answers are shown here, so that a mistyped command does not pass unseen.
shown="$(wc -l <"$demo/panel.log")"
show_answers() {
    local lines
    for _ in $(seq 40); do
        lines="$(wc -l <"$demo/panel.log")"
        [ "$lines" -gt "$shown" ] && break
        sleep 0.1
    done
    [ "$lines" -gt "$shown" ] && sed -n "$((shown + 1)),${lines}p" "$demo/panel.log" | sed 's/^/  /'
    shown="$lines"
}
while IFS= read -r line; do
    if ! kill -0 "$brelinka_pid" 2>/dev/null; then
        echo "demo: Brelinka has ended; the demo stops."
        break
    fi
    kill -0 "$panel_pid" 2>/dev/null || fail "the panel simulator has ended:
$(log_tail "$demo/panel.log")"
    printf '%s\n' "$line" >&4
    [ "$line" = ende ] && break
    show_answers
done
