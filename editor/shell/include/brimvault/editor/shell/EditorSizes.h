#pragma once

#include <array>

namespace brimvault::editor
{
// The editor's window sizes: the 1040 × 640 design canvas times one of five
// scale steps. The window-size menu lists them in this order.
inline constexpr int designWidth = 1040;
inline constexpr int designHeight = 640;
inline constexpr std::array<double, 5> scaleSteps { 0.75, 1.0, 1.25, 1.5, 1.6 };

inline constexpr int minWidth = 780, minHeight = 480;    // 0.75
inline constexpr int maxWidth = 1664, maxHeight = 1024;  // 1.6
inline constexpr double aspectRatio = 1.625;             // 1040 / 640

struct WindowSize
{
    int width = 0;
    int height = 0;

    bool operator== (const WindowSize& o) const noexcept { return width == o.width && height == o.height; }
    bool operator!= (const WindowSize& o) const noexcept { return ! operator== (o); }
};

// The design size at a scale step, each side rounded to the nearest integer.
WindowSize sizeAtStep (double step) noexcept;

// The step whose width is nearest to the requested width. Ties keep the
// earlier step, counting from 1.0 (so 910 stays at 1.0 and 1430 at 1.25).
double nearestStep (int requestedWidth) noexcept;
} // namespace brimvault::editor
