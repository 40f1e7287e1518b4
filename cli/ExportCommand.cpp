// SPDX-License-Identifier: GPL-3.0-or-later
// export FILE.dat OUT.txt: the window's Open followed by its Export.
#include "cli/CliSupport.h"
#include "cli/JsonResult.h"

namespace dpcli {

int RunExport(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"default"}, parsed, error, {"force"})) return Fail(error);
    if (parsed.positional.size() != 2)
        return Fail(
            "usage: debugparam-cli export FILE.dat OUT.txt [--default DEFAULT.dat] [--force]");
    const std::string& input = parsed.positional[0];
    const std::string& output = parsed.positional[1];
    Result()["file"] = input;
    Result()["written"] = Json::array();
    if (const auto refused = CheckTextOutput(input, output, parsed.Flag("force")))
        return Fail(*refused);

    // Open validates against the default set, so the export shows what the window would.
    dp::CalibData data;
    if (const dp::FileResult loaded = LoadDefault(data, parsed.Option("default")); !loaded.ok)
        return Fail(loaded.message);
    if (const dp::FileResult opened = dp::OpenParamFile(data, input); !opened.ok)
        return Fail(DescribeFailure(input, opened));
    if (const dp::FileResult written = dp::ExportParamFile(data, output); !written.ok)
        return Fail("cannot write " + output + ": " + written.message);
    RecordWritten(output);
    return kExitOk;
}

}  // namespace dpcli
