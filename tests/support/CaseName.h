#pragma once
// Names of parameterised cases: every case carries a readable `name`, and the suite passes
// CaseName{} as its name generator. gtest takes letters, digits and '_' in a name; anything else
// becomes '_'. The names stay the same in every listing, so `ctest -R` and reruns find them.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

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

}  // namespace dptest
