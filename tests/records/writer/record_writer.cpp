// SPDX-License-Identifier: GPL-3.0-or-later
// record-writer DATA_FOLDER COUNT ROWS [PAUSE_MS]: stores COUNT records of ROWS result rows
// each, as an alignment on one station would, through the records' own Recorder (the database
// from DEBUGPARAM_RECORDS, else records.sqlite in DATA_FOLDER). One line per record: "stored
// ID", "queued" or "lost: WHY". Exit 0 when none was lost. The tests run several at once.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "data/Buffers.h"
#include "records/Recorder.h"
#include "records/RecordsLocation.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: record-writer DATA_FOLDER COUNT ROWS [PAUSE_MS]\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int count = std::atoi(argv[2]);
    const int rows = std::atoi(argv[3]);
    const int pauseMs = argc > 4 ? std::atoi(argv[4]) : 0;
    dp::RecordsSettings settings;
    if (auto wrong = dp::ChooseRecordsSettings(folder, folder / "Program.ini", settings)) {
        std::cerr << *wrong << '\n';
        return 2;
    }
    dp::Recorder recorder(settings);
    int lost = 0;
    const std::size_t window = dp::kWindowEnd - dp::kWindowStart;
    for (int i = 0; i < count; ++i) {
        dp::Record record = recorder.NewRecord(
            "align power", "/dev/pts/0",
            "SN-" + std::to_string(::getpid()) + "-" + std::to_string(i), "test");
        record.outcome = dp::kOutcomeDone;
        // Three sets in turn: most records share theirs with others.
        record.before = dp::WindowBytes(window, 0x11);
        record.after = dp::WindowBytes(window, static_cast<std::uint8_t>(0x20 + i % 3));
        for (int r = 0; r < rows; ++r)
            record.rows.push_back({"Power",
                                   "450M",
                                   r % 16 + 1,
                                   "High",
                                   37.0,
                                   0x40,
                                   0x50 + r,
                                   36.9,
                                   {36.8, 36.9, 37.0},
                                   r % 5 == 0 ? "at limit" : ""});
        const dp::StoreOutcome outcome = recorder.Store(record);
        if (outcome.stored) {
            std::cout << "stored " << record.id << std::endl;
        } else if (outcome.queued) {
            std::cout << "queued" << std::endl;
        } else {
            std::cout << "lost: " << outcome.error << std::endl;
            ++lost;
        }
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return lost == 0 ? 0 : 1;
}
