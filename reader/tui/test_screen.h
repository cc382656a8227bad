// A headless screen for the toolkit's tests: backend, Screen, palette and
// RootWindow, plus small helpers to read what the user would see.
#pragma once

#include <string>

#include "reader/tui/headless_backend.h"
#include "reader/tui/palette.h"
#include "reader/tui/screen.h"
#include "reader/tui/window.h"

namespace quib {

struct TestScreen {
    explicit TestScreen(int columns = 80, int rows = 25, bool colour = true)
        : term(columns, rows, colour),
          screen(term),
          palette(Palette::forScreen(colour)),
          root(screen, palette) {}

    // Fills every cell with a pattern so that restored cells can be told
    // from blanks.
    void fillPattern() {
        for (int y = 0; y < screen.rows(); ++y)
            for (int x = 0; x < screen.columns(); ++x)
                screen.fill(x, y, std::uint8_t('a' + (x + y) % 26), 1, std::uint8_t(0x07 + (y % 3) * 0x10));
    }

    std::string snapshot() const {
        std::string all;
        for (int y = 0; y < term.rows(); ++y)
            for (int x = 0; x < term.columns(); ++x) {
                Cell c = term.cell(x, y);
                all += char(c.ch);
                all += char(c.attr);
            }
        return all;
    }

    HeadlessBackend term;
    Screen screen;
    Palette palette;
    RootWindow root;
};

}  // namespace quib
