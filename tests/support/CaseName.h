// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of parameterised cases: every case carries a readable `name`, and the suite passes
// CaseName{} as its name generator. gtest takes letters, digits and '_' in a name; anything else
// becomes '_'. The names stay the same in every listing, so `ctest -R` and reruns find them.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace dptest {

struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

// A case prints as its name, in failure messages and test listings, rather than as a dump of its
// bytes. gtest looks it up by the case's namespace, so the file that declares the cases brings it
// in beside them: `using dptest::PrintTo;`.
template <class Case>
requires requires(const Case& c) { std::string_view{c.name}; }
void PrintTo(const Case& c, std::ostream* os) { *os << std::string_view{c.name}; }

}  // namespace dptest
