#!/bin/sh
# Synthesises the interface sounds with sox and encodes them with lame
# (MPEG-1 Layer III, 256 kbit/s CBR, joint stereo). The MP3s are committed, so
# the build never runs this; run it again only to change a sound.
#   crates/zm-ui/assets/tools/make_sounds.sh
set -eu

out="$(cd "$(dirname "$0")/.." && pwd)/sounds"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# -R keeps every run byte-identical (fixed seeds, no time stamps); the
# intermediates are 32-bit float so nothing clips before the final gain.
synth() { sox -R -n -e floating-point -b 32 "$@"; }
final() { sox -R -D "$@"; }

encode() {  # encode <wav> <mp3> <kHz>
    lame --quiet -q 2 -b 256 --cbr -m j --resample "$3" "$1" "$2"
}

# click: a short two-partial tick with a fast logarithmic decay.
synth -r 48000 -c 1 "$work/click-body.wav" synth 0.075 sine 1320 sine mix 2640 \
    fade l 0.001 0.075 0.072
synth -r 48000 -c 1 "$work/click-snap.wav" synth 0.012 sine 4100 fade t 0 0.012 0.011
final -m -v 0.9 "$work/click-body.wav" -v 0.35 "$work/click-snap.wav" -c 2 -b 16 \
    "$work/click.wav" gain -n -3
encode "$work/click.wav" "$out/click.mp3" 48

# redirect: an upward glide with a short echo, leaving the app.
synth -r 44100 -c 1 "$work/glide.wav" synth 0.2 sine 560-1180 fade h 0.012 0.2 0.12 \
    pad 0 0.12 echo 0.8 0.6 70 0.3
final "$work/glide.wav" -c 2 -b 16 "$work/redirect.wav" gain -n -3
encode "$work/redirect.wav" "$out/redirect.mp3" 44.1

# start: a plucked rising major arpeggio with a soft tail, for Play.
for step in "C6 0" "E6 0.07" "G6 0.14" "C7 0.21"; do
    set -- $step
    synth -r 48000 -c 1 "$work/n-$1.wav" synth 0.18 pluck "$1" fade l 0 0.18 0.12 \
        pad "$2" 0.36
done
sox -R -m "$work/n-C6.wav" "$work/n-E6.wav" "$work/n-G6.wav" "$work/n-C7.wav" \
    -e floating-point -b 32 "$work/arp.wav" reverb 30 50 55
final "$work/arp.wav" -c 2 -b 16 "$work/start.wav" gain -n -3
encode "$work/start.wav" "$out/start.mp3" 48

ls -l "$out"
