// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a technician would drive it: menu, fields, keys, tabs, files.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "app/MainMenu.h"
#include "data/ParamFile.h"
#include "link/Command.h"
#include "res/resource.h"
#include "sim/RadioModel.h"
#include "tests/support/CaseName.h"
#include "tests/support/TestSupport.h"

namespace {

using dptest::PrintTo;
namespace fs = std::filesystem;
using dpapptest::EnabledWhenOpened;
using dpapptest::ItemTexts;
using dpapptest::MainWindowFixture;
using dpapptest::Popup;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector rather
// than an error, so a caller that indexes into the result checks its size first.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held. The stream closes on return, so the window can open the file
// straight after the call.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// One start-up mode: `full` goes to the fixture's constructor, and `program` lists the texts the
// Program popup must then hold, in menu order.
struct MenuCase {
    const char* name;
    bool full;
    QStringList program;
};

class ProgramMenuTest : public ::testing::TestWithParam<MenuCase> {};

// Write and Sql Fine are the two items that depend on the mode; Read and Write Power stay in both.
// The popup's texts and the lookup by command id are checked separately, because an item could be
// gone from one and still be reached through the other.
TEST_P(ProgramMenuTest, HoldsTheItemsLeftAfterStartUp) {
    MainWindowFixture fixture(GetParam().full);
    QMenu* program = Popup(*fixture.window, "&Program");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(ItemTexts(*program), GetParam().program);
    // Deleted items cannot be run by id either.
    EXPECT_EQ(dp::FindCommand(*fixture.window->MenuBar(), dp::ID_PROGRAM_WRITE) != nullptr,
              GetParam().full);
    EXPECT_EQ(dp::FindCommand(*fixture.window->MenuBar(), dp::ID_PROGRAM_SQL_FINE) != nullptr,
              GetParam().full);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProgramMenuTest,
    ::testing::Values(MenuCase{"plain", false, {"Read", "Write Power"}},
                      MenuCase{"full", true, {"Read", "Write", "Write Power", "Sql Fine"}}),
    dptest::CaseName{});

TEST(MainMenu, KeepsEveryOtherItemWithItsText) {
    MainWindowFixture fixture;
    QStringList popups;
    for (QAction* top : fixture.window->MenuBar()->actions()) popups << top->text();
    EXPECT_EQ(popups, (QStringList{"&File", "&Program", "&Setting", "&View", "&Align", "&Station",
                                   "&Records", "&Help"}));
    // The part after the tab is plain text that Qt draws in the menu's shortcut column. It binds
    // no key, which is why the check on shortcut() below can hold for these items too.
    EXPECT_EQ(ItemTexts(*Popup(*fixture.window, "&File")),
              (QStringList{"&New(&N)\tCtrl+N", "&Open(&O)...\tCtrl+O", "&Save(&S)\tCtrl+S",
                           "Save &As(&A)...", "Export"}));
    EXPECT_EQ(ItemTexts(*Popup(*fixture.window, "&Setting")), QStringList{"Port"});
    EXPECT_EQ(ItemTexts(*Popup(*fixture.window, "&Station")), QStringList{"Run..."});
    EXPECT_EQ(ItemTexts(*Popup(*fixture.window, "&Help")), QStringList{"About..."});
    // The items carry no shortcut of their own: the window's accelerators run the commands.
    for (QAction* top : fixture.window->MenuBar()->actions())
        for (QAction* item : top->menu()->actions()) EXPECT_TRUE(item->shortcut().isEmpty());
}

TEST(MainWindow, CaptionFieldsAndLabels) {
    MainWindowFixture fixture;
    dp::CMainDlg& window = *fixture.window;
    EXPECT_EQ(window.windowTitle(), "Debug Parameter");
    for (QLineEdit* field :
         {window.PortField(), window.PttField(), window.PromptField(), window.FileNameField()}) {
        // The alignment is masked to its horizontal part, since the field's value also carries a
        // vertical flag that would make a plain comparison fail.
        EXPECT_TRUE(field->isReadOnly());
        EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    QStringList labels;
    // isVisibleTo asks whether the label would show once the window does, so labels hidden on
    // purpose are left out whatever the state of the window itself.
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisibleTo(&window)) labels << label->text();
    // findChildren returns the labels in object tree order, not in screen order; sorting keeps the
    // test from depending on how the window builds them.
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"File Name", "PTT", "Port", "Prompt"}));
    EXPECT_FALSE(window.PagePlaceholder()->isVisibleTo(&window));
}

