#!/usr/bin/env bash
# The user widens a column by dragging its header's edge with the real pointer: the column keeps
# its new width once the button is up, scroll bar and all. Resizing the window fits the columns
# to its width again, all equal.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
e2e_require_display

e2e_start pidgrid
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
main=$(e2e_window "$E2E_PID" "Kavro Gauges")
sleep 0.3

# columns_equal WHAT: six columns of equal width, within a pixel.
columns_equal() {
    [ "${#COLS[@]}" -eq 6 ] || e2e_fail "$1: expected 6 grid lines along row 20, found: ${COLS[*]}"
    local c narrowest=100000 widest=0 width previous=$((COLS[0] - (COLS[1] - COLS[0])))
    for c in 0 1 2 3 4 5; do
        width=$((COLS[c] - previous))
        previous=${COLS[c]}
        ((width < narrowest)) && narrowest=$width
        ((width > widest)) && widest=$width
    done
    ((widest - narrowest <= 1)) || e2e_fail "$1: columns of unequal width: ${COLS[*]}"
}

pg_grid_lines "$main"
columns_equal "at start"
first=${COLS[0]} start_width=$((COLS[1] - COLS[0]))

# The edge between the first two columns, in the header row, pulled 120 pixels to the right.
edge_x=$((X + COLS[0])) edge_y=$((Y + ROWS[0] - 4))
pg_press_and_pull "$main" "$edge_x" "$edge_y" 20
xdotool mouseup 1
sleep 0.8
pg_grid_lines "$main"
pg_shot "$main" "$PG_SHOTS/pidgrid_column_widened.png"
widened=$((COLS[0] - first))
((widened >= 118 && widened <= 122)) ||
    e2e_fail "the first column grew by $widened pixels, not 120 (lines: ${COLS[*]})"

# A wider window fits the columns again.
xdotool windowsize "$main" $((WIDTH + 60)) "$HEIGHT"
sleep 0.8
pg_grid_lines "$main"
columns_equal "after the window grew"
((COLS[1] - COLS[0] > start_width)) || e2e_fail "the columns did not grow with the window: ${COLS[*]}"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "PASS (screenshot in $PG_SHOTS)"
