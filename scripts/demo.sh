#!/usr/bin/env bash
# Brelinka without a tenant cloud, for trying it as a technician would: the
# cloud double as proxy on a loopback port, a local MQTT broker, a simulated
# Esser IQ8C panel, and Brelinka in a demo folder prepared for them
# (build-demo/ beside the build; DEMO_DIR changes it). No root, no hosts file.
# Test tooling: the program itself knows nothing of it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
demo="${DEMO_DIR:-$root/build-demo}"

rm -rf "$demo"
mkdir -p "$demo/certs"
cp "$build/brelinka" "$demo/"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# The cloud double: servicing API and login under the tenant's host name,
# reached as the program's proxy (HTTP CONNECT).
key="$(openssl rand -hex 16)"
"$build/tests/cloudpeer" --host apitenant.brelinka.test --port 0 --key "$key" >"$demo/cloudpeer.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    grep -q '^listening on' "$demo/cloudpeer.log" && break
    sleep 0.1
done
ca="$(sed -n 's/^CA //p' "$demo/cloudpeer.log" | head -n 1)"
port="$(sed -n 's/^listening on //p' "$demo/cloudpeer.log" | head -n 1)"
[ -n "$ca" ] && [ -n "$port" ] || { echo "the cloud double did not start, see $demo/cloudpeer.log" >&2; exit 1; }

# The broker on 127.0.0.1:8883 with TLS (a demo CA of its own) and a password.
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
listener 8883 127.0.0.1
cafile $demo/certs/broker-ca.pem
certfile $demo/certs/broker.pem
keyfile $demo/certs/broker.key
password_file $demo/certs/broker.passwd
allow_anonymous false
persistence false
log_dest file $demo/mosquitto.log
EOF
mosquitto="$(command -v mosquitto || echo /usr/sbin/mosquitto)"
"$mosquitto" -c "$demo/mosquitto.conf" &
pids+=($!)

# Brelinka.ini (CA file, signing key, broker) and the proxy row.
"$build/tests/demoprep" "$demo" "$port" certs/ca.pem "$key" demo "$broker_password"

"$demo/brelinka" >"$demo/brelinka.log" 2>&1 &
pids+=($!)

cat <<EOF

Brelinka runs from $demo against the local cloud double.
  1. First start: "Bezeichnung" any, "API Link" tenant.brelinka.test, "Anwenden".
  2. Login: any user name, password "geheim".
  3. "Prüfung starten" -> "BMA Prüfung"; any system and contract number,
     "Eingaben prüfen", "Weiter"; type the panel's port shown below into
     "Schnittstelle" and press Enter; choose ESSER / IQ8C/M and start the
     interface test.
  4. Here, type: feuer 1 2 Testmelder   then "Start" in the wizard.
  5. Every "feuer <group> <detector> <text>" is a detector row that turns
     green when the cloud double confirms it. "ende" stops the demo.

EOF
"$build/tests/panelsim"
