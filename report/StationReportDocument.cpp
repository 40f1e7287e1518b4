// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/StationReportDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>

#include <cmath>
#include <cstdio>

namespace dp {
namespace {

// Escapes markup characters, so a "<" or "&" in report text shows as itself; text from the report
// passes through here before it joins the HTML, while fixed markup is left out of the call.
QString Html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// Measurements with the resolution their unit is read to.
std::string Measurement(double value, const std::string& unit) {
    // Units not named here get two decimals. 17.2 in "W" prints as "17.200", 41.26 in "mV" as
    // "41.3".
    const int decimals = unit == "W" || unit == "kHz" ? 3
                         : unit == "counts"           ? 0
                         : unit == "mV"               ? 1
                                                      : 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// %g keeps six significant digits and drops trailing zeros, so 20.0 prints as "20" and 18.6 as
// "18.6". An absent limit gives an empty text, which leaves its table cell blank.
std::string Bound(const std::optional<double>& value) {
    if (!value) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%g", *value);
    return text;
}

// `digits` is a minimum width: 0x1F with 4 digits gives "001F", but 0x123 with 2 still gives
// "123". The cast matches what %X expects.
std::string Hex(const std::optional<std::uint32_t>& value, int digits) {
    if (!value) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(*value));
    return text;
}

// Dividing by 1000.0 rather than 1000 keeps the fraction: 12345 ms gives "12.3 s".
std::string Seconds(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", duration.count() / 1000.0);
    return text;
}

// Only the exact words get green or red; anything else, including the empty verdict of an
// unfinished run, is grey.
const char* VerdictColour(const std::string& verdict) {
    if (verdict == "PASS") return "#1a7f37";
    if (verdict == "FAIL") return "#c62828";
    return "#555555";
}

// Used by both the HTML heading and the PDF's page head, so the two show the same word.
std::string VerdictText(const StationReport& report) {
    return report.verdict.empty() ? "NOT FINISHED" : report.verdict;
}

// `pass` has three states: absent means the row was not judged, which reads "no limit" if there is
// a measurement and stays blank if there is none.
std::string PassText(const StationReportLine& line) {
    if (!line.pass) return line.measured ? "no limit" : "";
    return *line.pass ? "pass" : "FAIL";
}

// `value` goes in as HTML, since some cells hold line breaks; callers escape their text first.
QString IdentityRow(const char* name, const QString& value) {
    return QString("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(name, value);
}

// The two parts are escaped separately so that the line break between them stays markup.
QString FileCell(const StationReportFile& file) {
    return Html(file.path) + "<br/>SHA-256 " + Html(file.sha256);
}

QString BandTable(const StationReportBand& band) {
    QString html = QString("<h3>%1 %2</h3>").arg(Html(band.table), Html(band.band));
    // The header row repeats at the top of every page the table runs on.
    html +=
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
        "<thead><tr bgcolor=\"#e8e8e8\"><th>Point</th><th>MHz</th><th>Field</th><th>Old</th>"
        "<th>New</th><th>Measured</th><th>Unit</th><th>Min</th><th>Max</th><th>Pass</th>"
        "</tr></thead>";
    for (const StationReportLine& line : band.lines) {
        // A row that is both failed and flagged takes the red of a failure; yellow is left for
        // rows that are only flagged.
        const char* shade = line.Failed()    ? " bgcolor=\"#f8d7da\""
                            : line.Flagged() ? " bgcolor=\"#fff3cd\""
                                             : "";
        std::string mark = PassText(line);
        // The flag is added to the pass text, not put in its place: a passing row reads "pass,
        // flagged: ...", and one with no pass text starts at "flagged: ".
        if (line.Flagged())
            mark += (mark.empty() ? "" : ", ") + std::string("flagged: ") + line.flag;
        // Five decimals of a MHz resolve 10 Hz: 450.0125 prints as "450.01250".
        char mhz[32];
        std::snprintf(mhz, sizeof mhz, "%.5f", line.mhz);
        // Each arg() call fills the lowest-numbered marker still left, so the calls must stay in
        // column order. A row without a measurement gets an empty cell, which cannot be mistaken
        // for a reading of 0.
        html +=
            QString(
                "<tr%1><td align=\"right\">%2</td><td align=\"right\">%3</td><td>%4</td>"
                "<td align=\"right\">%5</td><td align=\"right\">%6</td>"
                "<td align=\"right\">%7</td><td>%8</td><td align=\"right\">%9</td>"
                "<td align=\"right\">%10</td><td>%11</td></tr>")
                .arg(shade)
                .arg(line.point)
                .arg(mhz)
                .arg(Html(line.field))
                .arg(Html(Hex(line.oldValue, line.valueDigits)))
                .arg(Html(Hex(line.newValue, line.valueDigits)))
                .arg(line.measured ? Html(Measurement(*line.measured, line.unit)) : QString())
                .arg(Html(line.unit))
                .arg(Html(Bound(line.min)))
                .arg(Html(Bound(line.max)))
                .arg(line.Failed() || line.Flagged() ? "<b>" + Html(mark) + "</b>" : Html(mark));
    }
    return html + "</table>";
}

// Each row that makes the verdict a FAIL, in one line: "Power 450M point 3 High: 17.2 W (min
// 18.6, max 21.4)".
QString FailingList(const StationReport& report) {
    // Built from the same Failed() and Flagged() tests as the table's shading, so the rows listed
    // here are the coloured ones.
    QString items;
    for (const StationReportBand& band : report.bands)
        for (const StationReportLine& line : band.lines) {
            if (!line.Failed() && !line.Flagged()) continue;
            std::string text = band.table + " " + band.band + " point " +
                               std::to_string(line.point) + " " + line.field + ": ";
            if (line.Flagged()) text += "flagged (" + line.flag + ")";
            // A row can carry both reasons: flagged "x" at 17.2 W under a minimum of 18.6 reads
            // "flagged (x); 17.200 W (min 18.6, max none)" when it has no maximum.
            if (line.Failed()) {
                if (line.Flagged()) text += "; ";
                text += line.measured ? Measurement(*line.measured, line.unit) + " " + line.unit
                                      : std::string("not measured");
                text += " (min " + (line.min ? Bound(line.min) : "none") + ", max " +
                        (line.max ? Bound(line.max) : "none") + ")";
            }
            // The line is put together as plain text and escaped once here; escaping its parts
            // earlier would show the entities themselves.
            items += "<li>" + Html(text) + "</li>";
        }
    // With nothing to list, the heading is dropped too.
    return items.isEmpty() ? QString()
                           : "<h2>Failing and flagged values</h2><ul>" + items + "</ul>";
}

QString Document(const StationReport& report) {
    QString html = "<html><head><meta charset=\"utf-8\"/><title>Station report " +
                   Html(report.serial) + "</title></head><body>";
    html += QString("<p style=\"font-size:40pt; font-weight:bold; color:%1\">%2</p>")
                .arg(VerdictColour(report.verdict), Html(VerdictText(report)));
    if (!report.failure.empty())
        html += "<p><b>The run did not finish (" + Html(report.outcome) + "):</b> " +
                Html(report.failure) + "</p>";
    html += "<table cellspacing=\"0\" cellpadding=\"2\">";
    html += IdentityRow("Serial", Html(report.serial));
    html += IdentityRow("Station", Html(report.station));
    html += IdentityRow("Operator", Html(report.operatorName));
    html += IdentityRow("Date (UTC)", Html(report.dateUtc));
    html += IdentityRow("Program version", Html(report.programVersion));
    html += IdentityRow("Plan", FileCell(report.plan));
    html += IdentityRow("Limits", FileCell(report.limits));
    html += IdentityRow("Limits version", Html(report.limitsVersion));
    // One cell holds all instruments; the break goes in front of each entry once there is text
    // before it.
    QString instruments;
    for (const std::string& line : report.instruments)
        instruments += (instruments.isEmpty() ? "" : "<br/>") + Html(line);
    html += IdentityRow("Instruments", instruments);
    html +=
        IdentityRow("Written to the radio", report.written ? "yes, read back and verified" : "no");
    html += "</table>";
    html += FailingList(report);
    // A heading is written whenever the table name changes from the previous band's, so bands of
    // one table must be adjacent in the report or its heading appears again.
    std::string table;
    for (const StationReportBand& band : report.bands) {
        if (band.table != table) {
            table = band.table;
            html += "<h2>" + Html(band.table) + "</h2>";
        }
        html += BandTable(band);
    }
    html +=
        "<h2>Times</h2><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">"
        "<tr bgcolor=\"#e8e8e8\"><th>Part</th><th>Step</th><th>Time</th></tr>";
    for (const StationPartTime& part : report.times)
        html += QString("<tr><td>%1</td><td>%2</td><td align=\"right\">%3</td></tr>")
                    .arg(Html(part.phase), Html(part.step), Html(Seconds(part.duration)));
    // The total is the report's own duration, not the sum of the rows above, so the two need not
    // agree.
    html += QString("<tr><td><b>total</b></td><td></td><td align=\"right\"><b>%1</b></td></tr>")
                .arg(Html(Seconds(report.duration)));
    html += "</table></body></html>";
    return html;
}

// Lays the HTML out in pages the size of the space between head and foot, then paints page by
// page. Page size, margins and resolution are set before painting begins, because the pixel
// measures below derive from them.
std::optional<std::string> WritePdf(const StationReport& report, const QString& html,
                                    const std::filesystem::path& path) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle("Station report " + QString::fromStdString(report.serial));
    writer.setCreator("debugparam");
    QPainter painter;
    if (!painter.begin(&writer)) return path.string() + ": cannot write the PDF report";

    // At 300 dots per inch, A4 less the margins (180 by 273 mm) is about 2126 by 3224 pixels. Only
    // the width and height are used, as the painter's origin is already the corner inside the
    // margins.
    const QRect area = writer.pageLayout().paintRectPixels(writer.resolution());
    // Without ligatures, so that the PDF's text reads back (and is found) letter by letter.
    QFont plain = painter.font();
    plain.setStyleStrategy(QFont::PreferNoShaping);
    QFont small = plain;
    small.setPointSizeF(8.0);
    // Twice the small font's line height, measured for the writer so that it is in its pixels;
    // this much is kept free at the top and again at the foot.
    const int band = QFontMetrics(small, &writer).height() * 2;
    QTextDocument document;
    document.setDefaultFont(plain);
    // Makes the layout measure fonts at the writer's resolution; at a screen's resolution the text
    // would come out far too small on a 300 dpi page.
    document.documentLayout()->setPaintDevice(&writer);
    document.setHtml(html);
    const QSizeF body(area.width(), area.height() - 2 * band);
    document.setPageSize(body);
    // Counted once the page size is set, as that decides the breaks, and before painting, as the
    // first foot already names the total.
    const int pages = document.pageCount();
    const QString head = "Station report  ·  serial " + QString::fromStdString(report.serial) +
                         "  ·  " + QString::fromStdString(VerdictText(report));
    for (int page = 0; page < pages; ++page) {
        // The first page is there from begin(); asking for one before it would leave a blank
        // sheet.
        if (page > 0) writer.newPage();
        painter.setFont(small);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, area.width(), band), Qt::AlignLeft | Qt::AlignTop, head);
        painter.drawText(QRect(0, 0, area.width(), band), Qt::AlignRight | Qt::AlignTop,
                         QString::fromStdString(report.dateUtc));
        painter.drawText(QRect(0, area.height() - band, area.width(), band),
                         Qt::AlignHCenter | Qt::AlignBottom,
                         QString("Page %1 of %2").arg(page + 1).arg(pages));
        // Saved and restored around the shift, so that it neither adds up from page to page nor
        // moves the next head and foot.
        painter.save();
        // The document is one tall strip with its pages stacked. With a body of 3000 and a band of
        // 100, the third page (page 2) shifts by 100 - 6000 = -5900, so the strip's 6000 lands at
        // 100, just under the head. The rectangle drawn keeps the neighbouring pages out.
        painter.translate(0, band - page * body.height());
        document.drawContents(&painter,
                              QRectF(0, page * body.height(), body.width(), body.height()));
        painter.restore();
    }
    // The end of the PDF is written here, so a failure at this point also means there is no usable
    // report.
    if (!painter.end()) return path.string() + ": cannot write the PDF report";
    return std::nullopt;
}

}  // namespace