// Save, Save As and Write Power follow ImageLoaded || CurrentFilePath, each time a popup opens.
struct EnablingProbe {
    // A popup and one command in it. The popup is named because the enabled state is worked out
    // when it opens, so a probe has to open the right one before it looks at the item.
    const char* popup;
    int command;
};
constexpr EnablingProbe kFileGated[] = {{"&File", dp::ID_FILE_SAVE},
                                        {"&File", dp::ID_FILE_SAVE_AS},
                                        {"&Program", dp::ID_PROGRAM_WRITE_POWER}};

// Checks the three gated commands against `enabled`, then New and Read, which must be enabled in
// either state: they are how a technician gets from an empty window to one with data. `when` names
// the step in the failure text.
void ExpectGatedCommands(const dp::CMainDlg& window, bool enabled, const char* when) {
    for (const EnablingProbe& probe : kFileGated)
        EXPECT_EQ(EnabledWhenOpened(window, probe.popup, probe.command), enabled)
            << when << ": command " << probe.command;
    EXPECT_TRUE(EnabledWhenOpened(window, "&File", dp::ID_FILE_NEW)) << when;
    EXPECT_TRUE(EnabledWhenOpened(window, "&Program", dp::ID_PROGRAM_READ)) << when;
}

// The in-process radio, holding Default.dat's image with a few calibration bytes changed.
struct InProcessRadio {
    // The changed bytes make a Read visible: were the radio's memory equal to Default.dat, an
    // image that was never filled would look the same as one read correctly.
    explicit InProcessRadio(const dp::CalibData& loaded) {
        model.Memory() = loaded.DefaultImage;
        // The cast wraps 0xFF + 1 to 0x00, so the byte differs from the default whatever its value
        // was.
        model.Memory()[0xF400] = static_cast<std::uint8_t>(loaded.DefaultImage[0xF400] + 1);
        model.Memory()[0xF701] = 0x01;  // Rx Tuning high byte, still within 0x3FF
        // Flipping the lowest bit changes the byte by exactly one, up or down, and so cannot
        // overflow.
        model.Memory()[0xFCE8] = static_cast<std::uint8_t>(loaded.DefaultImage[0xFCE8] ^ 0x01);
    }
    // Must stay declared before `port`, whose initializer takes this model: members are
    // initialized in the order of their declaration.
    sim::RadioModel model;
    std::shared_ptr<dptest::SimulatedPort> port = std::make_shared<dptest::SimulatedPort>(model);
};

// Walks through both halves of the condition in turn: Read turns it on through ImageLoaded with no
// path, Save As and Open through the path, and New must clear both each time. A New that forgot
// one of them would leave the commands enabled at the next check.
TEST(MenuEnabling, FollowsReadOpenSaveAndNew) {
    MainWindowFixture fixture;
    dp::CMainDlg& window = *fixture.window;
    ExpectGatedCommands(window, false, "after start");

    InProcessRadio radio(fixture.data);
    fixture.link.SetPort(radio.port);
    window.OnCommand(dp::ID_PROGRAM_READ);
    ExpectGatedCommands(window, true, "after Read");

    window.OnCommand(dp::ID_FILE_NEW);
    ExpectGatedCommands(window, false, "after New");

    // After New there is neither an image nor a path, so the command is run by id although its
    // menu item is disabled. The queued answer stands for the name the technician picks.
    const fs::path saved = fixture.paths.DataFolder / "saved.dat";
    fixture.presenters.fileAnswers.push_back(saved);
    window.OnCommand(dp::ID_FILE_SAVE);  // no current file: behaves as Save As
    ASSERT_TRUE(fs::exists(saved));
    ExpectGatedCommands(window, true, "after Save As");

    window.OnCommand(dp::ID_FILE_NEW);
    fixture.presenters.fileAnswers.push_back(saved);
    window.OnCommand(dp::ID_FILE_OPEN);
    ExpectGatedCommands(window, true, "after Open");
}

// Follows a Read from the menu command to the result: the prompt, the loaded flag, the image, the
// number of requests on the wire, and the things a Read must leave alone, which are the file name
// and the message box.
TEST(ReadCommand, FillsTheImageShowsSuccessAndRefreshesNothingElse) {
    MainWindowFixture fixture;
    InProcessRadio radio(fixture.data);
    fixture.link.SetPort(radio.port);

    fixture.window->OnCommand(dp::ID_PROGRAM_READ);

    EXPECT_EQ(fixture.window->PromptField()->text(), "Read success!");
    EXPECT_TRUE(fixture.data.ImageLoaded);
    // Compares the window of calibration addresses that a Read covers, from kWindowStart up to but
    // not including kWindowEnd; bytes outside it are not part of the check.
    EXPECT_TRUE(std::equal(fixture.data.ParamImage.begin() + dp::kWindowStart,
                           fixture.data.ParamImage.begin() + dp::kWindowEnd,
                           radio.model.Memory().begin() + dp::kWindowStart));
    // One request frame goes out for each block, so 286 writes mean that every block was asked for
    // once and none was retried.
    EXPECT_EQ(radio.port->writes.size(), 286u);
    EXPECT_TRUE(fixture.window->FileNameField()->text().isEmpty());
    EXPECT_TRUE(fixture.presenters.messages.empty());
}

