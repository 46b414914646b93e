#!/usr/bin/env bash
# Transfer speed over an emulated wide-area link: the fake Drive in a network namespace
# behind TLS (nginx in front of it, as Google's front ends are), reached from a second
# namespace through a userspace link with delay, a bandwidth cap and optional loss
# (vde_switch + wirefilter: the kernel may lack netem). curl is the line reference; the
# engines run through the same path with default settings and with 8 files at a time.
# Prints one table of MB/s (10^6 bytes per second), medians of --runs runs, with the line
# rate and each engine's ratio to curl.
#
# Usage (as root: it makes network namespaces and installs what it needs with apt-get):
#   scripts/bench-wan.sh [--quick] [--runs N] [--build DIR] [--fake-build DIR]
#                        [--server-buffer-kib N] [--loss PERCENT] [--links LIST]
#   --quick        small sizes (32 MiB, 40 files of 256 KiB) and one run, to try it out
#   --runs         runs of each case; the median is shown (default 3, --quick 1)
#   --build        configured build folder whose transfer_driver is measured (default build)
#   --fake-build   build folder whose fake_google serves (default: --build); it must
#                  answer https session addresses behind a TLS front end and
#                  uploadType=multipart
#   --server-buffer-kib  largest TCP send/receive buffer of the server's namespace
#                  (net.ipv4.tcp_wmem/tcp_rmem; default 16384): a small one makes a
#                  download on a long link look slow for the client's sake
#   --loss         packet loss on the link in percent, each way (default 0)
#   --links        "RTT_MS:MBIT ..." (default "40:200 150:100")
#
# Cases for each link: one big file up and down (curl: one resumable session and one PUT;
# one ranged GET), many small files up and down (curl one by one over one connection:
# multipart uploads, plain GETs). The engines trust the script's self-signed certificate
# through the system bundle, replaced for their process only in the private mount
# namespace `ip netns exec` gives it; curl gets --cacert.
#
# All traffic stays between the two namespaces made here (198.18.0.0/30, the range kept
# for benchmarks) and their loopback; everything is removed on exit. Each transfer is
# bounded by a time limit.
set -euo pipefail

quick=0
runs=
build=build
fake_build=
server_buffer_kib=16384
loss=0
links="40:200 150:100"
while (($#)); do
  case "$1" in
    --quick) quick=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --fake-build) fake_build=$2; shift 2 ;;
    --server-buffer-kib) server_buffer_kib=$2; shift 2 ;;
    --loss) loss=$2; shift 2 ;;
    --links) links=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
((EUID == 0)) || { echo "bench-wan.sh must run as root (network namespaces, apt-get)" >&2; exit 2; }
if ((quick)); then big_mib=32; small_files=40; runs=${runs:-1}; else big_mib=512; small_files=300; runs=${runs:-3}; fi
small_kib=256
fake_build=${fake_build:-$build}
transfer_limit=1200  # seconds any one transfer may take

missing=()
for tool in vde_switch:vde-switch wirefilter:vde-wirefilter nginx:nginx-light ip:iproute2 curl:curl jq:jq \
            openssl:openssl; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

repository=$(cd "$(dirname "$0")/.." && pwd)
cd "$repository"
cmake --build "$fake_build" --target fake_google >/dev/null
cmake --build "$build" --target transfer_driver >/dev/null
driver=$(realpath "$build/benchmarks/transfer_driver")
fake_binary=$(realpath "$fake_build/tests/fakes/fake_google")

folder=$(mktemp -d /tmp/bench-wan.XXXXXX)
token=bench-wan-token
client=cwwan$$c
server=cwwan$$s
client_ip=198.18.0.1
server_ip=198.18.0.2
api=https://$server_ip

source "$repository/scripts/bench-fake.sh"
bench_folder=$folder
wire_group=
cleanup() {
  set +e
  [[ -n "$wire_group" ]] && kill -- "-$wire_group" 2>/dev/null
  [[ -s "$folder/nginx.pid" ]] && kill "$(cat "$folder/nginx.pid")" 2>/dev/null
  [[ -s "$folder/switch.pid" ]] && kill "$(cat "$folder/switch.pid")" 2>/dev/null
  sleep 0.5
  ip netns del "$client" 2>/dev/null
  ip netns del "$server" 2>/dev/null
  stop_fake_google  # also removes $folder
}
trap cleanup EXIT
trap 'exit 130' INT TERM

in_client() { ip netns exec "$client" "$@"; }
in_server() { ip netns exec "$server" "$@"; }

# --- the two hosts and the wire between them -------------------------------------------
ip netns add "$client"
ip netns add "$server"
for ns in "$client:$client_ip" "$server:$server_ip"; do
  name=${ns%%:*}
  ip -n "$name" link set lo up
  ip -n "$name" tuntap add dev wan0 mode tap
  ip -n "$name" addr add "${ns#*:}/30" dev wan0
  ip -n "$name" link set wan0 up
