// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Prompt's texts and the progress steps of the transfers, shared by the transfers and the
// commands made of them.

namespace dp {

constexpr const char* kReadFailText = "Read fail!";
constexpr const char* kWriteFailText = "Communication error";
constexpr const char* kVerifiedText = "Verified";
constexpr const char* kBackupFailText = "Backup not written";

constexpr const char* kStepBackup = "Backup";
constexpr const char* kStepVerify = "Verify";

}  // namespace dp