std::string StationReportHtml(const StationReport& report) {
    return Document(report).toStdString();
}

// The HTML is written first and the PDF made from the same text. The first failure ends the work,
// so an error about the PDF leaves the new HTML file in place.
std::optional<std::string> WriteStationReport(const StationReport& report,
                                              const std::filesystem::path& html,
                                              const std::filesystem::path& pdf) {
    const QString text = Document(report);
    QFile file(QString::fromStdString(html.string()));
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure, and flush() brings out errors that buffering would hide
    // until the close. The bytes are UTF-8, as the document's meta tag declares.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        return html.string() + ": cannot write the HTML report (" +
               file.errorString().toStdString() + ")";
    file.close();
    if (auto failed = WritePdf(report, text, pdf)) return failed;
    // QPdfWriter says nothing of a file it could not make: the file itself tells.
    if (!std::filesystem::exists(pdf) || std::filesystem::file_size(pdf) == 0)
        return pdf.string() + ": cannot write the PDF report";
    return std::nullopt;
}

ReportApplication::ReportApplication() {
    // Qt allows one application object per process; where one exists, application_ stays null and
    // the destructor leaves the other alone.
    if (QCoreApplication::instance()) return;
    // QGuiApplication keeps a reference to argc and the argv pointer and may edit both while it
    // takes out the options it knows, so they are static and writable rather than locals or
    // literals.
    static int argc = 3;
    static char name[] = "debugparam";
    static char platform[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* argv[] = {name, platform, offscreen, nullptr};
    application_ = std::make_unique<QGuiApplication>(argc, argv);
}

// Defined here because the header only declares QGuiApplication, and unique_ptr needs the whole
// type to delete it.
ReportApplication::~ReportApplication() = default;

}  // namespace dp
