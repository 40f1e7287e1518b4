// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio analyzer role: SINAD of the receiver's audio.
#include <memory>

#include "instr/Instrument.h"

namespace dp {

class AudioAnalyzer {
public:
    explicit AudioAnalyzer(std::shared_ptr<Instrument> instrument);
    double ReadSinadDb();
    const Instrument& Device() const;

private:
    std::shared_ptr<Instrument> instrument_;
};

}  // namespace dp
