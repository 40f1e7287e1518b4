#pragma once
// One identified instrument connection. Several roles (meter, generator, analyzer) may share
// one: a radio test set has all three.
#include <memory>
#include <string>

#include "instr/ScpiProfile.h"
#include "instr/Transport.h"

namespace dp {

class SerialTrace;

class Instrument {
public:
    // Opens the URL's transport and asks profile.identify. `trace` (may be null) receives
    // every line sent and received.
    static std::shared_ptr<Instrument> Connect(const std::string& url, const ScpiProfile& profile,
                                               std::shared_ptr<SerialTrace> trace = nullptr);

    const std::string& Url() const;
    const std::string& Identity() const;  // the *IDN? reply
    const ScpiProfile& Profile() const;

    // A setting: sends the line, then checks the error queue; an error throws.
    void Send(const std::string& line);
    // A query: the reply line; no reply within the time-out throws.
    std::string Query(const std::string& line);
    // A query whose reply must be a number.
    double QueryNumber(const std::string& line);
    // "URL (IDN)": how errors name the instrument.
    std::string Name() const;

    // (members are the implementation's)
};

}  // namespace dp
