#!/usr/bin/env bash
# The user widens a column by dragging its header's edge with the real pointer: the column keeps
# its new width once the button is up, scroll bar and all. Resizing the window fits the columns
# to its width again, all equal.
source "$KAVRO_SOURCE_DIR/tests/lib/e2e.sh"
source "$KAVRO_SOURCE_DIR/tests/pidgrid/e2e_pidgrid.sh"
pg_require_display

e2e_start pidgrid
e2e_expect "INIT result" 1 "$(e2e_send pidgrid init "$PG_INIT")"
main=$(e2e_window "$E2E_PID" "Kavro Gauges")
sleep 0.3

# grid_lines: sets ROWS (ROWS[0] the header's bottom line, ROWS[r] the line below row r, read
# down column 0 where no text reaches) and COLS (COLS[c] the line right of column c, read along
# the empty row 10) from a screenshot of the main window, and the window's geometry.
grid_lines() {
    local shot="$E2E_DIR/grid.png"
    eval "$(xdotool getwindowgeometry --shell "$main")"
    pg_shot "$main" "$shot"
    black_lines() { convert "$shot" -crop "$1" +repage -depth 8 txt:- | awk -F'[,: ]+' "/#000000/ {print \$$2}"; }
    mapfile -t ROWS < <(black_lines "1x${HEIGHT}+120+0" 2)
    [ "${#ROWS[@]}" -ge 11 ] || e2e_fail "expected grid lines across column 0, found: ${ROWS[*]}"
    mapfile -t COLS < <(black_lines "${WIDTH}x1+0+$(((ROWS[9] + ROWS[10]) / 2))" 1)
}

# columns_equal WHAT: six columns of equal width, within a pixel.
columns_equal() {
    [ "${#COLS[@]}" -eq 6 ] || e2e_fail "$1: expected 6 grid lines along row 10, found: ${COLS[*]}"
    local c narrowest=100000 widest=0 width previous=$((COLS[0] - (COLS[1] - COLS[0])))
    for c in 0 1 2 3 4 5; do
        width=$((COLS[c] - previous))
        previous=${COLS[c]}
        ((width < narrowest)) && narrowest=$width
        ((width > widest)) && widest=$width
    done
    ((widest - narrowest <= 1)) || e2e_fail "$1: columns of unequal width: ${COLS[*]}"
}

grid_lines
columns_equal "at start"
first=${COLS[0]} start_width=$((COLS[1] - COLS[0]))

# The edge between the first two columns, in the header row, pulled 120 pixels to the right.
edge_x=$((X + COLS[0])) edge_y=$((Y + ROWS[0] - 4))
timeout 5 xdotool windowfocus --sync "$main" || e2e_fail "cannot focus the main window"
xdotool mousemove "$edge_x" "$edge_y"
sleep 0.2
xdotool mousedown 1
for i in 1 2 3 4 5 6; do
    xdotool mousemove $((edge_x + 20 * i)) "$edge_y"
    sleep 0.05
done
xdotool mouseup 1
sleep 0.8
grid_lines
pg_shot "$main" "$PG_SHOTS/pidgrid_column_widened.png"
widened=$((COLS[0] - first))
((widened >= 118 && widened <= 122)) ||
    e2e_fail "the first column grew by $widened pixels, not 120 (lines: ${COLS[*]})"

# A wider window fits the columns again.
xdotool windowsize "$main" $((WIDTH + 60)) "$HEIGHT"
sleep 0.8
grid_lines
columns_equal "after the window grew"
((COLS[1] - COLS[0] > start_width)) || e2e_fail "the columns did not grow with the window: ${COLS[*]}"
kill -0 "$E2E_PID" || e2e_fail "the program ended"
echo "PASS (screenshot in $PG_SHOTS)"
