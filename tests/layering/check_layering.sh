#!/usr/bin/env bash
# Fails when a library includes what its layer must not see:
#   - the cores (pidgridcore, gaugecore, displaycore, hosttext, obd) include Qt Gui or Qt Widgets;
#   - src/obd includes a header of kavro-host or of the host link (packets, streams, the CLI);
#   - a layer of src/obd includes one above it (link < ELM327 < J1979 < poller).
#   check_layering.sh SOURCE_DIR QT_HEADERS_DIR
set -uo pipefail
source_dir=$1
qt_headers=$2
faults=0

fault() {
    echo "layering: $*" >&2
    faults=$((faults + 1))
}

# The names a file includes, one a line: "QWidget", "QtGui/QImage", "stream.h".
included() {
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]\([^>"]*\)[>"].*/\1/p' "$1"
}

# Headers of a folder by their bare names.
names_in() {
    find "$@" -maxdepth 1 -type f -printf '%f\n' 2>/dev/null | sort -u
}

[ -d "$qt_headers/QtGui" ] && [ -d "$qt_headers/QtWidgets" ] ||
    { echo "layering: no Qt headers under $qt_headers" >&2; exit 2; }
declare -A gui host
while read -r name; do gui[$name]=1; done < <(names_in "$qt_headers/QtGui" "$qt_headers/QtWidgets")
while read -r name; do host[$name]=1; done < <(names_in "$source_dir/src/host" "$source_dir/src/hostlink")

for core in pidgridcore gaugecore displaycore hosttext obd; do
    [ -d "$source_dir/src/$core" ] || { fault "no folder src/$core"; continue; }
    for file in "$source_dir/src/$core"/*.h "$source_dir/src/$core"/*.cpp; do
        while read -r name; do
            case $name in
            QtGui/* | QtWidgets/*) fault "${file#$source_dir/} includes $name" ;;
            */*) ;;
            *) [ -n "${gui[$name]:-}" ] && fault "${file#$source_dir/} includes $name (Qt Gui or Widgets)" ;;
            esac
        done < <(included "$file")
    done
done

# The layers of src/obd, lowest first, by file name.
layer_of() {
    case $1 in
    obdclock.h | adapterlink.*) echo 1 ;;
    elmreply.* | elmsession.*) echo 2 ;;
    j1979.* | troublecodes.* | readiness.* | vehicleinfo.* | freezeframe.*) echo 3 ;;
    obdevents.h | adapterconnection.* | pidpoller.* | diagnosis.*) echo 4 ;;
    *) echo 0 ;;
    esac
}

for file in "$source_dir"/src/obd/*.h "$source_dir"/src/obd/*.cpp; do
    own=$(layer_of "$(basename "$file")")
    [ "$own" = 0 ] && fault "src/obd/$(basename "$file") belongs to no layer"
    while read -r name; do
        [ -n "${host[$name]:-}" ] && fault "src/obd/$(basename "$file") includes $name, a host header"
        if [ -f "$source_dir/src/obd/$name" ]; then
            theirs=$(layer_of "$name")
            [ "$theirs" -gt "$own" ] && fault "src/obd/$(basename "$file") includes $name, a layer above it"
        fi
    done < <(included "$file")
done

[ "$faults" = 0 ] && echo "layering: every library keeps to its layer"
exit $((faults > 0))