// The Read stops before any transfer, so ImageLoaded stays false. With no current file either,
// both halves of the Save condition are false.
TEST(ReadCommand, WithoutAPortSaysSoAndKeepsSaveDisabled) {
    MainWindowFixture fixture;
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    EXPECT_EQ(fixture.window->PromptField()->text(), "Port Invail");
    EXPECT_FALSE(fixture.data.ImageLoaded);
    EXPECT_FALSE(EnabledWhenOpened(*fixture.window, "&File", dp::ID_FILE_SAVE));
}

TEST(WritePowerCommand, SendsThePowerTableAfterARead) {
    MainWindowFixture fixture;
    InProcessRadio radio(fixture.data);
    fixture.link.SetPort(radio.port);
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    radio.model.Memory()[0xF400] = 0;  // the write must put the read value back
    // Drops the 286 request frames of the Read, so that the counts below cover the Write Power
    // command alone.
    radio.port->writes.clear();

    fixture.window->OnCommand(dp::ID_PROGRAM_WRITE_POWER);

    // The radio's Power table is read for the backup, written, and read back.
    std::size_t reads = 0;
    // Frames are sorted by their third byte: 0xFF there marks a read request, and the rest count
    // as writes.
    std::size_t writes = 0;
    for (const auto& frame : radio.port->writes) {
        ASSERT_GE(frame.size(), 6u);
        EXPECT_EQ(frame[1], 0xFF);
        (frame[2] == 0xFF ? reads : writes) += 1;
        // At each write the count of reads must be exactly 77. Fewer would mean that the backup
        // was incomplete when the first byte changed; more would mean that reading back began
        // before the last write.
        if (frame[2] == 0x00) {
            EXPECT_EQ(reads, 77u) << "a write before the backup was read";
        }
    }
    // 77 blocks for the backup and the same 77 for reading back, 154 in all. The number of writes
    // is left open, as long as there is at least one.
    EXPECT_EQ(reads, 2 * 77u);
    EXPECT_GT(writes, 0u);
    EXPECT_EQ(radio.model.Memory()[0xF400], fixture.data.ParamImage[0xF400]);
    EXPECT_EQ(fixture.window->PromptField()->text(), "Verified");
    EXPECT_TRUE(fixture.presenters.messages.empty());

    // Beside the Read's backup, the radio's former table: the 0 written over 0xF400 above.
    const fs::path backups = fixture.paths.DataFolder / "backups";
    // A directory iterator gives entries in no fixed order, hence the sort before the two files
    // are told apart.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(backups)) kept.push_back(entry.path());
    // The read's backup, then the write's: put by what made them, whatever their seconds.
    std::sort(kept.begin(), kept.end(), [](const fs::path& a, const fs::path& b) {
        // The first 16 characters of a name are the part that varies with time. Comparing from
        // there on puts "before-write-power.dat" ahead of "read.dat", since b sorts before r.
        return a.filename().string().substr(16) < b.filename().string().substr(16);
    });
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].filename().string().substr(16), "before-write-power.dat");
    EXPECT_EQ(kept[1].filename().string().substr(16), "read.dat");
    dp::ParamFileContents contents;
    ASSERT_TRUE(dp::ReadParamFile(kept[0], contents).ok);
    // The 0 proves that the backup came from the radio as it stood before the write. A copy of the
    // window's image would hold the value from the Read instead.
    EXPECT_EQ(contents.image[0xF400], 0);
}

