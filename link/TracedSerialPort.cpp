// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/TracedSerialPort.h"

#include <algorithm>

#include "link/Command.h"

namespace dp {

// Passes each call on to the wrapped port and rebuilds from the raw bytes the frames and replies
// to trace. Write gathers bytes in sent_ and Read in received_; complete units are traced and
// removed, and an incomplete one is closed when the traffic turns round, on a purge or when the
// port closes. lastFrame_ links the two directions, since a reply is measured and described by the
// frame it answers. mutex_ guards these buffers, and closed_ keeps "closed" from being traced
// twice in a row.
TracedSerialPort::TracedSerialPort(std::shared_ptr<SerialPort> port, std::string name,
                                   std::shared_ptr<SerialTrace> trace)
    : port_(std::move(port)), name_(std::move(name)), trace_(std::move(trace)) {
    Trace(TraceDirection::Port, {}, "opened");
}

// The port closes as it goes away; the trace says so unless Close already did.
TracedSerialPort::~TracedSerialPort() {
    std::lock_guard lock(mutex_);
    EndAll();
}

bool TracedSerialPort::Purge() {
    const bool purged = port_->Purge();
    // Whatever was half collected can no longer be completed once the queues are emptied, so it is
    // traced as it stands.
    std::lock_guard lock(mutex_);
    EndPendingFrame();
    EndPendingReply();
    return purged;
}

std::size_t TracedSerialPort::Write(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t written = port_->Write(bytes, count);
    std::lock_guard lock(mutex_);
    // This has to come before TakeSentFrames, which replaces lastFrame_: the leftover reply
    // belongs to the previous frame and must be described against it.
    EndPendingReply();
    if (bytes == nullptr || count == 0) return written;
    sent_.insert(sent_.end(), bytes, bytes + written);
    TakeSentFrames();
    if (written < count) {
        // The write time-out cut the frame short: trace what got out, against the whole frame.
        std::vector<std::uint8_t> whole = sent_;
        whole.insert(whole.end(), bytes + written, bytes + count);
        // Complete frames have already left sent_, so the count concerns the cut frame alone: two
        // 5-byte frames stopped after 7 bytes give one full frame and "2 of 5 bytes written".
        const std::size_t expected = whole.front() == kFrameStart
                                         ? FrameDecoder::SentFrameSize(whole).value_or(whole.size())
                                         : whole.size();
        Trace(TraceDirection::Sent, sent_,
              "frame cut short, " + std::to_string(sent_.size()) + " of " +
                  std::to_string(expected) + " bytes written");
        sent_.clear();
    }
    return written;
}

std::size_t TracedSerialPort::Read(std::uint8_t* bytes, std::size_t count) {
    const std::size_t got = port_->Read(bytes, count);
    std::lock_guard lock(mutex_);
    EndPendingFrame();
    if (bytes == nullptr || count == 0) return got;
    // With part of a reply already held, an empty read is not "no reply"; it goes on to
    // TakeReplies, which closes that part as cut short.
    if (got == 0 && received_.empty()) {
        Trace(TraceDirection::Received, {},
              "no reply, " + std::to_string(count) + " bytes awaited");
        return got;
    }
    received_.insert(received_.end(), bytes, bytes + got);
    TakeReplies(got < count);  // a read that returns less has waited out its time-out
    return got;
}

void TracedSerialPort::Close() {
    port_->Close();
    std::lock_guard lock(mutex_);
    EndAll();
}

void TracedSerialPort::TakeSentFrames() {
    const FrameDecoder& decoder = trace_->Decoder();
    // One write may carry several frames, and one frame may be spread over several writes; the
    // loop takes what is complete and leaves the rest in sent_.
    while (!sent_.empty()) {
        std::size_t size = 0;
        if (sent_.front() != kFrameStart) {
            // Bytes that start no frame run up to the next 'W'.
            size = static_cast<std::size_t>(std::find(sent_.begin() + 1, sent_.end(), kFrameStart) -
                                            sent_.begin());
        } else {
            const auto frameSize = FrameDecoder::SentFrameSize(sent_);
            // Either the size cannot be told yet or bytes are still to come, so the next Write
            // continues this frame.
            if (!frameSize || sent_.size() < *frameSize) return;
            size = *frameSize;
        }
        const ByteSpan frame(sent_.data(), size);
        Trace(TraceDirection::Sent, frame, decoder.DescribeSent(frame));
        // Stray bytes are traced but do not become lastFrame_, so replies are still matched to the
        // last real frame. The span points into sent_, so the copy must precede the erase.
        if (sent_.front() == kFrameStart) lastFrame_.assign(frame.begin(), frame.end());
        sent_.erase(sent_.begin(), sent_.begin() + static_cast<std::ptrdiff_t>(size));
    }
}

void TracedSerialPort::EndPendingFrame() {
    if (sent_.empty()) return;
    Trace(TraceDirection::Sent, sent_, trace_->Decoder().DescribeSent(sent_));
    sent_.clear();
}

void TracedSerialPort::TakeReplies(bool readEnded) {
    const FrameDecoder& decoder = trace_->Decoder();
    while (!received_.empty()) {
        const std::size_t size = FrameDecoder::ReplySize(received_, lastFrame_);
        if (size == 0) {
            // Nothing tells where an unknown reply ends: it is what has arrived.
            EndPendingReply();
            return;
        }
        // For a 12-byte reply read as 4 and then 8 bytes, the first pass keeps 4 and returns, and
        // the second traces all 12. Had the second read brought only 7, the 11 bytes would be
        // closed as a short reply.
        if (received_.size() < size) {
            // The rest may come with the caller's next read, unless this one already waited
            // out its time-out.
            if (readEnded) EndPendingReply();
            return;
        }
        const ByteSpan reply(received_.data(), size);
        Trace(TraceDirection::Received, reply, decoder.DescribeReply(reply, lastFrame_));
        received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(size));
    }
}

