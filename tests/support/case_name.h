// A parameterised test's name from its case's description: "DEL is
// backspace" runs as DEL_is_backspace, so a failing case says what it was.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace kittest {

inline std::string CaseName(std::string_view description) {
    std::string n;
    for (const char c : description) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            n += c;
        else if (c == ' ' && !n.empty() && n.back() != '_')
            n += '_';
    }
    return n;
}

// For INSTANTIATE_TEST_SUITE_P over cases with a `name` member.
struct ByCaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return CaseName(info.param.name);
    }
};

}  // namespace kittest