// The radio acknowledges the session but loses the byte at 0xF420, so only reading back can reveal
// it. The prompt then says "Complete" in place of "Verified", and the message names the table,
// point and address.
TEST(WritePowerCommand, AWriteTheRadioDidNotKeepIsNamedInAMessage) {
    MainWindowFixture fixture;
    InProcessRadio radio(fixture.data);
    sim::RadioModel losing(sim::RadioModel::Faults{.lostWriteAt = 0xF420});
    losing.Memory() = radio.model.Memory();
    fixture.link.SetPort(std::make_shared<dptest::SimulatedPort>(losing));
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    // The XOR makes the window's byte differ from the radio's. Without it the radio would already
    // hold the right value, and a lost write would leave nothing to find.
    fixture.data.ParamImage[0xF420] ^= 0x11;  // what the radio will not take

    fixture.window->OnCommand(dp::ID_PROGRAM_WRITE_POWER);

    EXPECT_EQ(fixture.window->PromptField()->text(), "Complete");
    ASSERT_EQ(fixture.presenters.messages.size(), 1u);
    const std::string message = fixture.presenters.messages[0].text.toStdString();
    EXPECT_NE(message.find("Power 30M point 9 (Low) at 0xF420"), std::string::npos) << message;
    EXPECT_NE(message.find("1 byte differs"), std::string::npos) << message;
    EXPECT_EQ(fixture.window->PromptField()->toolTip().toStdString(), message);
}

// The radio answers ten requests and is silent from the eleventh on. Ten blocks of 8 bytes counted
// from 0xF400 end at 0xF44F, so the block named is 0xF450, the 11th of 286, with none of its 12
// reply bytes received.
TEST(ReadCommand, AFailedReadNamesItsBlockOnThePromptsTooltip) {
    MainWindowFixture fixture;
    sim::RadioModel stopping(sim::RadioModel::Faults{.stopAfter = 10});
    fixture.link.SetPort(std::make_shared<dptest::SimulatedPort>(stopping));

    fixture.window->OnCommand(dp::ID_PROGRAM_READ);

    EXPECT_EQ(fixture.window->PromptField()->text(), "Read fail!");
    EXPECT_EQ(fixture.window->PromptField()->toolTip(),
              "block 0xF450 (11 of 286): 0 of 12 reply bytes");
    // A Read that fails makes no backup; not even the folder is created.
    EXPECT_FALSE(fs::exists(fixture.paths.DataFolder / "backups"));
}

TEST(OpenCommand, WrongSignatureShowsMismatchAndChangesNothing) {
    MainWindowFixture fixture;
    // `auto` takes copies here, not references, so these keep the state from before the Open and
    // can be compared with the fixture's data afterwards.
    const auto freqBefore = fixture.data.FreqBlock;
    const auto imageBefore = fixture.data.ParamImage;
    // The file has exactly the right size, so it cannot be refused for its length; the signature
    // at its start is what does not match.
    std::vector<std::uint8_t> bytes(dp::kParamFileSize, 0x5A);
    const fs::path foreign = fixture.paths.DataFolder / "foreign.dat";
    WriteBytes(foreign, bytes);
    fixture.presenters.fileAnswers.push_back(foreign);

    fixture.window->OnCommand(dp::ID_FILE_OPEN);

    ASSERT_EQ(fixture.presenters.messages.size(), 1u);
    EXPECT_EQ(fixture.presenters.messages[0].caption, "Debug Parameter");
    EXPECT_EQ(fixture.presenters.messages[0].text, QString::fromUtf8("文件不匹配"));
    EXPECT_EQ(fixture.data.FreqBlock, freqBefore);
    EXPECT_EQ(fixture.data.ParamImage, imageBefore);
    EXPECT_TRUE(fixture.data.CurrentFilePath.empty());
    EXPECT_TRUE(fixture.window->FileNameField()->text().isEmpty());
    EXPECT_FALSE(EnabledWhenOpened(*fixture.window, "&File", dp::ID_FILE_SAVE));
}

// The cancelled Open comes first, while the field is still empty, so that a path shown by mistake
// would be noticed. The second Open then works on a copy in the data folder.
TEST(OpenCommand, ShowsThePathAndCancelChangesNothing) {
    MainWindowFixture fixture;
    fixture.window->OnCommand(dp::ID_FILE_OPEN);  // no answer queued: cancelled
    EXPECT_TRUE(fixture.window->FileNameField()->text().isEmpty());
    EXPECT_TRUE(fixture.presenters.messages.empty());

    const fs::path copy = fixture.paths.DataFolder / "copy.dat";
    fs::copy_file(dpapptest::BuiltDefaultDat(), copy);
    fixture.presenters.fileAnswers.push_back(copy);
    fixture.window->OnCommand(dp::ID_FILE_OPEN);
    EXPECT_EQ(fixture.window->FileNameField()->text().toStdString(), copy.string());
}

