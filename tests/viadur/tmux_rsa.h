// RSA through viadur's menu on a real terminal, from the main screen to the run report's closing
// line: Deklaracje, Deklaracje KEDU, the kinds of forms, RSA, all employees, the last closed
// month for the settlement and the archive, dismissed employees left out, the identifier offered.
//
//     std::string screen;
//     ASSERT_TRUE(viadurtest::rsa_through_the_menu(session, screen));
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

namespace viadurtest {

// False, with the screen, where a step's window did not come; `screen` holds the last screen.
inline ::testing::AssertionResult rsa_through_the_menu(xbtest::TmuxSession& s,
                                                       std::string& screen) {
    // Each step: the keys, then the text of the window they lead to.
    const struct {
        const char* keys;
        const char* then;
        int wait;
    } steps[] = {
        {"", "Deklaracje", 600},
        {"Enter", "Deklaracje KEDU", 400},
        {"Enter", "Wybierz rodzaj formularzy", 400},
        {"Enter", "ZUS RSA", 400},
        {"Down Down Down Enter", "Wszyscy pracownicy", 400},  // from DRA, the first one offered
        {"Enter", "rozliczeniowy", 400},
        {"Down Enter", "archiwum", 400},  // the last closed month
        {"Enter", "zwolnionych", 400},
        {"Right Enter", "Identyfikator", 400},
        {"Enter", "Zapisano w katalogu", 800},
    };
    for (const auto& step : steps) {
        if (*step.keys) s.keys(step.keys);
        if (!s.wait_for(step.then, &screen, step.wait))
            return ::testing::AssertionFailure() << "no \"" << step.then << "\":\n" << screen;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace viadurtest
