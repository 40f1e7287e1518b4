// SPDX-License-Identifier: GPL-3.0-or-later
// validate FILE.dat: repair out-of-range fields from the default set and list each repair.
#include <iostream>

#include "cli/CliSupport.h"
#include "cli/JsonResult.h"
#include "data/Validation.h"

namespace dpcli {

int RunValidate(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"default", "out"}, parsed, error)) return Fail(error);
    if (parsed.positional.size() != 1)
        return Fail(
            "usage: debugparam-cli validate FILE.dat [--default DEFAULT.dat] [--out OUT.dat]");
    const std::string& input = parsed.positional[0];
    Result()["file"] = input;

    dp::CalibData data;
    if (const dp::FileResult loaded = LoadDefault(data, parsed.Option("default")); !loaded.ok)
        return Fail(loaded.message);
    dp::ParamFileContents file;
    if (const dp::FileResult checked = LoadParamFile(input, file); !checked.ok)
        return Fail(checked.message);
    data.FreqBlock = file.freqBlock;
    data.ParamImage = file.image;

    // Repairs printed and then not saved would read as done: an output that cannot be written
    // is refused first.
    const auto out = parsed.Option("out");
    if (out)
        if (const auto refused = CheckOutputFile(*out)) return Fail(*refused);
    Json& repairs = Result()["repairs"] = Json::array();
    for (const dp::Repair& repair : dp::ValidateImage(data)) {
        std::cout << RepairText(repair) << '\n';
        repairs.push_back(RepairJson(repair));
    }
    Result()["written"] = Json::array();
    if (out) {
        if (const dp::FileResult saved = dp::SaveParamFileAs(data, *out); !saved.ok)
            return Fail("cannot write " + *out + ": " + saved.message);
        RecordWritten(*out);
    }
    return kExitOk;
}

}  // namespace dpcli