TEST(OpenCommand, UnreadableFileReportsTheSystemError) {
    MainWindowFixture fixture;
    fixture.presenters.fileAnswers.push_back(fixture.paths.DataFolder / "missing.dat");
    fixture.window->OnCommand(dp::ID_FILE_OPEN);
    ASSERT_EQ(fixture.presenters.messages.size(), 1u);
    EXPECT_EQ(fixture.presenters.messages[0].caption, "Debug Parameter");
    // The wording comes from the system and may change with platform or language, so the test asks
    // only that there is some text.
    EXPECT_FALSE(fixture.presenters.messages[0].text.isEmpty());
    EXPECT_TRUE(fixture.window->FileNameField()->text().isEmpty());
}

// A file command and the request it must hand to the file dialog: open or save, offered name,
// filter and default suffix.
struct DialogCase {
    const char* name;
    int command;
    dp::FileDialogRequest::Kind kind;
    const char* defaultName;
    const char* filter;
    const char* suffix;
};

class FileDialogTest : public ::testing::TestWithParam<DialogCase> {};

// No answer is queued, so each dialog counts as cancelled: the request is recorded for inspection
// and no file is written or read.
TEST_P(FileDialogTest, StartsInDataWithItsFilterAndName) {
    MainWindowFixture fixture;
    fixture.data.ImageLoaded = true;  // so that Save reaches its dialog
    fixture.window->OnCommand(GetParam().command);
    ASSERT_EQ(fixture.presenters.fileRequests.size(), 1u);
    const dp::FileDialogRequest& request = fixture.presenters.fileRequests[0];
    EXPECT_EQ(request.kind, GetParam().kind);
    EXPECT_EQ(request.startFolder, fixture.paths.DataFolder);
    EXPECT_EQ(request.defaultName, GetParam().defaultName);
    EXPECT_EQ(request.filter, GetParam().filter);
    EXPECT_EQ(request.defaultSuffix, GetParam().suffix);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FileDialogTest,
    ::testing::Values(DialogCase{"Open", dp::ID_FILE_OPEN, dp::FileDialogRequest::Kind::Open, "",
                                 "Param Files (*.dat)", "dat"},
                      DialogCase{"Save", dp::ID_FILE_SAVE, dp::FileDialogRequest::Kind::Save,
                                 "Param", "Param Files (*.dat)", "dat"},
                      DialogCase{"Save As", dp::ID_FILE_SAVE_AS, dp::FileDialogRequest::Kind::Save,
                                 "Param", "Param Files (*.dat)", "dat"},
                      DialogCase{"Export", dp::ID_FILE_EXPORT, dp::FileDialogRequest::Kind::Save,
                                 "Param", "Data Files (*.txt)", "txt"}),
    dptest::CaseName{});

// The first save goes through the dialog and sets the current file; the second must reuse that
// path. Both the file's bytes and the number of dialog requests are checked, since either alone
// could hide a save that went elsewhere.
TEST(SaveCommands, SaveAsStampsAndShowsThePathThenSaveWritesInPlace) {
    MainWindowFixture fixture;
    const fs::path target = fixture.paths.DataFolder / "Param.dat";
    fixture.presenters.fileAnswers.push_back(target);
    fixture.window->OnCommand(dp::ID_FILE_SAVE_AS);
    EXPECT_EQ(fixture.window->FileNameField()->text().toStdString(), target.string());
    std::vector<std::uint8_t> bytes = ReadBytes(target);
    ASSERT_EQ(bytes.size(), dp::kParamFileSize);
    // The signature opens the file, ahead of everything else; it is what a later Open checks.
    EXPECT_TRUE(std::equal(dp::kFileSignature.begin(), dp::kFileSignature.end(), bytes.begin()));

    // Inverting the byte guarantees that it differs from the one just saved, so the comparison
    // below fails if the second save writes nothing.
    fixture.data.ParamImage[0xF410] ^= 0xFF;
    fixture.window->OnCommand(dp::ID_FILE_SAVE);  // no dialog: the current file
    EXPECT_EQ(fixture.presenters.fileRequests.size(), 1u);
    bytes = ReadBytes(target);
    // The frequency block comes first in the file and the image after it, so image address 0xF410
    // is found at kFreqBlockSize + 0xF410.
    EXPECT_EQ(bytes[dp::kFreqBlockSize + 0xF410], fixture.data.ParamImage[0xF410]);
}

TEST(SaveCommands, FailedSaveAsIsReportedAndKeepsTheFileState) {
    MainWindowFixture fixture;
    // The parent folder does not exist, so the file cannot be created and the save fails whatever
    // rights the test runs with.
    fixture.presenters.fileAnswers.push_back(fixture.folder.path() / "no-such-dir" / "x.dat");
    fixture.window->OnCommand(dp::ID_FILE_SAVE_AS);
    ASSERT_EQ(fixture.presenters.messages.size(), 1u);
    EXPECT_EQ(fixture.presenters.messages[0].caption, "Debug Parameter");
    EXPECT_TRUE(fixture.data.CurrentFilePath.empty());
    EXPECT_TRUE(fixture.window->FileNameField()->text().isEmpty());
}

