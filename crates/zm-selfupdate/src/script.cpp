/*
 * Renders the bash script that swaps the installed macOS bundle for the one in a disk image. The
 * script waits for the launcher to exit, copies the new bundle beside the old one under a hidden
 * name, and only then renames, so a failed copy leaves the installed bundle in place. If the
 * second rename fails, the old bundle is moved back.
 */
#include "zm_selfupdate/script.h"

#include <fmt/format.h>

#include "zm_platform/shell.h"

namespace zm_selfupdate {

// Paths go through shell_quote and therefore stand bare in the template, as in DMG_PATH={dmg}. The
// bundle name is inserted as it is, inside double quotes. Each wait check sleeps 0.1 s, so 100
// checks last about ten seconds; when they run out the script goes on anyway.
std::string render_update_script(const ScriptValues& values, const UpdateTools& tools) {
    using zm_platform::shell_quote;
    // fmt reads single braces as fields, so braces meant for bash are doubled. The last rmdir
    // removes only an empty folder, which is why the mount point, the image and the script are
    // removed before it.
    return fmt::format(
        R"SH(#!/bin/bash
# Zelmora Launcher: установка обновления из DMG.
DMG_PATH={dmg}
DEST={dest}
TEMP_DIR={temp_dir}
SCRIPT={script}
LAUNCHER_PID={pid}

# Ждём выхода лаунчера (до 10 с)
for i in $(seq 1 {exit_checks}); do
    kill -0 "$LAUNCHER_PID" 2>/dev/null || break
    sleep 0.1
done

MOUNT_POINT=$(mktemp -d "$TEMP_DIR/mnt.XXXXXX") || exit 1
detach_dmg() {{
    {hdiutil} detach "$MOUNT_POINT" -quiet -force 2>/dev/null || true
    rmdir "$MOUNT_POINT" 2>/dev/null || true
}}

echo "Mounting DMG..."
if ! {hdiutil} attach "$DMG_PATH" -nobrowse -noautoopen -quiet -mountpoint "$MOUNT_POINT"; then
    echo "Error: hdiutil attach failed"
    rmdir "$MOUNT_POINT" 2>/dev/null
    exit 1
fi

APP_SOURCE="$MOUNT_POINT/{bundle}"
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
NEW="$DEST_DIR/.{bundle}.new.$$"
OLD="$DEST_DIR/.{bundle}.old.$$"
rm -rf "$NEW" "$OLD"

echo "Installing new version..."
if ! {ditto} "$APP_SOURCE" "$NEW"; then
    echo "Error: copy failed"
    rm -rf "$NEW"
    detach_dmg
    exit 1
fi
detach_dmg
{xattr} -cr "$NEW" 2>/dev/null || true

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
for i in $(seq 1 {relaunch_checks}); do
    kill -0 "$LAUNCHER_PID" 2>/dev/null || break
    sleep 0.1
done

echo "Launching new version..."
{open} -n -a "$DEST"

rm -f "$SCRIPT"
rmdir "$TEMP_DIR" 2>/dev/null || true
echo "Update complete!"
)SH",
        fmt::arg("dmg", shell_quote(values.dmg)), fmt::arg("dest", shell_quote(values.dest)),
        fmt::arg("temp_dir", shell_quote(values.temp_dir)),
        fmt::arg("script", shell_quote(values.script)), fmt::arg("pid", values.launcher_pid),
        fmt::arg("exit_checks", values.exit_wait_checks),
        fmt::arg("relaunch_checks", values.relaunch_wait_checks),
        fmt::arg("hdiutil", shell_quote(tools.hdiutil)),
        fmt::arg("ditto", shell_quote(tools.ditto)), fmt::arg("xattr", shell_quote(tools.xattr)),
        fmt::arg("open", shell_quote(tools.open)), fmt::arg("bundle", kBundleName));
}

}  // namespace zm_selfupdate
