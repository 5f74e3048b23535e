#pragma once

#include <string>

namespace vellora::bench {

// PDF page content with some drawing on it: a grid of filled and stroked shapes, shaded
// differently on each page, so that rendering a page costs what a real one does.
inline std::string pageContent(int page) {
    std::string content = "0.2 w ";
    for (int row = 0; row < 20; ++row) {
        for (int column = 0; column < 15; ++column) {
            const int shade = (row * 15 + column + page) % 10;
            content += "0." + std::to_string(shade) + " 0.4 0.6 rg " +
                       std::to_string(30 + column * 37) + " " + std::to_string(30 + row * 36) +
                       " 30 28 re f " + std::to_string(30 + column * 37) + " " +
                       std::to_string(30 + row * 36) + " m " + std::to_string(60 + column * 37) +
                       " " + std::to_string(58 + row * 36) + " l S ";
        }
    }
    return content;
}

}  // namespace vellora::bench
