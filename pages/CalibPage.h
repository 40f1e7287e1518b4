// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mechanism shared by every calibration page and the Sql Fine dialog.
//
// A page is a CCalibPage built from a PageDescription (PageDescription.h): the framework creates
// the band tabs (1064), the grid (1172), the frequency editor (1121), the value and combo-box
// editors with their up-downs, the side editors and the buttons of the description, and runs the
// shared mechanics on them: SetupPage, SetupGrid, FillGrid, CommitGrid, OpenCellEditor, the editor
// commits, SpinDelta, StoreCurrent / StoreAll, and the key filter (the event filter stands for
// PreTranslateMessage: Ctrl+C/V/X pass, hexadecimal digits and backspace into value editors,
// "1234567890.\b" into 1121; Enter, Escape and F2 as the page kind says).
//
// A page class derives from CCalibPage, passes its description, and overrides only what is its own:
//   - the press function of each of its own buttons, in the description (Store Current, Store
//     All, End and PTT End are the framework's),
//   - EnterRecord(row, col) when its Enter records are not "column 0: frequency record,
//     column c: image record of the column's sub and width" of the page's mode,
//   - EnterSideEditor(id) for Enter in a side editor,
//   - SpinDelta(upDown, step) when its up-downs count differently (Sql Fine).
// The class is kept in three files by collaborator: CalibPageControls.cpp makes the controls
// and lays them out, CalibPageKeys.cpp is the key filter, CalibPage.cpp runs the mechanics;
// what a cell shows and stores is CellRules.h, which has no widgets.
// Row r (from 1) of the current band b has its point at FreqOffset(r) and column c's field at
// ValueAddress(r, c). Live records go through the command builders with the page's Radio.
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <cstdint>
#include <span>
#include <vector>

#include "link/Radio.h"
#include "pages/LimitedEdit.h"
#include "pages/MsFlexGrid.h"
#include "pages/PageDescription.h"
#include "pages/PageHost.h"
#include "pages/UpDown.h"

class QKeyEvent;

namespace dp {

class CCalibPage : public CPageBase {
    Q_OBJECT
public:
    CCalibPage(PageDescription desc, Radio& radio, QWidget* parent);
    ~CCalibPage() override;

    // CPageBase: current band = first band with points; SetupPage; FillGrid.
    void OnInitDialog() override;
    // The buffers were replaced: open editors are hidden without committing, then FillGrid.
    void ReloadFromBuffers() override;
    // CommitGrid.
    void OnDestroy() override;
    void CommitToBuffers() override;

    // The shared mechanics, in the order a page uses them.
    void SetupPage();
    void SetupGrid();
    void FillGrid();
    // Editors first (live pages keep them open, offline pages close them), then every row of
    // the current band back into the buffers; a cell that does not parse is left alone.
    void CommitGrid();
    void OpenCellEditor();
    void CommitFreqEditor(bool keepOpen);
    void CommitValueEditor(int editor, bool keepOpen);
    void CommitComboEditor(int editor, bool keepOpen);
    void StoreCurrent();
    void StoreAll();
    // Band tab: commit the band being left, then fill the band of the new tab.
    void SelectTab(int tabIndex);

    int Band() const { return band_; }
    const PageDescription& Description() const { return desc_; }
    Radio& RadioLink() { return radio_; }
    CMSFlexGrid& Grid() { return *grid_; }
    QTabBar* Tabs() const { return tabs_; }
    // Any control of the page by its id (tab 1064, grid 1172, 1121, editors, up-downs, side
    // editors, buttons); null when the page has none.
    QWidget* Control(int id) const;
    QLineEdit* FreqEditor() const { return freqEditor_; }
    QLineEdit* ValueEditor(int editor) const;
    QComboBox* ComboEditor(int editor) const;
    CUpDown* EditorUpDown(int editor) const;
    QPushButton* Button(int id) const;

    // FreqBlock offset of row r's point and ParamImage address of row r, column c's field.
    std::uint16_t FreqOffset(int row) const;
    std::uint16_t ValueAddress(int row, int col) const;
    // One image record of the page's mode per field of `row`, in order, each its own exchange
    // whatever the one before it gave.
    void SendFieldRecords(int row, std::span<const FieldRecord> fields);
    // The row's point and, only once the radio accepted it, the row's `fields` as
    // SendFieldRecords sends them; false when the point was refused and nothing else went out.
    bool SendPointAndFields(int row, std::span<const FieldRecord> fields);
    // 1 on the right receiver side (the band's image base is that of "150M R" or "450M R" of
    // BandList11), else 0.
    std::uint8_t Side() const;
    // The control id of the focus widget when it belongs to this page, else 0.
    int FocusId() const;
    // A key press and release of Enter sent to the focus widget, so that it takes the path of
    // a typed Enter (what an up-down release turns into on live pages).
    static void SendSyntheticEnter();

protected:
    virtual void OnButton(int id);
    virtual void EnterRecord(int row, int col);
    virtual void EnterSideEditor(int id) { (void)id; }
    virtual void SpinDelta(CUpDown& upDown, int step);

    // The key filter; everything it does not swallow goes on to the widget.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    Radio& radio_;

private:
    // Writes the bands from `starts` (their `counts` entries) as the page stores them.
    void Store(std::span<const std::uint16_t> starts, std::span<const int> counts);
    struct Editor {
        QPointer<CLimitedEdit> edit;
        QPointer<QComboBox> combo;
        QPointer<CUpDown> upDown;
    };
    struct SideEditor {
        QPointer<CLimitedEdit> edit;
        QPointer<CUpDown> upDown;
    };

    void BuildControls();
    QRect PageRect(const DluRect& rect) const;
    void Relayout();
    void RegisterControl(QWidget* widget, int id);
    void OnMouseDown(int button, int shift, int x, int y);
    void OnUpDownStepDone();
    void OnUpDownReleased();
    bool FilterKeyPress(QObject* watched, QKeyEvent* key);
    bool FilterCharacter(int id, QChar ch) const;
    bool IsEditorId(int id) const;
    bool IsValueEditorId(int id) const;
    int EditorOfColumn(int col) const;
    // The first column shown in `editor`: the one whose items a combo editor holds.
    const ValueColumn* ColumnOfEditor(int editor) const;
    void HideEditors();
    void FillRow(int row);
    void CommitRow(int row);
    QString ValueText(int row, int col) const;
    std::int64_t ParseCell(const QString& text, bool& ok) const;
    QString PrintNumber(std::int64_t value) const;
    QRect CellEditorRect(int row, int col) const;

    PageDescription desc_;
    int band_ = 0;
    QPointer<QTabBar> tabs_;
    QPointer<QWidget> tabBody_;
    std::vector<std::pair<QPointer<QWidget>, DluRect>> layout_;
    QPointer<CMSFlexGrid> grid_;
    QPointer<CLimitedEdit> freqEditor_;
    std::vector<Editor> editors_;
    std::vector<SideEditor> sideEditors_;
    std::vector<QPointer<QPushButton>> buttons_;
    std::vector<std::pair<int, QPointer<QWidget>>> controls_;
    bool switchingTab_ = false;
    bool hiding_ = false;  // editors hidden by the page itself: no kill-focus commit
};

}  // namespace dp