TEST(ExportCommand, WritesTheTextAndReportsAFailedFile) {
    MainWindowFixture fixture;
    const fs::path text = fixture.paths.DataFolder / "Param.txt";
    fixture.presenters.fileAnswers.push_back(text);
    fixture.window->OnCommand(dp::ID_FILE_EXPORT);
    const std::vector<std::uint8_t> bytes = ReadBytes(text);
    // The expected text comes from the same ExportText function, so this checks that the command
    // writes that text unchanged, not what the format looks like.
    const std::string expected = dp::ExportText(fixture.data.ParamImage);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    EXPECT_TRUE(fixture.presenters.messages.empty());

    fixture.presenters.fileAnswers.push_back(fixture.folder.path() / "no-such-dir" / "x.txt");
    fixture.window->OnCommand(dp::ID_FILE_EXPORT);
    EXPECT_EQ(fixture.presenters.messages.size(), 1u);
}

// Every piece of state that New resets is first set to something else by hand, data and fields
// separately, so that each check below can fail by itself. The path is only a string here; New
// must not need the file to exist.
TEST(NewCommand, ReloadsDefaultAndClearsFileStateAndPrompt) {
    MainWindowFixture fixture;
    const auto defaultImage = fixture.data.ParamImage;
    fixture.data.ParamImage[0xF400] ^= 0xFF;
    fixture.data.ImageLoaded = true;
    fixture.data.CurrentFilePath = "/tmp/some.dat";
    fixture.window->Ui().SetFileName(fixture.data.CurrentFilePath);
    fixture.window->Ui().SetPrompt("Read success!");

    fixture.window->OnCommand(dp::ID_FILE_NEW);

    EXPECT_EQ(fixture.data.ParamImage, defaultImage);
    EXPECT_FALSE(fixture.data.ImageLoaded);
    EXPECT_TRUE(fixture.window->FileNameField()->text().isEmpty());
    EXPECT_TRUE(fixture.window->PromptField()->text().isEmpty());
}

// Starting PTT leaves mode 0x40 outstanding, so a test record for mode 0x42 is turned down. The
// message must end with the name of the mode that is in the way, not the one that was asked for.
TEST(ModeConflict, IsShownInAMessageBoxWithTheTitle) {
    MainWindowFixture fixture;
    InProcessRadio radio(fixture.data);
    fixture.link.SetPort(radio.port);
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    ASSERT_EQ(dp::SendPttStart(fixture.window->RadioLink(), 0x40), dp::kLinkOk);
    EXPECT_EQ(fixture.window->PttField()->text(), "Power");

    ASSERT_EQ(dp::SendTestRecord(fixture.window->RadioLink(), 0x42, 0x00), dp::kLinkModeConflict);
    ASSERT_EQ(fixture.presenters.messages.size(), 1u);
    EXPECT_EQ(fixture.presenters.messages[0].caption, "Debug Parameter");
    EXPECT_TRUE(fixture.presenters.messages[0].text.endsWith("Power"));
    fixture.window.reset();  // it ends the PTT on the radio, which must still be there
}

// Enter and Escape reach no default button and do not close the window, from the window or a
// field, and a filter installed later on a child (as the pages do) still sees them first.
TEST(KeyFiltering, EnterAndEscapeDoNothing) {
    MainWindowFixture fixture;
    dp::CMainDlg& window = *fixture.window;
    auto* button = new QPushButton("default", &window);  // would take Enter in a plain dialog
    button->setDefault(true);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });

    // Counts key presses and returns false, so the event goes on to the filters installed before
    // it. Qt calls the filter installed last first; the window's own filter therefore must not be
    // what decides whether this one sees a key.
    struct Seen : QObject {
        int keys = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) ++keys;
            return false;
        }
    } laterFilter;
    window.PortField()->installEventFilter(&laterFilter);

    for (QWidget* target :
         {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.PortField()),
          static_cast<QWidget*>(button)}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(target, key);
            // Lets anything the key may have posted run before the window's visibility is checked.
            QApplication::processEvents();
            EXPECT_TRUE(window.isVisible()) << "key " << key;
        }
    }
    EXPECT_EQ(clicks, 0);
    // The filter sits on the Port field alone, which gets Return, Enter and Escape once each:
    // three presses.
    EXPECT_EQ(laterFilter.keys, 3);
    // QDialog::Rejected is 0 as well, so this rules out an accept by Enter, while the visibility
    // check above covers a close by Escape.
    EXPECT_EQ(window.result(), 0);
}

