#pragma once

namespace pidgrid {

// The layout file: per PID its grid cell and the look of its value window. It lives beside the
// program, or in the user's configuration directory when the program's directory cannot be
// written; main() chooses once at start-up.
inline constexpr char SettingsFileName[] = "kavrogauges_plon_pidgrid.ini";

} // namespace pidgrid
