// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which radio's set the window holds: the set as the radio on the port held it when this window
// last read it (kept up to date by the writes that were read back since), and the set the read
// left in the buffers. An alignment starts without reading again only when the buffers still
// hold that set for the radio on that port; a read that finds another set there is another
// radio, whose serial is not known.
#include <optional>
#include <span>
#include <string>

#include "data/Buffers.h"
#include "link/ImageTransfer.h"
#include "records/Record.h"

namespace dp {

class KnownRadio {
public:
    // A read on `port`: `held` as the radio held it, `shown` as validation left it in the
    // buffers. True when it is the radio known before on that port (or none was known).
    bool Read(const std::string& port, const WindowBytes& held, const WindowBytes& shown);
    // A write on `port` that was read back: the ranges written now hold the buffers' bytes.
    void Wrote(const std::string& port, std::span<const ImageRange> written,
               const ImageBuffer& image);
    // The port went away or another was chosen: nothing is known of the radio behind it.
    void Forget();

    // The radio's set as read, when `image` is still the set that read left for the radio on
    // `port`; nullopt when the radio must be read first.
    std::optional<WindowBytes> HeldIfShown(const std::string& port, const ImageBuffer& image) const;

private:
    std::string port_;
    std::optional<WindowBytes> held_;
    std::optional<WindowBytes> shown_;
};

}  // namespace dp
