#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tolm needs.
# Safe to run again: it only installs what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  juce-modules-source
  libfftw3-dev
  libnlopt-dev
  libsndfile1-dev
  rapidjson-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libasound2-dev libjack-jackd2-dev jackd2
  libcurl4-openssl-dev
  libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  fonts-nanum fonts-dejavu-core fonts-symbola
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick
  lame
  python3 python3-scipy gdb
  chromium
  qpdf poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# ALSA's "jack" plugin (from libasound2-plugins), for the test of an ALSA device that stops
# answering: only the plugin's library, unpacked into a folder of its own. The package
# itself is not installed: its configuration files define ALSA devices ("jack", "pulse",
# rate converters) that JUCE's search for a default device then opens, among them a JACK
# client inside the program beside the program's own, and with both libjack crashes in
# jack_client_close when the server stops.
ALSA_JACK_PLUGIN_DIR=/usr/local/lib/tolm-test/alsa-lib
ALSA_JACK_PLUGIN="$ALSA_JACK_PLUGIN_DIR/libasound_module_pcm_jack.so"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -eq 0 ] && [ -f "$ALSA_JACK_PLUGIN" ]; then
  exit 0
fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  # jackd2 asks about real-time priority; answer it without a prompt.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections || true
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$ALSA_JACK_PLUGIN" ]; then
  echo "Unpacking ALSA's jack plugin into $ALSA_JACK_PLUGIN_DIR"
  work=$(mktemp -d)
  chmod 755 "$work"
  if ! (cd "$work" && apt-get download -q libasound2-plugins >/dev/null 2>&1); then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
    (cd "$work" && apt-get download -q libasound2-plugins)
  fi
  dpkg-deb -x "$work"/libasound2-plugins_*.deb "$work/root"
  $SUDO mkdir -p "$ALSA_JACK_PLUGIN_DIR"
  $SUDO install -m 644 "$(find "$work/root" -name libasound_module_pcm_jack.so | head -n 1)" "$ALSA_JACK_PLUGIN"
  rm -rf "$work"
fi