void TracedSerialPort::EndPendingReply() {
    if (received_.empty()) return;
    Trace(TraceDirection::Received, received_,
          trace_->Decoder().DescribeReply(received_, lastFrame_));
    received_.clear();
}

// The caller holds mutex_. Leftovers are traced ahead of the "closed" line, and a repeated call,
// such as the destructor after Close, adds nothing.
void TracedSerialPort::EndAll() {
    EndPendingFrame();
    EndPendingReply();
    if (closed_) return;
    closed_ = true;
    Trace(TraceDirection::Port, {}, "closed");
}

bool TracedSerialPort::Reopen() {
    {
        std::lock_guard lock(mutex_);
        // Puts "closed" ahead of the reopen result in the trace. The lock is then released, so
        // that it is not held while the port opens.
        EndAll();
    }
    const bool reopened = port_->Reopen();
    std::lock_guard lock(mutex_);
    // After a failed reopen the port counts as closed, so the destructor writes no further
    // "closed" line; after a successful one the next close is traced again.
    closed_ = !reopened;
    Trace(TraceDirection::Port, {}, reopened ? "reopened" : "reopen failed");
    return reopened;
}

void TracedSerialPort::Trace(TraceDirection direction, ByteSpan bytes, const std::string& name) {
    trace_->Write(name_, direction, bytes, name);
}

OpenResult OpenTracedSerialPort(const std::string& name,
                                const std::shared_ptr<SerialTrace>& trace) {
    OpenResult opened = OpenSerialPort(name);
    if (!trace) return opened;
    if (!opened.port) {
        trace->Write(name, TraceDirection::Port, {}, "open failed: " + opened.text);
        return opened;
    }
    // The wrapper shares ownership of both port and trace, so the trace outlives each port that
    // writes to it.
    opened.port = std::make_shared<TracedSerialPort>(std::move(opened.port), name, trace);
    return opened;
}

}  // namespace dp
