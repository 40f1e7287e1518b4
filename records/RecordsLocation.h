// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the records of a station are kept, and who this station and its operator are.
// DEBUGPARAM_RECORDS (or the key of that name in Program.ini's [Records] section) chooses:
//   postgresql://USER@HOST/DB[?...]  the line's shared server (libpq's URI; the password is
//                                    best left to ~/.pgpass or PGPASSWORD)
//   sqlite:PATH                      an SQLite file of one's own
// and without either, records.sqlite in the data folder. When the shared server cannot be
// reached, records wait in records-outbox.sqlite beside it (or in the SQLite file that
// DEBUGPARAM_RECORDS_OUTBOX, or the [Records] key of that name, names).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "records/BrokerLocation.h"

namespace dp {

enum class RecordsBackend { Sqlite, Postgresql };

struct RecordsLocation {
    RecordsBackend backend = RecordsBackend::Sqlite;
    std::string target;  // the SQLite file's path, or the PostgreSQL URI
    // What may be shown and logged: the URI with its password masked.
    std::string Shown() const;
};

struct RecordsSettings {
    RecordsLocation primary;
    std::filesystem::path outbox;  // the local SQLite of records the shared server has not got
    std::string station;           // this station's name in every record
    std::string operatorName;      // DEBUGPARAM_OPERATOR, else the login name
    std::optional<BrokerLocation> broker;  // where each record's summary goes, if anywhere
};

constexpr const char* kRecordsVariable = "DEBUGPARAM_RECORDS";
constexpr const char* kStationVariable = "DEBUGPARAM_STATION";
constexpr const char* kOutboxVariable = "DEBUGPARAM_RECORDS_OUTBOX";
constexpr const char* kOperatorVariable = "DEBUGPARAM_OPERATOR";
constexpr const char* kRecordsSection = "Records";
constexpr const char* kStationKey = "Station";
constexpr const char* kRecordsFileName = "records.sqlite";
constexpr const char* kOutboxFileName = "records-outbox.sqlite";

// The value of a variable, nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> ProcessEnvironment(const char* name);

// The settings: the environment first, then Program.ini, then the defaults (records.sqlite in
// the data folder, the host name, the login name; the operator only from the environment, as
// the next operator at the station is not the last one). An unusable value is an error text.
std::optional<std::string> ChooseRecordsSettings(
    const std::filesystem::path& dataFolder, const std::filesystem::path& settingsFile,
    RecordsSettings& settings, const EnvironmentLookup& environment = ProcessEnvironment);

// Parses one DEBUGPARAM_RECORDS value; relative SQLite paths are taken from `base`.
std::optional<std::string> ParseRecordsLocation(const std::string& value,
                                                const std::filesystem::path& base,
                                                RecordsLocation& location);

// `text` with every occurrence of the URI's password (if it has one) replaced by "***": for
// messages that may quote the connection (a driver's error text).
std::string MaskPassword(const std::string& text, const std::string& uri);

// A key of a section of an ini file (the first one, its value trimmed); nullopt when absent.
std::optional<std::string> ReadIniValue(const std::filesystem::path& file,
                                        const std::string& section, const std::string& key);

}  // namespace dp
