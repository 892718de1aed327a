#!/usr/bin/env bash
# Start-up figures of the application next to a minimal Qt Widgets window (bench/startup), both under a
# private X server: time from exec until the window is mapped and until it is first drawn into (watched by
# bench/startup/first_paint through the X server's DAMAGE extension, without polling), for the application
# also until its first refresh has finished (a link given at start opens only after that; the agent runtime
# here is a stand-in that notes the time), and the peak memory of each (GNU time's maximum resident set
# size). Not a test; it prints figures. Usage: bench/startup.sh [build folder, default build-bench] [runs,
# default 20]. On a shared virtual machine single runs scatter by a third either way, so the first paint is
# also given as its middle half (25th to 75th percentile).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-20}

for tool in Xvfb /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "startup.sh needs $tool (packages xvfb, time)" >&2; exit 1; }
done
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target kelvane minimal_window >/dev/null
cmake --build "$build" --target first_paint >/dev/null 2>&1 ||
    { echo "startup.sh needs the xcb DAMAGE headers (package libxcb-damage0-dev) to watch the screen" >&2; exit 1; }
watcher="$build/bench/startup/first_paint"

work=$(mktemp -d)
xvfb=
cleanup() {
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME

# The application in a folder of its own, beside resources whose agent runtime only notes when it was asked
# to open an address.
bin="$work/app"
mkdir -p "$bin/resources/runtime/bin" "$bin/resources/agent"
cp "$build/kelvane" "$bin/kelvane"
printf '#!/bin/sh\ndate +%%s%%N >> "$0.opened"\n' >"$bin/resources/runtime/bin/node"
chmod +x "$bin/resources/runtime/bin/node"
touch "$bin/resources/agent/open-gallery.mjs" "$bin/resources/agent/server.mjs"
opened="$bin/resources/runtime/bin/node.opened"

# A home where this application's companion is installed, so that opening the link needs no installation.
fresh_home() {
    rm -rf "$work/home" "$work/runtime" "$opened"
    local data="$work/home/.local/share"
    mkdir -p "$data/Kelvane" "$data/LaunchAgents" "$work/runtime"
    chmod 700 "$work/runtime"
    echo '{}' >"$data/Kelvane/gallery.config.json"
    cat >"$data/LaunchAgents/com.fennmoor.kelvane-agent.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>com.fennmoor.kelvane-agent</string>
	<key>ProgramArguments</key>
	<array>
		<string>/opt/runtime/bin/node</string>
		<string>/opt/agent/server.mjs</string>
	</array>
	<key>EnvironmentVariables</key>
	<dict>
		<key>KELVANE_DATA_DIR</key>
		<string>$data/Kelvane</string>
	</dict>
</dict>
</plist>
PLIST
}

now() { date +%s%N; }

# Runs one program until its window is drawn (and, with a refresh to wait for, until the link opened), then
# ends it. Prints: milliseconds to the window mapped, to its first paint, to the refresh (or -), peak KiB.
run_once() {
    local title=$1 wait_refresh=$2
    shift 2
    fresh_home
    coproc watch { "$watcher" "$title"; }
    local ready times
    read -r ready <&"${watch[0]}"
    [ "$ready" = ready ] || { echo "the screen watcher did not start" >&2; exit 1; }
    local start refreshed="-" deadline
    start=$(now)
    HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" /usr/bin/time -f %M -o "$work/rss" "$@" &
    local timer=$!
    read -r times <&"${watch[0]}" || { echo "no window $title was drawn" >&2; exit 1; }
    local mapped=${times% *} drawn=${times#* }
    deadline=$((start + 60000000000))
    if [ "$wait_refresh" = yes ]; then
        until [ -s "$opened" ]; do
            [ "$(now)" -lt "$deadline" ] || { echo "the first refresh did not finish" >&2; exit 1; }
            sleep 0.001
        done
        refreshed=$((($(head -n 1 "$opened") - start) / 1000000))
    fi
    sleep 0.5
    local program
    program=$(ps -o pid= --ppid "$timer" | tr -d ' ')
    [ -z "$program" ] || kill "$program"
    wait "$timer" || true
    echo "$(((mapped - start) / 1000000)) $(((drawn - start) / 1000000)) $refreshed $(tail -n 1 "$work/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# The two programs take turns, so that a machine getting busier or quieter during the runs weighs on both.
minimal() { run_once Minimal no "$build/bench/startup/minimal_window"; }
application() { run_once Kelvane yes "$bin/kelvane" kelvane://bench; }
minimal >/dev/null # warm the caches
application >/dev/null
: >"$work/minimal.runs"
: >"$work/kelvane.runs"
for _ in $(seq "$runs"); do
    minimal >>"$work/minimal.runs"
    application >>"$work/kelvane.runs"
done

column() { awk -v c="$2" '{ print $c }' "$work/$1.runs" | median; }
middle_half() {
    awk -v c="$2" '{ print $c }' "$work/$1.runs" | sort -n |
        awk '{ v[NR] = $1 } END { printf "%d-%d", v[int(NR / 4) + 1], v[int((3 * NR + 3) / 4)] }'
}
minimal_window=$(column minimal 1)
minimal_paint=$(column minimal 2)
minimal_rss=$(column minimal 4)
kelvane_window=$(column kelvane 1)
kelvane_paint=$(column kelvane 2)
kelvane_refresh=$(column kelvane 3)
kelvane_rss=$(column kelvane 4)

echo "Start-up under Xvfb, median of $runs runs ($build)"
printf '%-16s %12s %16s %14s %20s %14s\n' program "mapped (ms)" "first paint (ms)" "middle half" "first refresh (ms)" \
    "max RSS (KiB)"
printf '%-16s %12s %16s %14s %20s %14s\n' minimal_window "$minimal_window" "$minimal_paint" \
    "$(middle_half minimal 2)" - "$minimal_rss"
printf '%-16s %12s %16s %14s %20s %14s\n' kelvane "$kelvane_window" "$kelvane_paint" "$(middle_half kelvane 2)" \
    "$kelvane_refresh" "$kelvane_rss"
awk -v w="$kelvane_window" -v mw="$minimal_window" -v p="$kelvane_paint" -v mp="$minimal_paint" \
    -v r="$kelvane_rss" -v mr="$minimal_rss" \
    'BEGIN { printf "kelvane / minimal: mapped %.2fx, first paint %.2fx (goal <= 1.3x), memory %.2fx (goal <= 1.3x)\n", w / mw, p / mp, r / mr }'
