#!/usr/bin/env bash
# Runs the test suite of a build folder. The player tests want a sound server: a private
# PulseAudio with a null sink is started for the run when none answers.
set -euo pipefail
builddir="${1:-build}"
export QT_QPA_PLATFORM=offscreen
pulse_pid=""
if command -v pulseaudio >/dev/null 2>&1 && ! pactl info >/dev/null 2>&1; then
  export XDG_RUNTIME_DIR="$(mktemp -d)"
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=nullsink" >/dev/null 2>&1 &
  pulse_pid=$!
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
fi
cleanup() { [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null || true; }
trap cleanup EXIT
ctest --test-dir "$builddir" --output-on-failure -j"$(nproc)" --timeout 300
