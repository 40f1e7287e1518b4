// validate FILE.dat: repair out-of-range fields from the default set and list each repair.
#include <iostream>

#include "cli/CliSupport.h"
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

    dp::CalibData data;
    if (const dp::FileResult loaded = LoadDefault(data, parsed.Option("default")); !loaded.ok)
        return Fail(loaded.message);
    dp::ParamFileContents file;
    if (const dp::FileResult checked = LoadParamFile(input, file); !checked.ok)
        return Fail(checked.message);
    data.FreqBlock = file.freqBlock;
    data.ParamImage = file.image;

    for (const dp::Repair& repair : dp::ValidateImage(data)) {
        std::cout << repair.table << ' ' << repair.band << " point " << repair.point + 1 << ' '
                  << repair.field << " (" << Hex(repair.address, 2)
                  << "): " << Hex(repair.oldValue, repair.width) << " -> "
                  << Hex(repair.newValue, repair.width) << '\n';
    }
    if (const auto out = parsed.Option("out")) {
        if (const dp::FileResult saved = dp::SaveParamFileAs(data, *out); !saved.ok)
            return Fail("cannot write " + *out + ": " + saved.message);
    }
    return kExitOk;
}

}  // namespace dpcli
