#!/usr/bin/env bash
# The connector's main job, shown end to end on one machine:
#   installs the build dependencies (Debian 12, as root; skipped when present),
#   builds the program, starts the bundled loopback receiver in place of the
#   web API, runs the daemon in the foreground with its log on the terminal,
#   drops a sample incident record and a sample PDF into the watched
#   directories, waits until both have arrived and shows what the receiver
#   got. Everything it starts is stopped and its temporary directory removed
#   when it ends, also on failure or Ctrl-C.
#
# The daemon is the test variant of the program (vemra-connect-testing): its
# configuration lives under a private temporary root, never in the real /etc.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

# ---- Dependencies -----------------------------------------------------------
packages=(build-essential cmake ninja-build pkg-config libcurl4-openssl-dev libssl-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run this script as root (sudo $0) to install them." >&2
    exit 1
  fi
  say "Installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=300 "${missing[@]}"
fi

# ---- Build ------------------------------------------------------------------
say "Building"
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMRA_BUILD_TESTS=OFF >/dev/null
cmake --build build-demo --target vemra-connect-testing
bin="$repo/build-demo/vemra-connect-testing"

# ---- A private place for everything ----------------------------------------
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vemra-demo-XXXXXX")
receiver_pid=""
daemon_pid=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  for pid in $daemon_pid $receiver_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

root="$tmp/root"
data="$tmp/data"
mkdir -p "$root/etc" "$data/json" "$data/pdf"

# Waits up to $2 seconds for the command $1 to succeed.
wait_until() {
  local i
  for i in $(seq $(($2 * 10))); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  echo "Timed out waiting for: $1" >&2
  return 1
}

# ---- The stand-in web API ---------------------------------------------------
say "Starting the loopback receiver"
python3 tests/e2e/receiver.py --port 0 --port-file "$tmp/port" --log "$tmp/requests.log" \
  >"$tmp/receiver.out" 2>&1 &
receiver_pid=$!
wait_until '[ -s "$tmp/port" ]' 20
port=$(cat "$tmp/port")
echo "Receiver listening on http://127.0.0.1:$port"

# ---- Configuration ----------------------------------------------------------
cat >"$root/etc/quovex-vemra-connect.json" <<EOF
{
  "api_key": "demo-api-key",
  "api_url": "http://127.0.0.1:$port",
  "pdf_dir": "$data/pdf",
  "json_dir": "$data/json",
  "quarantine_dir": "$data/quarantine"
}
EOF
chmod 600 "$root/etc/quovex-vemra-connect.json"
export VEMRA_TEST_ROOT="$root"
say "Configuration"
"$bin" validate

# ---- The daemon -------------------------------------------------------------
say "Running the daemon (log below)"
"$bin" daemon > >(tee "$tmp/daemon.log") 2>&1 &
daemon_pid=$!
wait_until 'grep -q "File watcher started" "$tmp/daemon.log"' 30

say "Dropping demo/incident.json and demo/E-2024-0815_report.pdf"
cp demo/incident.json "$data/json/E-2024-0815.json"
cp demo/E-2024-0815_report.pdf "$data/pdf/E-2024-0815_report.pdf"
# Each file is taken two seconds after its last change.
wait_until '[ "$(grep -c "status=uploaded" "$tmp/daemon.log")" -ge 2 ]' 60

say "Stopping the daemon"
kill -TERM "$daemon_pid"
wait "$daemon_pid" || true
daemon_pid=""

# ---- What arrived -----------------------------------------------------------
say "What the receiver got"
python3 - "$tmp/requests.log" <<'EOF'
import base64, json, sys

for line in open(sys.argv[1]):
    when, method, path, head, body = line.split()
    headers = base64.b64decode(head).decode("latin-1").split("\r\n")
    hdr = {}
    for h in headers:
        if ": " in h:
            k, v = h.split(": ", 1)
            hdr[k.lower()] = v
    body = b"" if body == "-" else base64.b64decode(body)
    print("%s %s" % (method, path))
    print("  Authorization: %s" % hdr.get("authorization", ""))
    print("  Content-Type:  %s" % hdr.get("content-type", ""))
    ctype = hdr.get("content-type", "")
    if ctype == "application/json":
        print("  Body (translated incident):")
        text = json.dumps(json.loads(body), indent=2, ensure_ascii=False)
        print("\n".join("    " + l for l in text.splitlines()))
    elif ctype.startswith("multipart/form-data; boundary="):
        boundary = ctype.split("boundary=", 1)[1].encode()
        print("  Multipart fields:")
        for part in body.split(b"--" + boundary)[1:]:
            if part.startswith(b"--"):
                break
            head, _, content = part[2:].partition(b"\r\n\r\n")
            content = content[:-2]  # the CR LF before the next delimiter
            disp = head.decode("utf-8", "replace").split("\r\n")[0]
            if 'filename="' in disp:
                name = disp.split('filename="', 1)[1].rsplit('"', 1)[0]
                print("    file:       %s (%d bytes, starts with %r)" % (name, len(content), content[:8]))
            else:
                print("    incidentId: %s" % content.decode("utf-8", "replace"))
    print()
EOF
say "Done"
