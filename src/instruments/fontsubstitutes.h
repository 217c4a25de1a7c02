#pragma once

namespace instruments {

// The dashboard is laid out for Tahoma and Arial, which Linux desktops rarely have. Maps both
// to free, metric-compatible families so that texts keep their widths and the look does not
// depend on what the machine happens to have installed. Call once, before any widget exists.
void installFontSubstitutes();

} // namespace instruments
