// SPDX-License-Identifier: GPL-3.0-or-later
// release --port DEV: the end record of every test mode, for a radio that a program could not
// let go of (killed while it was keyed; the protocol has no query of the mode). One line per
// mode, acknowledged or not; exit 2 when any end went unacknowledged.
#include <iostream>
#include <string>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ConsoleUi.h"
#include "cli/JsonResult.h"
#include "cli/RadioSession.h"
#include "data/HexText.h"
#include "link/LinkFailure.h"
#include "link/ModeRelease.h"

namespace dpcli {

int RunRelease(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {"port"}, parsed, error)) return Fail("release: " + error);
    if (!parsed.positional.empty())
        return Fail("release: unexpected argument " + parsed.positional.front());
    const std::string portName = parsed.Option("port").value_or("");
    if (portName.empty()) return Fail("release needs --port DEV");
    Json& result = Result();
    result["port"] = portName;
    std::shared_ptr<dp::SerialPort> port;
    if (!OpenCommandPort(portName, true, port, error)) return Fail(error);
    RadioSession session(port, portName);
    Json& modes = result["modes"] = Json::array();
    std::string unacknowledged;
    for (const dp::ModeEnd& end : dp::EndEveryTestMode(session.Link())) {
        std::string name;
        session.Link().ModeNames.Lookup(end.mode.cmd, name);
        const std::string record = dp::HexText(end.mode.cmd, 1).substr(2) + ":" +
                                   dp::HexText(end.mode.sub, 1).substr(2) + ":FF";
        const std::string said =
            end.acknowledged ? "acknowledged"
                             : "not acknowledged (" + dp::DescribeLinkFailure(end.failure) + ")";
        WriteLine(std::cout, name + " (" + record + "): " + said);
        modes.push_back({{"mode", name}, {"record", record}, {"acknowledged", end.acknowledged}});
        if (!end.acknowledged) unacknowledged += (unacknowledged.empty() ? "" : ", ") + name;
    }
    if (!unacknowledged.empty())
        return Fail("the radio did not acknowledge the end of " + unacknowledged +
                    "; it may still be keyed: check its port and power, then release again");
    return kExitOk;
}

}  // namespace dpcli
