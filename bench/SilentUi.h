// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The radio's prompt texts and PTT state are not shown in a bench: only the timing matters.
// Its messages go to standard error, as they say what went wrong.
#include <cstdio>
#include <string>

#include "link/LinkUi.h"

namespace dpbench {

class SilentUi : public dp::LinkUi {
public:
    void SetPrompt(const std::string&) override {}
    void SetPtt(const std::string&) override {}
    void ShowMessage(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
};

}  // namespace dpbench
