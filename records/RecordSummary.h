// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A record's summary as the factory's systems take it (one JSON object): its uid as "id", when,
// where, who, which radio, what was done and how it ended, a station run's verdict (null for
// other commands), its result rows and the program's version. No set, no password.
#include <string>

#include "records/Record.h"

namespace dp {

std::string RecordSummaryJson(const Record& record);

}  // namespace dp