done
client_mac=$(in_client cat /sys/class/net/wan0/address)
server_mac=$(in_server cat /sys/class/net/wan0/address)
ip -n "$client" neigh replace "$server_ip" lladdr "$server_mac" dev wan0 nud permanent
ip -n "$server" neigh replace "$client_ip" lladdr "$client_mac" dev wan0 nud permanent
in_server sysctl -q -w net.ipv4.tcp_wmem="4096 16384 $((server_buffer_kib * 1024))" \
  net.ipv4.tcp_rmem="4096 131072 $((server_buffer_kib * 1024))"

in_client vde_switch --daemon --hub --tap wan0 --sock "$folder/switch" --pidfile "$folder/switch.pid" \
  </dev/null >"$folder/switch.log" 2>&1
for _ in $(seq 50); do [[ -s "$folder/switch.pid" ]] && break; sleep 0.1; done

# (Re)starts the wire: one-way delay is half the round trip, the same cap both ways, a
# queue of one bandwidth-delay product.
set_link() {
  local rtt_ms=$1 mbit=$2 bytes_per_second queue
  if [[ -n "$wire_group" ]]; then kill -- "-$wire_group" 2>/dev/null || true; sleep 0.3; fi
  bytes_per_second=$((mbit * 1000000 / 8))
  queue=$((bytes_per_second * rtt_ms / 1000))
  ((queue < 65536)) && queue=65536
  rm -f "$folder/wire.pid"
  in_server setsid -f sh -c 'echo $$ > "$0"; sleep infinity | wirefilter -v "$1:tap://wan0" -d "$2" -b "$3" -c "$4" -l "$5"' \
    "$folder/wire.pid" "$folder/switch" "$((rtt_ms / 2))" "$bytes_per_second" "$queue" "$loss" \
    </dev/null >"$folder/wire.log" 2>&1
  for _ in $(seq 50); do [[ -s "$folder/wire.pid" ]] && break; sleep 0.1; done
  wire_group=$(cat "$folder/wire.pid")
  sleep 0.5
}

# --- the fake Drive behind TLS in the server's namespace --------------------------------
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=drive.bench" \
  -addext "subjectAltName=IP:$server_ip" -keyout "$folder/server.key" -out "$folder/server.crt" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$folder/server.crt" > "$folder/ca-bundle.crt"

printf '#!/bin/sh\nexec ip netns exec %s %s "$@"\n' "$server" "$fake_binary" > "$folder/fake-in-server"
chmod +x "$folder/fake-in-server"
fake="$folder/fake-in-server"
# No --content-dir: content still goes to disk, but the metadata is not rewritten after
# every change, which would make the fake, not the link, the limit for many small files.
start_fake_google "$folder" --accept-token "$token"
fake_port=${api##*:}  # start_fake_google set $api to the fake's own loopback address
api=https://$server_ip

mkdir -p "$folder/nginx-tmp"
cat > "$folder/nginx.conf" <<EOF
user root root;
worker_processes 2;
pid $folder/nginx.pid;
error_log $folder/nginx-error.log warn;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path $folder/nginx-tmp/body;
  proxy_temp_path $folder/nginx-tmp/proxy;
  fastcgi_temp_path $folder/nginx-tmp/fastcgi;
  uwsgi_temp_path $folder/nginx-tmp/uwsgi;
  scgi_temp_path $folder/nginx-tmp/scgi;
  upstream drive { server 127.0.0.1:$fake_port; keepalive 64; }
  server {
    listen $server_ip:443 ssl;
    ssl_certificate $folder/server.crt;
    ssl_certificate_key $folder/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    keepalive_requests 100000;
    keepalive_timeout 600s;
    client_max_body_size 0;
    location / {
      proxy_pass http://drive;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$http_host;
      proxy_set_header X-Forwarded-Proto https;
      proxy_request_buffering off;
      proxy_buffering off;
      proxy_buffer_size 256k;
      proxy_buffers 4 256k;
      proxy_busy_buffers_size 256k;
      proxy_read_timeout 600s;
      proxy_send_timeout 600s;
    }
  }
}
EOF
in_server nginx -e "$folder/nginx-error.log" -c "$folder/nginx.conf" -p "$folder"

