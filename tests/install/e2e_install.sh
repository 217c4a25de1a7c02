#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: every file the desktop and the shell look for is there,
# the desktop entries name what was installed, and the installed grid program keeps its layout
# in the user's configuration directory although it could write beside itself (as root can
# write into /usr/bin), while a copy that is not installed keeps it beside itself as before.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_layout_desktop.sh"

prefix="$E2E_DIR/prefix"
cmake --install "$KAVRO_BUILD_DIR" --prefix "$prefix" >"$E2E_DIR/install.log" ||
    e2e_fail "cmake --install: $(cat "$E2E_DIR/install.log")"

expected=(bin/kavro-host bin/KavroGauges_Plon_Pidgrid bin/KavroGauges_Plon_Visual
    share/man/man1/kavro-host.1.gz share/bash-completion/completions/kavro-host
    share/doc/kavro-gauges/copyright share/doc/kavro-gauges/changelog.gz)
for id in org.kavrogauges.Pidgrid org.kavrogauges.Visual; do
    expected+=("share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
        "share/icons/hicolor/scalable/apps/$id.svg")
    for size in 16 22 24 32 48 64 128 256; do
        expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
    done
done
for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || e2e_fail "not installed: $file"
done

# Each PNG has its size; each desktop entry starts an installed program and shows an installed
# icon.
for png in "$prefix"/share/icons/hicolor/*x*/apps/*.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    e2e_expect "size of ${png#"$prefix"/}" "$size" "$(identify -format '%wx%h' "$png")"
done
desktop_key() {
    sed -n "s/^$2=//p" "$prefix/share/applications/$1.desktop"
}
for id in org.kavrogauges.Pidgrid org.kavrogauges.Visual; do
    exec_line=$(desktop_key "$id" Exec)
    [ -x "$prefix/bin/${exec_line%% *}" ] || e2e_fail "$id.desktop: Exec names no program"
    e2e_expect "$id.desktop: Icon" "$id" "$(desktop_key "$id" Icon)"
done

version=$("$prefix/bin/kavro-host" --version)
[[ $version =~ ^kavro-host\ [0-9]+(\.[0-9]+)+$ ]] || e2e_fail "kavro-host --version: $version"

lay_start_desktop
home="$E2E_DIR/home"
mkdir -p "$home"
user_env=(env "HOME=$home" "XDG_CONFIG_HOME=$home/.config" "XDG_DATA_HOME=$home/.local/share")

# start EXECUTABLE: starts a display program and waits for its endpoint; sets E2E_PID.
start() {
    local socket=visual
    [[ $1 == *Pidgrid ]] && socket=pidgrid
    e2e_launch "$XDG_RUNTIME_DIR/kavrogauges/$socket.sock" "$E2E_DIR" "${user_env[@]}" "$1"
}
send() {
    "${user_env[@]}" "$prefix/bin/kavro-host" send --timeout 10000 "$@"
}

# The desktop knows a running program's windows for its entry by their window class.
start "$prefix/bin/KavroGauges_Plon_Visual"
class=$(xprop -id "$(e2e_window "$E2E_PID")" WM_CLASS | sed 's/.*, "\(.*\)"$/\1/')
e2e_expect "the dashboard's window class" "$(desktop_key org.kavrogauges.Visual StartupWMClass)" \
    "$class"
e2e_expect "DATA to the installed dashboard" 1 "$(send --to visual data '%RPM%,2500;')"
kill "$E2E_PID"

start "$prefix/bin/KavroGauges_Plon_Pidgrid"
class=$(xprop -id "$(e2e_window "$E2E_PID")" WM_CLASS | sed 's/.*, "\(.*\)"$/\1/')
e2e_expect "the grid's window class" "$(desktop_key org.kavrogauges.Pidgrid StartupWMClass)" \
    "$class"
e2e_expect "INIT result" 1 "$(send init "$PG_INIT")"
e2e_expect "DATA result" 1 "$(send data '%RPM%,2500;%MPH%,55.5;')"
lay_close "$E2E_PID"
e2e_expect "exit status after closing" 0 "$PG_STATUS"
[ -w "$prefix/bin" ] || e2e_fail "the test needs a writable bin directory"
[ ! -e "$prefix/bin/$LAY_INI_NAME" ] || e2e_fail "the installed copy wrote its layout into bin/"
config="$home/.config/KavroGauges_Plon_Pidgrid/$LAY_INI_NAME"
[ -f "$config" ] || e2e_fail "no layout in the user's configuration directory"
e2e_expect "sections" 4 "$(grep -c '^\[' "$config")"

# The same program copied out of the installation is no installed copy.
mkdir "$E2E_DIR/unpacked"
cp "$prefix/bin/KavroGauges_Plon_Pidgrid" "$E2E_DIR/unpacked/"
rm "$config"
start "$E2E_DIR/unpacked/KavroGauges_Plon_Pidgrid"
e2e_expect "INIT result, copied" 1 "$(send init "$PG_INIT")"
lay_close "$E2E_PID"
[ -f "$E2E_DIR/unpacked/$LAY_INI_NAME" ] || e2e_fail "the copied program kept no layout beside it"
[ ! -e "$config" ] || e2e_fail "the copied program wrote into the configuration directory"
echo "PASS ($version, $(wc -w <<<"${expected[*]}") files installed)"
