// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial trace: one line per frame sent or received on any port of the process, appended to
// one file, so that what went over the wire can be read after a station misbehaves.
//
// Line: monotonic time in ms (CLOCK_MONOTONIC, 3 decimals) TAB port TAB direction TAB bytes in
// hexadecimal ("-" for none) TAB decoded name. Directions: "tx" computer to radio, "rx" radio to
// computer, "--" the port itself (opened, closed, open failed). Lines starting with '#' are
// comments (one per start of a trace).
//
// Thread-safe: every port of the process (the port search thread, the user-interface thread,
// one thread per radio) writes through the same trace; lines stay whole and in time order.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "link/FrameDecoder.h"
#include "link/ModeNames.h"

namespace dp {

enum class TraceDirection { Sent, Received, Port };

struct TraceOpenResult;

class SerialTrace {
public:
    // Appends to `path` (created when missing), starting with a comment line that names
    // `program` and the wall-clock time.
    static TraceOpenResult Open(const std::string& path, const std::string& program,
                                ModeNameMap modeNames);
    ~SerialTrace();
    SerialTrace(const SerialTrace&) = delete;
    SerialTrace& operator=(const SerialTrace&) = delete;

    void Write(const std::string& port, TraceDirection direction, ByteSpan bytes,
               const std::string& name);
    // A text line of a line-based device (a bench instrument's SCPI): the same columns, the
    // text where the bytes go and "SCPI" as its meaning.
    void WriteText(const std::string& port, TraceDirection direction, const std::string& text);
    const FrameDecoder& Decoder() const { return decoder_; }
    const std::string& Path() const { return path_; }
    // The first failed write, empty while every line got out; the trace stops at a failure
    // so that a full disk does not slow the link down.
    std::string WriteError() const;

private:
    SerialTrace(int fd, std::string path, ModeNameMap modeNames);
    void WriteLocked(const std::string& line);

    mutable std::mutex mutex_;
    int fd_;
    std::string path_;
    FrameDecoder decoder_;
    std::string writeError_;
};

struct TraceOpenResult {
    std::shared_ptr<SerialTrace> trace;  // null when the file could not be opened
    std::string error;                   // the system's error text then
};

}  // namespace dp