# --- requests --------------------------------------------------------------------------
auth=(-H "Authorization: Bearer $token")
curl_c() { in_client timeout "$transfer_limit" curl -sS --cacert "$folder/server.crt" "$@"; }
new_folder() {
  curl_c --fail "${auth[@]}" -H 'Content-Type: application/json' \
    -d "{\"name\":\"$1\",\"mimeType\":\"application/vnd.google-apps.folder\"}" "$api/drive/v3/files" | jq -r .id
}
remove() { curl_c --fail -o /dev/null "${auth[@]}" -X DELETE "$api/drive/v3/files/$1"; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.3f", b - a}'; }

# Seconds for session + PUT; the file's id is left in $folder/answer.
curl_big_up() {
  local parent=$1 location t1 t2
  t1=$(curl_c --fail -o /dev/null -D "$folder/headers" -w '%{time_total}' "${auth[@]}" \
    -H 'Content-Type: application/json; charset=UTF-8' -H "X-Upload-Content-Length: $big_bytes" \
    -d "{\"name\":\"big.bin\",\"parents\":[\"$parent\"]}" "$api/upload/drive/v3/files?uploadType=resumable")
  location=$(awk 'tolower($1) == "location:" {print $2}' "$folder/headers" | tr -d '\r')
  [[ "$location" == "$api/"* ]] || { echo "session address $location is not behind $api" >&2; exit 1; }
  t2=$(curl_c --fail -o "$folder/answer" -w '%{time_total}' "${auth[@]}" -H 'Expect:' -T "$folder/big.bin" "$location")
  awk -v a="$t1" -v b="$t2" 'BEGIN {printf "%.3f", a + b}'
}

curl_big_down() {
  local t
  t=$(curl_c --fail -o "$folder/curl-big.bin" -w '%{time_total}' "${auth[@]}" \
    -H "Range: bytes=0-$((big_bytes - 1))" "$api/drive/v3/files/$1?alt=media")
  [[ $(stat -c %s "$folder/curl-big.bin") == "$big_bytes" ]] || { echo "curl download is short" >&2; exit 1; }
  rm -f "$folder/curl-big.bin"
  echo "$t"
}

# One curl over one connection, one file after another (options do not carry over "next",
# so each section names its own); prints the seconds.
curl_many() {
  local config=$1 start answers
  sed -i '$ d' "$config"  # the last section's "next"
  start=$(now)
  answers=$(curl_c -K "$config")
  local seconds
  seconds=$(elapsed "$start")
  [[ $(grep -c '^200$' <<< "$answers") == "$small_files" ]] || { echo "curl: not every small transfer got 200" >&2; exit 1; }
  echo "$seconds"
}

curl_small_up() {
  local parent=$1 config="$folder/small-up.curl" i
  : > "$config"
  for ((i = 0; i < small_files; i++)); do
    printf '{"name":"f%d.bin","parents":["%s"]}' "$i" "$parent" > "$folder/meta/f$i.json"
    cat >> "$config" <<EOF
url = "$api/upload/drive/v3/files?uploadType=multipart&fields=id"
cacert = "$folder/server.crt"
header = "Authorization: Bearer $token"
header = "Content-Type: multipart/related"
form = "metadata=<$folder/meta/f$i.json;type=application/json"
form = "file=@$folder/small/f$i.bin;type=application/octet-stream"
output = "/dev/null"
write-out = "%{http_code}\\n"
next
EOF
  done
  curl_many "$config"
}

curl_small_down() {
  local parent=$1 config="$folder/small-down.curl" id
  rm -rf "$folder/curl-small" && mkdir -p "$folder/curl-small"
  : > "$config"
  for id in $(curl_c --fail -G "${auth[@]}" --data-urlencode "q='$parent' in parents" -d pageSize=1000 \
                -d 'fields=files(id)' "$api/drive/v3/files" | jq -r '.files[].id'); do
    cat >> "$config" <<EOF
url = "$api/drive/v3/files/$id?alt=media"
cacert = "$folder/server.crt"
header = "Authorization: Bearer $token"
output = "$folder/curl-small/$id"
write-out = "%{http_code}\\n"
next
EOF
  done
  curl_many "$config"
  rm -rf "$folder/curl-small"
}

# The benchmark driver in the client's namespace, trusting the script's certificate.
ours() {
  local result
  result=$(in_client sh -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' "$folder/ca-bundle.crt" \
    env HOME="$folder/home" timeout "$transfer_limit" "$driver" "$@" --api "$api" --token "$token" \
    2>>"$folder/engine.log") || true
  [[ $(jq -r .success <<< "$result" 2>/dev/null) == true ]] || {
    echo "engine run failed: $result" >&2; tail -20 "$folder/engine.log" >&2; exit 1; }
  jq -r .seconds <<< "$result"
}

# Median of 9 TCP handshakes (curl's time_connect), in ms: the round trip as the machine's
# load has it now.
round_trip() {
  local samples=() i
  for ((i = 0; i < 9; i++)); do
    samples+=("$(curl_c -o /dev/null -w '%{time_connect}' "$api/" 2>/dev/null || true)")
  done
  printf '%s\n' "${samples[@]}" | sort -g | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] * 1000}'
}

