// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station report laid out: one HTML text (for the file, and as the PDF's source), and the
// PDF printed from it on A4 with the serial and the verdict at the top of every page and the
// page number ("Page 2 of 3") at its foot.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ops/StationReport.h"

class QGuiApplication;

namespace dp {

std::string StationReportHtml(const StationReport& report);

// Writes the HTML and the PDF; the error (naming the file) when one cannot be written. The PDF
// needs a Qt application object: ReportApplication makes one where there is none.
std::optional<std::string> WriteStationReport(const StationReport& report,
                                              const std::filesystem::path& html,
                                              const std::filesystem::path& pdf);

// A GUI-less application on the offscreen platform for as long as it lives, for a program
// without a window (the command line); nothing when an application exists already.
class ReportApplication {
public:
    ReportApplication();
    ~ReportApplication();
    ReportApplication(const ReportApplication&) = delete;
    ReportApplication& operator=(const ReportApplication&) = delete;

private:
    std::unique_ptr<QGuiApplication> application_;
};

}  // namespace dp
