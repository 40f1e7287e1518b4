// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The link side of a test: the firmware model behind a recorded in-process port, the buffers,
// the link state with the default mode names and that port attached, and the Radio tying them
// to a recording status sink. Fixtures inherit it, so its members read as their own.
#include <memory>
#include <vector>

#include "data/Buffers.h"
#include "link/Command.h"
#include "link/LinkState.h"
#include "link/Radio.h"
#include "sim/RadioModel.h"
#include "tests/support/TestSupport.h"

namespace dptest {

struct RadioRig {
    RadioRig() {
        link.ModeNames.FillDefaults();
        link.SetPort(port);
    }

    // One transaction of records. The command layer rewrites a memory write in the caller's
    // record: a list the test looks at afterwards is passed as is, a constant one as a copy.
    dp::LinkStatusCode Send(std::vector<dp::CommandRecord>& records) {
        return dp::SendCommandRecords(radio, records.data(), static_cast<int>(records.size()));
    }
    dp::LinkStatusCode Send(const std::vector<dp::CommandRecord>& records) {
        std::vector<dp::CommandRecord> copy = records;
        return Send(copy);
    }

    sim::RadioModel model;
    std::shared_ptr<SimulatedPort> port = std::make_shared<SimulatedPort>(model);
    dp::CalibData data;
    dp::LinkState link;
    RecordingUi ui;
    dp::Radio radio{data, link, ui};
};

}  // namespace dptest
