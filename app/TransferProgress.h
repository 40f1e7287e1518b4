// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the progress dialog of a Read, Write or Write Power says about a step of the transfer:
// the link names its steps "Read", "Backup", "Write" and "Verify" and counts blocks, except a
// Write Power, whose writing counts memory-write records.
#include "app/BackgroundTask.h"

namespace dp {

enum class WriteUnit { Block, Record };

TaskProgress TransferProgress(const char* step, int done, int total, WriteUnit writeUnit);

}  // namespace dp
