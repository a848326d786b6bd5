#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Tallowin; skips what is present.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6serialport6 libgl-dev
    libudev-dev
    qt6-tools-dev qt6-l10n-tools # the LinguistTools CMake package; lupdate and lrelease for the translations
    qt6-qpa-plugins
    qt6-translations-l10n # Qt's own buttons in Japanese under a Japanese locale
    fonts-ipafont-gothic fontconfig
    gputils
    python3
    desktop-file-utils appstream lintian dpkg-dev man-db shared-mime-info
    xvfb xdotool x11-utils imagemagick xclip tesseract-ocr tesseract-ocr-eng libxcb1-dev
    weston qt6-wayland # the Wayland test: a headless compositor and Qt's wayland platform
    picocom # make bench: the plain terminal whose cost the console's paced figure is set against
    dbus at-spi2-core python3-pyatspi # the console read by a screen reader over AT-SPI (tests/ui/atspi_console.py)
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
else
    SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
