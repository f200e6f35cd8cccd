// The glyphs of the single and double line frames, as Unicode, in the order
// of a frame string: top-left, top, top-right, right, bottom-right, bottom,
// bottom-left, left.
#pragma once

namespace console {

enum FramePart { kTopLeft, kTop, kTopRight, kRight, kBottomRight, kBottom, kBottomLeft, kLeft };

inline constexpr char16_t kSingleFrame[8] = {u'\u250C', u'\u2500', u'\u2510', u'\u2502',
                                             u'\u2518', u'\u2500', u'\u2514', u'\u2502'};
inline constexpr char16_t kDoubleFrame[8] = {u'\u2554', u'\u2550', u'\u2557', u'\u2551',
                                             u'\u255D', u'\u2550', u'\u255A', u'\u2551'};

}  // namespace console
