// The acting half of the local ANSI screen: carries out what the parser
// recognised on the console's text window, in window-relative coordinates.
#pragma once

#include "screen/ansi.h"
#include "screen/ansi_parser.h"

namespace screen {

class ConsoleExecutor final : public AnsiExecutor {
public:
    explicit ConsoleExecutor(AnsiScreen& s) : s_(s) {}

    void PrintText(std::string_view text) override;
    void LineFeed() override;
    void FormFeed() override;
    void Bell() override;
    void ShowAbandoned(const AnsiParser& sequence) override;
    void Execute(uint8_t final, const AnsiParser& sequence) override;

private:
    AnsiScreen& s_;
};

}  // namespace screen