# --- data ------------------------------------------------------------------------------
big_bytes=$((big_mib * 1024 * 1024))
small_bytes=$((small_files * small_kib * 1024))
head -c "$big_bytes" /dev/urandom > "$folder/big.bin"
big_md5=$(openssl md5 -r "$folder/big.bin" | awk '{print $1}')
mkdir -p "$folder/small" "$folder/meta" "$folder/home"
for ((i = 0; i < small_files; i++)); do head -c "$((small_kib * 1024))" /dev/urandom > "$folder/small/f$i.bin"; done

declare -A times
# Runs a transfer and keeps its seconds under KEY; a failed one stops the script.
measure() {
  local key=$1 seconds
  shift
  seconds=$("$@")
  times[$key]+="$seconds "
}
median() { tr ' ' '\n' <<< "$1" | grep -v '^$' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

echo "bench-wan: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg); big file $big_mib MiB," \
  "$small_files x $small_kib KiB; runs $runs; server buffers up to $server_buffer_kib KiB; loss $loss%"
declare -a rows
for link in $links; do
  rtt=${link%%:*}
  mbit=${link#*:}
  set_link "$rtt" "$mbit"
  measured=$(round_trip)
  echo "link $rtt ms / $mbit Mbit/s: round trip measured $measured ms, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  for ((run = 1; run <= runs; run++)); do
    up=$(new_folder "curl-big-$run")
    measure "$link big up curl" curl_big_up "$up"
    big_id=$(jq -r .id "$folder/answer")
    target=$(new_folder "ours-big-$run")
    measure "$link big up 1" ours upload --file "$folder/big.bin" --folder "$target" --data "$folder/data"
    remove "$target"
    measure "$link big down curl" curl_big_down "$big_id"
    rm -rf "$folder/dest" && mkdir -p "$folder/dest"
    measure "$link big down 1" ours download --source "$big_id" --dest "$folder/dest"
    [[ $(openssl md5 -r "$folder/dest/big.bin" | awk '{print $1}') == "$big_md5" ]] || {
      echo "downloaded file differs" >&2; exit 1; }
    rm -rf "$folder/dest"
    remove "$up"

    small_up=$(new_folder "curl-small-$run")
    measure "$link small up curl" curl_small_up "$small_up"
    for workers in 1 8; do
      target=$(new_folder "ours-small-$run-$workers")
      measure "$link small up $workers" ours upload --file "$folder/small" --folder "$target" --workers "$workers" \
        --data "$folder/data$workers"
      remove "$target"
    done
    measure "$link small down curl" curl_small_down "$small_up"
    for workers in 1 8; do
      rm -rf "$folder/dest" && mkdir -p "$folder/dest"
      measure "$link small down $workers" ours download --source "$small_up" --dest "$folder/dest" --workers "$workers"
      got=$(find "$folder/dest" -type f | wc -l)
      ((got == small_files)) || { echo "small download: $got of $small_files files" >&2; exit 1; }
    done
    rm -rf "$folder/dest"
    remove "$small_up"
    echo "  run $run done, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  done
  rows+=("$link:$measured")
done

rate() { awk -v b="$1" -v s="$2" 'BEGIN {printf "%.2f", b / s / 1e6}'; }
cell() {  # key, bytes -> MB/s of the median, or a dash
  [[ -n "${times[$1]:-}" ]] && rate "$2" "$(median "${times[$1]}")" || echo "—"
}
ratio() { [[ "$1" == "—" || "$2" == "—" ]] && echo "—" || awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo
echo "| case | line | RTT measured | curl | Carrowen, default settings | Carrowen, 8 at a time | default / curl | 8 / curl |"
echo "|---|---|---|---|---|---|---|---|"
for row in "${rows[@]}"; do
  link=${row%:*}
  measured=${row##*:}
  rtt=${link%%:*}
  mbit=${link#*:}
  line=$(awk -v m="$mbit" 'BEGIN {printf "%.1f", m / 8}')
  for kind in big small; do
    for direction in up down; do
      if [[ $kind == big ]]; then bytes=$big_bytes; what="$big_mib MiB $direction"; else
        bytes=$small_bytes; what="$small_files × $small_kib KiB $direction"; fi
      c=$(cell "$link $kind $direction curl" "$bytes")
      d=$(cell "$link $kind $direction 1" "$bytes")
      e=$(cell "$link $kind $direction 8" "$bytes")
      echo "| $what, $rtt ms RTT, $mbit Mbit/s | $line | $measured ms | $c | $d | $e | $(ratio "$d" "$c") | $(ratio "$e" "$c") |"
    done
  done
done
echo
echo "MB/s = 10^6 bytes per second, medians of $runs; curl's small files one by one over one connection" \
  "(multipart uploads, plain GETs); big files have no \"8 at a time\" (one file)."
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
