#!/usr/bin/env bash
# An installed copy in a directory its user cannot write keeps the layout in the user's
# configuration directory ($XDG_CONFIG_HOME/KavroGauges_Plon_Pidgrid/), and reads it from there
# at the next start. Run as root, the program runs as the user nobody, for whom permissions
# hold; otherwise as the tester, with the directory made read-only.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_layout_desktop.sh"
lay_start_desktop

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || { echo "SKIP: needs setpriv"; exit 77; }
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 755 "$E2E_DIR"
fi
installed="$E2E_DIR/installed"
home="$E2E_DIR/home"
runtime="$E2E_DIR/user-run"
mkdir -p "$installed" "$home"
mkdir -m 700 "$runtime"
cp "$KAVRO_BUILD_DIR/src/pidgrid/KavroGauges_Plon_Pidgrid" "$KAVRO_HOST" "$installed/"
chmod 555 "$installed"
trap 'chmod u+w "$installed"; lay_stop_desktop; e2e_teardown' EXIT
[ "$(id -u)" -eq 0 ] && chown 65534:65534 "$home" "$runtime"
user_env=(env "HOME=$home" "XDG_CONFIG_HOME=$home/.config" "XDG_DATA_HOME=$home/.local/share"
    "XDG_RUNTIME_DIR=$runtime" "DISPLAY=$DISPLAY")
fallback="$home/.config/KavroGauges_Plon_Pidgrid/$LAY_INI_NAME"

start_installed() {
    e2e_launch "$runtime/kavrogauges/pidgrid.sock" "$E2E_DIR" \
        "${as_user[@]}" "${user_env[@]}" "$installed/KavroGauges_Plon_Pidgrid"
}
send() {
    "${as_user[@]}" "${user_env[@]}" "$installed/kavro-host" send --to pidgrid --timeout 10000 "$@"
}

start_installed
e2e_expect "INIT result" 1 "$(send init "$PG_INIT")"
lay_close "$E2E_PID"
e2e_expect "exit status after closing" 0 "$PG_STATUS"
[ ! -e "$installed/$LAY_INI_NAME" ] || e2e_fail "a settings file in the read-only directory"
[ -f "$fallback" ] || e2e_fail "no settings file in the configuration directory"
e2e_expect "sections" 4 "$(grep -c '^\[' "$fallback")"
e2e_expect "[%RPM%] Top" 0 "$(lay_ini_value "$fallback" %RPM% Top)"

# The next start reads that file: the window goes where it says.
sed -i 's/^Top=0\r$/Top=333\r/; s/^Left=0\r$/Left=444\r/' "$fallback"
e2e_expect "[%RPM%] Top after the edit" 333 "$(lay_ini_value "$fallback" %RPM% Top)"
start_installed
e2e_expect "INIT result" 1 "$(send init "$PG_INIT")"
lay_show_all "$(e2e_window "$E2E_PID" "Kavro Gauges")"
read -r left top _ <<<"$(lay_geometry "$(e2e_window "$E2E_PID" "Engine Speed")")"
e2e_expect "Engine Speed frame" "444 333" "$left $top"
echo "PASS (the file: ${fallback#"$E2E_DIR"/})"
