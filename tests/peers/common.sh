# common.sh - sourced by every peer script. PEERS = root of all throwaway state.
PEERS=${PEERS:-/tmp/peers}
mkcert() {  # mkcert DIR [SAN] -> DIR/cert.pem DIR/key.pem (self-signed; SAN default localhost/127.0.0.1/::1)
  local san=${2:-DNS:localhost,IP:127.0.0.1,IP:::1} cn
  cn=$(echo "$san" | sed -n 's/^DNS:\([^,]*\).*/\1/p'); cn=${cn:-localhost}
  [ -s "$1/cert.pem" ] || openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/key.pem" -out "$1/cert.pem" -days 30 \
    -subj "/CN=$cn" -addext "subjectAltName=$san" 2>/dev/null
}
waitport() {  # waitport PORT [TIMEOUT_S]  -> 0 when something accepts on 127.0.0.1:PORT
  local i n=$(( ${2:-10} * 100 ))
  for ((i = 0; i < n; i++)); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.01; done
  echo "port $1 not open after ${2:-10}s" >&2; return 1
}
stoppid() {  # stoppid PIDFILE  -> SIGTERM that one PID, wait until it is gone (or a zombie)
  local pid; pid=$(cat "$1" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    case "$(ps -o stat= -p "$pid" 2>/dev/null)" in ''|Z*) rm -f "$1"; return 0;; esac; sleep 0.1
  done
  echo "pid $pid still alive after 10s; sending SIGKILL" >&2; kill -9 "$pid" 2>/dev/null; rm -f "$1"
}
