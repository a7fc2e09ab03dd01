#!/usr/bin/env bash
# Benchmarks of the local services (not part of the tests): user-action throughput and p99
# latency at 64 connections with wrk, and the time for one realtime broadcast to reach 1,000
# subscribers. Builds the service and the fan-out client optimised in build/bench (or
# BUILD=<folder>); the release build itself carries no benchmark helpers.
#   services/bench/run.sh [seconds=20]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$repo/build/bench}
seconds=${1:-20}
cd "$repo"
set -a; . .local/profile.env; set +a
command -v wrk >/dev/null || { echo "bench: wrk is missing (apt-get install wrk)"; exit 1; }
[ -f "$build/build.ninja" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMERIS_TESTS=ON >/dev/null
cmake --build "$build" --target talmeris-services talmeris_ws_fanout >/dev/null

# A thousand realtime sockets need more descriptors than the usual 1024: raised before the
# services start, since they inherit the limit.
ulimit -n 8192 || true
data=$(mktemp -d)
cleanup() { [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$data"; }
trap cleanup EXIT
HCY_DATA_DIR=$data HCY_SIGNIN_PORT=0 HCY_DB_PORT=0 HCY_WEB_PORT=0 HCY_READY_FILE=$data/ready.json \
  HCY_SESSION_TOKEN_TTL=3600 "$build/services/talmeris-services" 2>"$data/services.log" &
pid=$!
for _ in $(seq 200); do [ -f "$data/ready.json" ] && break; sleep 0.1; done
signin=$(python3 -c "import json;print(json.load(open('$data/ready.json'))['signin_port'])")
db=$(python3 -c "import json;print(json.load(open('$data/ready.json'))['db_port'])")
curl_signin() {
  curl -sS --cacert "$HCY_TLS_CERT" -H "Origin: $HCY_PUBLIC_WEB_ORIGIN" -H 'Content-Type: application/json' \
    -H "Authorization: ${client:-}" -D "$data/headers" "$@"
  client_new=$(grep -i '^authorization:' "$data/headers" | tr -d '\r' | cut -d' ' -f2 || true)
  [ -n "$client_new" ] && client=$client_new
  return 0
}
client=""
su=$(curl_signin -X POST "https://localhost:$signin/v1/client/sign_ups" \
  -d '{"email_address":"bench@example.com","password":"banco-de-pruebas-9"}')
client=$(grep -i '^authorization:' "$data/headers" | tr -d '\r' | cut -d' ' -f2)
id=$(echo "$su" | python3 -c 'import json,sys;print(json.load(sys.stdin)["response"]["id"])')
curl_signin -X POST "https://localhost:$signin/v1/client/sign_ups/$id/prepare_verification" -d '{}' >/dev/null
code=$(grep -h '^Code: ' "$data"/outbox/*.txt | head -1 | cut -d' ' -f2)
done_json=$(curl_signin -X POST "https://localhost:$signin/v1/client/sign_ups/$id/attempt_verification" -d "{\"code\":\"$code\"}")
session=$(echo "$done_json" | python3 -c 'import json,sys;print(json.load(sys.stdin)["response"]["created_session_id"])')
token=$(curl_signin -X POST "https://localhost:$signin/v1/client/sessions/$session/tokens" |
  python3 -c 'import json,sys;print(json.load(sys.stdin)["response"]["jwt"])')

# The machine is shared: throughput moves with whatever else runs, so each run also says the
# load average and the services' own CPU time per request.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for action in get_home_state record_nav_event; do
  echo "== user-action $action: 64 connections, 2 threads, ${seconds}s"
  before=$(cpu_ticks)
  out=$(TALMERIS_TOKEN=$token TALMERIS_KEY=$HCY_PUBLIC_SUPABASE_ANON_KEY TALMERIS_ACTION=$action \
    wrk -t2 -c64 -d"${seconds}s" --latency -s services/bench/user_action.lua "https://localhost:$db")
  echo "$out" | grep -E 'Requests/sec|Latency|50%|90%|99%|requests in|Non-2xx|Socket errors'
  requests=$(echo "$out" | awk '/requests in/ {print $1}')
  echo "   services' CPU per request: $((($(cpu_ticks) - before) * 1000000 / $(getconf CLK_TCK) / requests)) us"
done
echo "   memory of the services: $(grep -E "VmRSS|VmHWM" /proc/$pid/status | tr -s " \t" " " | tr "\n" " ")"

# The ceiling on this machine, in the same run: nginx (one worker, as the services answer on one
# thread) serving a static JSON file over the same TLS certificate.
if command -v nginx >/dev/null; then
  # Its own folder, readable by nginx's workers (the data folder is the services' alone).
  ng=$(mktemp -d)
  chmod 755 "$ng"
  mkdir -p "$ng/www"
  echo '{"ok":true,"state":{"streak":3,"photons":120}}' >"$ng/www/state.json"
  ng_port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
  cat >"$ng/nginx.conf" <<NGINX
worker_processes 1;
pid $ng/nginx.pid;
error_log $ng/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $ng/body; proxy_temp_path $ng/proxy; fastcgi_temp_path $ng/fastcgi;
  uwsgi_temp_path $ng/uwsgi; scgi_temp_path $ng/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$ng_port ssl;
    ssl_certificate $HCY_TLS_CERT;
    ssl_certificate_key $HCY_TLS_KEY;
    root $ng/www;
    location / { default_type application/json; }
  }
}
NGINX
  nginx -c "$ng/nginx.conf" -p "$ng" 2>/dev/null
  echo "== nginx, static JSON: 64 connections, 2 threads, ${seconds}s"
  wrk -t2 -c64 -d"${seconds}s" --latency "https://localhost:$ng_port/state.json" |
    grep -E 'Requests/sec|Latency|50%|90%|99%|requests in|Non-2xx|Socket errors'
  kill "$(cat "$ng/nginx.pid")"
  rm -rf "$ng"
fi

echo "== realtime: one broadcast to 1,000 subscribers"
"$build/services/bench/talmeris_ws_fanout" \
  "wss://localhost:$db/realtime/v1/websocket?apikey=$HCY_PUBLIC_SUPABASE_ANON_KEY&vsn=1.0.0" "$HCY_TLS_CERT" 1000 20
echo "   memory of the services, 1,001 sockets open: $(grep -E "VmRSS|VmHWM" /proc/$pid/status | tr -s " \t" " " | tr "\n" " ")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
