// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The subcommands of debugparam-cli. Each gets the arguments after its name and returns the
// process exit status; a failure prints one line on stderr (see Fail).
#include <string>
#include <vector>

namespace dpcli {

using Args = std::vector<std::string>;

constexpr int kExitOk = 0;
constexpr int kExitDiffer = 1;   // diff: the two files differ; align: a value flagged
constexpr int kExitFailure = 2;  // anything that went wrong

int RunInfo(const Args& args);
int RunExport(const Args& args);
int RunValidate(const Args& args);
int RunDiff(const Args& args);
int RunCsv(const Args& args);
int RunSend(const Args& args);
int RunMeasure(const Args& args);
int RunPorts(const Args& args);
int RunRead(const Args& args);
int RunWritePower(const Args& args);
int RunAlign(const Args& args);
// align sql|rssi|rx-tuning|receiver ..., reached through RunAlign.
int RunAlignReceiver(const Args& args);
// align tx-mod|tone-mod|signal-mod|rx-test ..., reached through RunAlign.
bool IsModulationAlignment(const std::string& what);
int RunAlignModulation(const Args& args);
int RunScpi(const Args& args);
int RunMeter(const Args& args);
int RunGenerator(const Args& args);
int RunRecords(const Args& args);
int RunStation(const Args& args);
int RunPlan(const Args& args);
int RunRelease(const Args& args);

}  // namespace dpcli
