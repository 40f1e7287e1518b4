// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Resource numbers of the dialogs, controls and menu commands. Several controls share a number
// across dialogs (a number is unique only inside its dialog); each role gets its own name.

namespace dp {

// Dialogs (and the menu, which shares 180 with the Rx Test page: different resource kinds).
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_POWER_PAGE = 136;
constexpr int IDD_PORT_SETTING = 144;
constexpr int IDD_MAIN_DIALOG = 169;
constexpr int IDD_RX_TUNING_PAGE = 176;
constexpr int IDD_TONE_MOD_PAGE = 177;
constexpr int IDD_SIGNAL_MOD_PAGE = 178;
constexpr int IDD_TX_MOD_PAGE = 179;
constexpr int IDD_RX_TEST_PAGE = 180;
constexpr int IDD_SQL_PAGE = 181;
constexpr int IDD_RSSI_PAGE = 182;
constexpr int IDD_SQL_FINE_DIALOG = 183;
constexpr int IDR_MAIN_MENU = 180;

// Standard dialog buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Buttons of the pages and the Sql Fine dialog.
constexpr int IDC_BTN_READ = 1006;  // Sql Fine "Read"
constexpr int IDC_BTN_TEST = 1010;
constexpr int IDC_BTN_END = 1011;
constexpr int IDC_BTN_PTT_DTMF = 1014;
constexpr int IDC_BTN_STORE_ALL = 1022;
constexpr int IDC_BTN_STORE_CURRENT = 1023;
constexpr int IDC_BTN_PTT_START = 1026;
constexpr int IDC_BTN_PTT_1750 = 1027;
constexpr int IDC_BTN_PTT_END = 1061;
constexpr int IDC_BTN_AUTO = 1080;  // SQL and RSSI pages

// Editors, pickers and up-downs of the pages.
constexpr int IDC_EDIT_POWER_VALUE = 1028;
constexpr int IDC_SPIN_POWER_VALUE = 1039;
constexpr int IDC_SPIN_DTMF_CODE = 1049;
constexpr int IDC_EDIT_RX_TUNING_VALUE = 1067;
constexpr int IDC_SPIN_RX_TUNING_VALUE = 1068;
constexpr int IDC_EDIT_LEVEL_VALUE = 1069;  // Tone Mod levels, Signal Mod values
constexpr int IDC_SPIN_LEVEL_VALUE = 1070;
constexpr int IDC_EDIT_LIMIT_VALUE = 1071;  // Tx Mod limit control
constexpr int IDC_EDIT_MEV_VALUE = 1071;    // Tone Mod MEV byte
constexpr int IDC_COMBO_MIC_GAIN = 1072;    // Tx Mod; DISC gain on Rx Test
constexpr int IDC_COMBO_DISC_GAIN = 1072;
constexpr int IDC_SPIN_MEV_VALUE = 1072;  // Tone Mod
constexpr int IDC_COMBO_MOD_GAIN = 1073;  // Tx Mod; AUDIO gain on Rx Test
constexpr int IDC_COMBO_AUDIO_GAIN = 1073;
constexpr int IDC_SPIN_LIMIT_VALUE = 1074;
constexpr int IDC_EDIT_FINE_VALUE = 1075;  // Tx Mod and Rx Test fine values
constexpr int IDC_SPIN_FINE_VALUE = 1076;
constexpr int IDC_EDIT_RSSI_VALUE = 1077;
constexpr int IDC_SPIN_RSSI_VALUE = 1078;
constexpr int IDC_EDIT_DTMF_CODE = 1100;
constexpr int IDC_EDIT_FREQ = 1121;
constexpr int IDC_EDIT_SQL_VALUE = 1170;  // SQL page and Sql Fine dialog
constexpr int IDC_SPIN_SQL_VALUE = 1171;
constexpr int IDC_TAB_BAND = 1064;
constexpr int IDC_GRID = 1172;

// Main window.
constexpr int IDC_EDIT_PORT = 1030;
constexpr int IDC_EDIT_FILE_NAME = 1031;
constexpr int IDC_EDIT_PTT = 1032;
constexpr int IDC_EDIT_PROMPT = 1033;
constexpr int IDC_LINE_HEADER = 1080;  // etched line under the header strip
constexpr int IDC_TAB_PAGES = 1097;
constexpr int IDC_PAGE_PLACEHOLDER = 1098;

// Port Setting dialog: the button of port list entry n (from 0) is IDC_RADIO_PORT_FIRST + n.
constexpr int IDC_RADIO_PORT_FIRST = 1145;

// Menu commands.
constexpr int ID_SETTING_PORT = 32771;
constexpr int ID_FILE_NEW = 32774;
constexpr int ID_FILE_SAVE = 32775;
constexpr int ID_FILE_OPEN = 32776;
constexpr int ID_FILE_SAVE_AS = 32780;
constexpr int ID_HELP_ABOUT = 32781;
constexpr int ID_FILE_EXPORT = 32782;
constexpr int ID_PROGRAM_SQL_FINE = 32783;
constexpr int ID_PROGRAM_WRITE_POWER = 32784;
constexpr int ID_PROGRAM_READ = 32795;
constexpr int ID_PROGRAM_WRITE = 32796;
constexpr int ID_VIEW_CHARTS = 32797;     // the chart window, beside the pages
constexpr int ID_ALIGN_POWER = 32798;     // Align > Power...: the automatic power alignment
constexpr int ID_ALIGN_RECEIVER = 32799;  // Align > Receiver...: Rx Tuning, SQL and RSSI
// Align > Modulation... (Tx Mod, Tone Mod, Signal Mod) and Align > Receiver audio... (Rx Test).
constexpr int ID_ALIGN_MODULATION = 32800;
constexpr int ID_ALIGN_RECEIVER_AUDIO = 32801;
// The Records menu: the serial of the radio on the port, the records looked up, and who works.
constexpr int ID_RECORDS_SERIAL = 32805;
constexpr int ID_RECORDS_HISTORY = 32806;
constexpr int ID_RECORDS_OPERATOR = 32807;
constexpr int ID_RECORDS_LINE_QUALITY = 32811;  // the line's capability, control chart and yield
// Align > Release Radio: the end record of every test mode, for a radio left keyed.
constexpr int ID_ALIGN_RELEASE = 32812;
// Station > Run...: a whole radio aligned, written, verified and judged.
constexpr int ID_STATION_RUN = 32810;

}  // namespace dp