// There are ten tabs but only eight page slots, and the last two tabs share one text, so a tab's
// text does not identify it; its index does.
TEST(Tabs, TenItemsInTheOrderTheInsertionsGive) {
    MainWindowFixture fixture;
    QStringList texts;
    for (int i = 0; i < fixture.window->TabControl()->count(); ++i)
        texts << fixture.window->TabControl()->tabText(i);
    EXPECT_EQ(texts, (QStringList{"Power", "Rx Tuning", "Tx Mod", "Tone Mod", "Signal Mod",
                                  "Rx Test", "SQL", "RSSI", "Sql Fine", "Sql Fine"}));
    EXPECT_EQ(fixture.window->TabControl()->currentIndex(), 0);
}

// A click on tab `clicked` and the one page slot that must be showing afterwards.
struct TabCase {
    const char* name;
    bool full;
    int clicked;
    int shownSlot;
};

class TabClickTest : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabClickTest, SwitchesThePageOnlyWhenFull) {
    MainWindowFixture fixture(GetParam().full);
    dp::CMainDlg& window = *fixture.window;
    if (GetParam().full) window.resize(window.width(), window.height());
    QTabBar* tabs = window.TabControl();
    // The click is sent straight to the tab bar, so it arrives even in the plain window, where the
    // bar lies below the visible area.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(GetParam().clicked).center());
    // The tab itself changes in both modes. Only the page differs: in the plain window a click on
    // tab 7 leaves slot 0 showing, in the full one it shows slot 7.
    EXPECT_EQ(tabs->currentIndex(), GetParam().clicked);
    for (int slot = 0; slot < dp::kPageSlots; ++slot) {
        ASSERT_NE(window.Page(slot), nullptr);
        EXPECT_EQ(window.Page(slot)->isVisibleTo(&window), slot == GetParam().shownSlot)
            << "slot " << slot;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TabClickTest,
                         ::testing::Values(TabCase{"plain tab 2", false, 2, 0},
                                           TabCase{"plain tab 7", false, 7, 0},
                                           TabCase{"full tab 2", true, 2, 2},
                                           TabCase{"full tab 7", true, 7, 7}),
                         dptest::CaseName{});

TEST(Pages, EightSlotsWithTheirDialogsInThePageRectangle) {
    MainWindowFixture fixture;
    dp::CMainDlg& window = *fixture.window;
    // Dialog ids by slot. They do not rise with the slot number, so a new page needs its id put at
    // the right index.
    constexpr int kDialogs[dp::kPageSlots] = {136, 176, 179, 177, 178, 180, 181, 182};
    QRect expected = window.PagePlaceholder()->rect();
    // setLeft and setTop move one edge and keep the opposite one, so the rectangle shrinks. A
    // placeholder of 600 x 400 gives a page at (20, 30) of 580 x 370.
    expected.setLeft(expected.left() + 20);
    expected.setTop(expected.top() + 30);
    EXPECT_EQ(window.PageRect(), expected);
    for (int slot = 0; slot < dp::kPageSlots; ++slot) {
        ASSERT_NE(window.Page(slot), nullptr);
        EXPECT_EQ(window.Page(slot)->DialogId(), kDialogs[slot]);
        EXPECT_EQ(window.Page(slot)->parentWidget(), window.TabControl());
        EXPECT_EQ(window.Page(slot)->geometry(), expected);
    }
}

TEST(Pages, DestroyedInSlotOrderAfterCommitting) {
    auto fixture = std::make_unique<MainWindowFixture>();
    std::vector<int> order;
    for (int slot = 0; slot < dp::kPageSlots; ++slot) {
        QObject::connect(fixture->window->Page(slot), &QObject::destroyed,
                         [&order, slot] { order.push_back(slot); });
    }
    // The window is destroyed here, while `order` still exists. Left to the end of the test,
    // `order` would go first, being declared later, and the lambdas would write into a dead
    // vector.
    fixture->window.reset();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(WindowSize, EndsOnePixelAboveTheLineUnlessFull) {
    MainWindowFixture cut(false);
    const int lineTop = cut.window->HeaderLine()->mapTo(cut.window.get(), QPoint(0, 0)).y();
    // With the line at y = 100 the window is 99 high, and its last visible row is 98, so neither
    // the line nor anything below it shows.
    EXPECT_EQ(cut.window->height(), lineTop - 1);
    EXPECT_GE(cut.window->TabControl()->mapTo(cut.window.get(), QPoint(0, 0)).y(),
              cut.window->height());
    EXPECT_EQ(cut.window->minimumSize(), cut.window->maximumSize());  // not resizable

    MainWindowFixture full(true);
    const QRect tabs(full.window->TabControl()->mapTo(full.window.get(), QPoint(0, 0)),
                     full.window->TabControl()->size());
    // QRect::bottom() is top + height - 1, the last row of the tab control, so the full window
    // reaches at least that far.
    EXPECT_GE(full.window->height(), tabs.bottom());
    EXPECT_EQ(full.window->width(), cut.window->width());
}

TEST(AboutBox, ShowsTheVersionAndClosesWithOk) {
    MainWindowFixture fixture;
    QStringList texts;
    bool okClosed = false;
    // Takes the place of the dialog's modal loop: it looks at the dialog, clicks OK and returns
    // the result as the loop would.
    fixture.presenters.onModal = [&](QDialog& dialog) {
        for (QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
        // The button is looked up by object name, which is the control id written as a decimal
        // string. If it is missing, nothing is clicked and okClosed stays false.
        auto* ok = dialog.findChild<QPushButton*>(QString::number(dp::IDOK));
        if (ok) ok->click();
        okClosed = dialog.result() == QDialog::Accepted;
        return dialog.result();
    };
    fixture.window->OnCommand(dp::ID_HELP_ABOUT);
    ASSERT_EQ(fixture.presenters.modalTitles, QStringList{"About"});
    EXPECT_TRUE(texts.contains("Version 2.0.6.1"));
    EXPECT_TRUE(okClosed);
}

// The radio switched off: the Read names the port as gone, the Port field empties and the search
// starts again; switched on, the radio is found without a trip to the Port dialog.
TEST(PortGone, TheWindowSearchesAgainAndFindsTheRadioBack) {
    const dptest::TempDir folder("dp-gone");
    const std::string linkPath = (folder / "ttyRadio").string();
    const fs::path radiosimBinary = fs::path(DP_BIN_DIR) / "radiosim";
    auto radiosim = std::make_unique<dptest::RadiosimProcess>(
        radiosimBinary, std::vector<std::string>{"--link", linkPath});
    ASSERT_TRUE(radiosim->Started()) << radiosim->Output();
    // The port list holds nothing but the simulator's link, so the search cannot settle on a real
    // port of the machine.
    MainWindowFixture fixture(false, [linkPath] { return std::vector<std::string>{linkPath}; });
    auto portShown = [&] { return fixture.window->PortField()->text().toStdString() == linkPath; };
    // Bounds, not timing checks: the search needs a few probes at most.
    ASSERT_TRUE(QTest::qWaitFor(portShown, 20000));
    // A serial is set so that the caption has something to lose when the port goes away.
    fixture.window->Operations().SetSerial("SN-5");
    EXPECT_EQ(fixture.window->windowTitle(), "Debug Parameter - radio SN-5");

    // The simulator is gone before the Read starts, so the command meets a dead port that the
    // window still shows as connected.
    EXPECT_EQ(radiosim->Stop(), 0);
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    // Whichever radio comes back, it is not known to be that one.
    EXPECT_EQ(fixture.window->windowTitle(), "Debug Parameter");
    EXPECT_EQ(fixture.window->PromptField()->text(), "Read fail!");
    EXPECT_NE(fixture.window->PromptField()->toolTip().toStdString().find("the port " + linkPath +
                                                                          " is gone"),
              std::string::npos)
        << fixture.window->PromptField()->toolTip().toStdString();
    EXPECT_TRUE(fixture.window->PortField()->text().isEmpty());
    EXPECT_TRUE(fixture.search->Running());

    radiosim = std::make_unique<dptest::RadiosimProcess>(
        radiosimBinary, std::vector<std::string>{"--link", linkPath});
    ASSERT_TRUE(radiosim->Started()) << radiosim->Output();
    // qWaitFor keeps the event loop running while it waits, which the search needs to make
    // progress; the 20000 ms is an upper limit and the wait ends as soon as the port shows.
    ASSERT_TRUE(QTest::qWaitFor(portShown, 20000));
    fixture.window->OnCommand(dp::ID_PROGRAM_READ);
    EXPECT_EQ(fixture.window->PromptField()->text(), "Read success!");
    // Finding a radio on the same path does not bring SN-5 back: the serial stays empty until it
    // is set again.
    EXPECT_EQ(fixture.window->Operations().Serial(), "");
    radiosim->Stop();
}

}  // namespace
