#!/bin/bash
# Zelmora Launcher: установка обновления из DMG.
DMG_PATH='/private/var/folders/T/zelmora-launcher-update-1700000000000/Zelmora-Launcher.dmg'
DEST='/Users/o'\''neil/Applications/Zelmora Launcher.app'
TEMP_DIR='/private/var/folders/T/zelmora-launcher-update-1700000000000'
SCRIPT='/private/var/folders/T/zelmora-launcher-update-1700000000000/update-macos.sh'
LAUNCHER_PID=4242

# Ждём выхода лаунчера (до 10 с)
for i in $(seq 1 100); do
    kill -0 "$LAUNCHER_PID" 2>/dev/null || break
    sleep 0.1
done

MOUNT_POINT=$(mktemp -d "$TEMP_DIR/mnt.XXXXXX") || exit 1
detach_dmg() {
    '/usr/bin/hdiutil' detach "$MOUNT_POINT" -quiet -force 2>/dev/null || true
    rmdir "$MOUNT_POINT" 2>/dev/null || true
}

echo "Mounting DMG..."
if ! '/usr/bin/hdiutil' attach "$DMG_PATH" -nobrowse -noautoopen -quiet -mountpoint "$MOUNT_POINT"; then
    echo "Error: hdiutil attach failed"
    rmdir "$MOUNT_POINT" 2>/dev/null
    exit 1
fi

APP_SOURCE="$MOUNT_POINT/Zelmora Launcher.app"
if [ ! -d "$APP_SOURCE" ]; then
    APP_SOURCE=$(find "$MOUNT_POINT" -maxdepth 1 -name "*.app" | head -n 1)
fi
if [ -z "$APP_SOURCE" ] || [ ! -d "$APP_SOURCE" ]; then
    echo "Error: No .app found in DMG"
    detach_dmg
    exit 1
fi
echo "Found app: $APP_SOURCE"

DEST_DIR=$(dirname "$DEST")
NEW="$DEST_DIR/.Zelmora Launcher.app.new.$$"
OLD="$DEST_DIR/.Zelmora Launcher.app.old.$$"
rm -rf "$NEW" "$OLD"

echo "Installing new version..."
if ! '/usr/bin/ditto' "$APP_SOURCE" "$NEW"; then
    echo "Error: copy failed"
    rm -rf "$NEW"
    detach_dmg
    exit 1
fi
detach_dmg
'/usr/bin/xattr' -cr "$NEW" 2>/dev/null || true

if [ -e "$DEST" ] && ! mv "$DEST" "$OLD"; then
    echo "Error: cannot move old version"
    rm -rf "$NEW"
    exit 1
fi
if ! mv "$NEW" "$DEST"; then
    echo "Error: cannot install new version"
    if [ -e "$OLD" ]; then
        mv "$OLD" "$DEST"
    fi
    rm -rf "$NEW"
    exit 1
fi
rm -rf "$OLD"
rm -f "$DMG_PATH"

# Снова ждём выхода лаунчера (до 120 с): пока он жив, новый лишь покажет его окно и выйдет
for i in $(seq 1 1200); do
    kill -0 "$LAUNCHER_PID" 2>/dev/null || break
    sleep 0.1
done

echo "Launching new version..."
'/usr/bin/open' -n -a "$DEST"

rm -f "$SCRIPT"
rmdir "$TEMP_DIR" 2>/dev/null || true
echo "Update complete!"
