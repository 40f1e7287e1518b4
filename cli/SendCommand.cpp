// SPDX-License-Identifier: GPL-3.0-or-later
// send --port DEV [--no-dtr] RECORD... | --script FILE|-: command records as transactions
// through the command layer, on one port opened as the port search opens a found radio.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/JsonResult.h"
#include "cli/RadioSession.h"
#include "cli/SignalWatch.h"
#include "data/FileWrite.h"
#include "link/Command.h"
#include "link/TestModes.h"

namespace dpcli {
namespace {

using Transaction = std::vector<dp::CommandRecord>;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One or two hexadecimal digits.
bool ParseHexByte(const std::string& text, std::uint8_t& value) {
    if (text.empty() || text.size() > 2) return false;
    unsigned parsed = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return false;
        parsed = parsed * 16 + static_cast<unsigned>(digit);
    }
    value = static_cast<std::uint8_t>(parsed);
    return true;
}

// CMD:SUB[:DATA], all hexadecimal; DATA is up to ten bytes as pairs of digits.
bool ParseRecord(const std::string& text, dp::CommandRecord& record, std::string& error) {
    error = "bad record \"" + text + "\" (expected CMD:SUB:DATA in hexadecimal, e.g. 40:FE:00)";
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    if (!text.empty() && text.back() == ':') parts.emplace_back();
    if (parts.size() < 2 || parts.size() > 3) return false;
    record = dp::CommandRecord{};
    if (!ParseHexByte(parts[0], record.cmd) || !ParseHexByte(parts[1], record.sub)) return false;
    const std::string data = parts.size() == 3 ? parts[2] : std::string();
    if (data.size() % 2 != 0) return false;
    if (data.size() / 2 > record.data.size()) {
        error = "record \"" + text + "\" has more than 10 data bytes";
        return false;
    }
    for (std::size_t i = 0; i < data.size() / 2; ++i) {
        if (!ParseHexByte(data.substr(2 * i, 2), record.data[i])) return false;
    }
    record.len = static_cast<std::uint8_t>(data.size() / 2);
    return true;
}

bool ParseTransaction(const std::vector<std::string>& words, Transaction& transaction,
                      std::string& error) {
    transaction.clear();
    for (const std::string& word : words) {
        dp::CommandRecord record;
        if (!ParseRecord(word, record, error)) return false;
        transaction.push_back(record);
    }
    return true;
}

// The words of a script line, without its '#' comment.
std::vector<std::string> ScriptWords(const std::string& line) {
    std::stringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A script file is read whole before the port opens; only "-" (standard input) is read as it
// comes, and anything but a regular file is refused instead of waiting on it.
bool ReadScript(const std::string& path, std::string& text, std::string& error) {
    dp::FileHandle file = dp::OpenRegularFileForReading(path, error);
    if (!file) return false;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        text.append(buffer, n);
    if (std::ferror(file.get())) {
        error = dp::SystemErrorText(errno);
        return false;
    }
    return true;
}

struct SendOptions {
    std::string port;
    bool dtrRts = true;
    bool keepMode = false;  // a mode started and not ended stays on after a successful run
    std::string script;     // empty: the records come from the command line
    std::vector<std::string> records;
};

bool ParseSendArgs(const Args& args, SendOptions& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--no-dtr") {
            options.dtrRts = false;
        } else if (arg == "--keep-mode") {
            options.keepMode = true;
        } else if (arg == "--port" || arg == "--script") {
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            std::string& value = arg == "--port" ? options.port : options.script;
            // A second value would be ignored without a word: the script that gave it is wrong.
            if (!value.empty()) {
                error = "option " + arg + " given more than once";
                return false;
            }
            value = args[++i];
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            error = "unknown option " + arg;
            return false;
        } else {
            options.records.push_back(arg);
        }
    }
    if (options.port.empty())
        error = "send needs --port DEV";
    else if (options.script.empty() && options.records.empty())
        error = "send needs RECORD... or --script FILE";
    else if (!options.script.empty() && !options.records.empty())
        error = "send takes either RECORD... or --script, not both";
    return error.empty();
}

// A measurement query (42:21, 42:22): answered with a reading, not the acknowledgement, so it
// goes to the port past the command layer, as the SQL and RSSI pages poll.
bool IsMeasurementQuery(const dp::CommandRecord& record) {
    return record.cmd == dp::kModeSqlRssi && record.len == 0 &&
           (record.sub == dp::kSubSqlReading || record.sub == dp::kSubRssiReading);
}

std::string RecordText(const dp::CommandRecord& record) {
    return Hex(record.cmd, 1).substr(2) + ":" + Hex(record.sub, 1).substr(2);
}

// Runs the transactions of one send and reports each, as text and in the result's
// "transactions".
class Sender {
public:
    explicit Sender(RadioSession& session) : session_(session) {}

