// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Backups of calibration sets: parameter files in the backup folder of the data folder, named by
// the local date and time and by what made them ("20261222-081503-read.dat"). A backup is never
// overwritten: a second one in the same second gets "-2", "-3", ... before ".dat".
#include <chrono>
#include <filesystem>
#include <string>

#include "data/Buffers.h"

namespace dp {

constexpr const char* kBackupFolderName = "backups";

// What made a backup; the last part of its name.
constexpr const char* kBackupOfRead = "read";
constexpr const char* kBackupBeforeWritePower = "before-write-power";
constexpr const char* kBackupBeforeWrite = "before-write";

// DATA/backups inside the program's data folder.
std::filesystem::path BackupFolder(const std::filesystem::path& dataFolder);

// "YYYYMMDD-HHMMSS-<what>.dat" in local time; with `sequence` > 1, "...-<what>-<sequence>.dat".
std::string BackupFileName(std::chrono::system_clock::time_point when, const std::string& what,
                           int sequence = 1);

struct BackupResult {
    bool ok = false;
    std::filesystem::path path;  // the file written
    std::string message;         // on failure: what could not be done, with the system's text
};

// Writes FreqBlock (with the full file signature, as Save As stamps it) and the image as a new
// parameter file in `folder`, creating the folder when missing. The file appears whole or not at
// all, and never in place of an existing one.
BackupResult WriteBackup(
    const std::filesystem::path& folder, const std::string& what, const FreqBlockBuffer& freqBlock,
    const ImageBuffer& image,
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace dp