    // Runs one transaction and reports it; false when it did not succeed. Measurement queries
    // in it are sent in their place, the records between them as transactions of their own.
    bool Run(Transaction transaction, const std::string& source) {
        ++count_;
        std::cout << "Records: " << source << '\n';
        Json json = {{"records", source}};
        bool ok = true;
        for (std::size_t first = 0; ok && first < transaction.size();) {
            if (IsMeasurementQuery(transaction[first])) {
                ok = Query(transaction[first], json);
                ++first;
                continue;
            }
            std::size_t end = first;
            while (end < transaction.size() && !IsMeasurementQuery(transaction[end])) ++end;
            ok = Send(transaction.data() + first, static_cast<int>(end - first), json);
            first = end;
        }
        json["ok"] = ok;
        Result()["transactions"].push_back(std::move(json));
        return ok;
    }

private:
    bool Send(dp::CommandRecord* records, int n, Json& json) {
        const dp::LinkStatusCode status = dp::SendCommandRecords(session_.Radio(), records, n);
        session_.Ui().Report(status, json);
        if (status == dp::kLinkOk) return true;
        std::string line =
            "transaction " + std::to_string(count_) + " failed: " + dp::LinkStatusText(status);
        // Where and why, for a transaction that reached the line.
        if (status == dp::kLinkCommError) {
            line += " at " + dp::DescribeLinkFailure(session_.Link().LastFailure);
            RecordLinkFailure(session_.Link().LastFailure);
        }
        Fail(line);
        return false;
    }

    bool Query(const dp::CommandRecord& record, Json& json) {
        const std::optional<dp::MeasurementReply> reply = session_.Measure(record.cmd, record.sub);
        std::cout << ReadingText(reply) << '\n';
        std::cout.flush();
        json["readings"].push_back(ReadingJson(reply));
        if (reply) return true;
        Fail("transaction " + std::to_string(count_) + " failed: no answer to the measurement " +
             "query " + RecordText(record));
        return false;
    }

    RadioSession& session_;
    int count_ = 0;
};

std::string Joined(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

int RunScriptFromStdin(Sender& sender) {
    int lineNumber = 0;
    for (std::string line; std::getline(std::cin, line);) {
        ++lineNumber;
        const std::vector<std::string> words = ScriptWords(line);
        if (words.empty()) continue;
        Transaction transaction;
        std::string error;
        if (!ParseTransaction(words, transaction, error))
            return Fail("standard input line " + std::to_string(lineNumber) + ": " + error);
        if (!sender.Run(transaction, Joined(words))) return kExitFailure;
    }
    return kExitOk;
}

int RunPlanned(Sender& sender, const std::vector<std::pair<Transaction, std::string>>& planned) {
    for (const auto& [transaction, source] : planned) {
        if (!sender.Run(transaction, source)) return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int RunSend(const Args& args) {
    SendOptions options;
    std::string error;
    if (!ParseSendArgs(args, options, error)) return Fail(error);

    // Every transaction known beforehand is checked before the port opens, so that a typo
    // late in a script cannot leave the radio in a test mode started by an earlier line.
    std::vector<std::pair<Transaction, std::string>> planned;
    if (options.script.empty()) {
        Transaction transaction;
        if (!ParseTransaction(options.records, transaction, error)) return Fail(error);
        planned.emplace_back(transaction, Joined(options.records));
    } else if (options.script != "-") {
        std::string text;
        if (!ReadScript(options.script, text, error))
            return Fail("cannot read script " + options.script + ": " + error);
        std::stringstream file(text);
        int lineNumber = 0;
        for (std::string line; std::getline(file, line);) {
            ++lineNumber;
            const std::vector<std::string> words = ScriptWords(line);
            if (words.empty()) continue;
            Transaction transaction;
            if (!ParseTransaction(words, transaction, error))
                return Fail(options.script + " line " + std::to_string(lineNumber) + ": " + error);
            planned.emplace_back(transaction, Joined(words));
        }
    }

    Result()["port"] = options.port;
    Result()["transactions"] = Json::array();
    std::shared_ptr<dp::SerialPort> port;
    if (!OpenCommandPort(options.port, options.dtrRts, port, error)) return Fail(error);
    RadioSession session(port, options.port);
    Sender sender(session);
    // Whatever ends the run, a mode it started is ended before the port closes.
    RadioReleaseGuard release(session.Link());
    const int status =
        options.script == "-" ? RunScriptFromStdin(sender) : RunPlanned(sender, planned);
    if (status == kExitOk && options.keepMode) {
        release.KeepMode();
        return status;
    }
    // A run whose automatic end went unanswered has not ended well, whatever came before.
    const std::optional<std::string> unended = release.EndModes();
    Result()["mode_ended"] = !unended.has_value();
    if (!unended) return status;
    RecordLinkFailure(session.Link().LastFailure);
    return Fail(*unended);
}

}  // namespace dpcli
