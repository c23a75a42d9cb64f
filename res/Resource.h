/*
 * Named numbers shared by the loaders in Resources.cpp and Strings.cpp and by the art generator.
 * IDB_ values name bitmaps under :/bitmaps, IDI_ values name icons, IDC_ values name cursors and
 * IDS_ values name entries of the string table. Each number is itself the key, so changing one
 * means renaming its artwork file or string table entry as well.
 */
#pragma once

// Resource numbers: bitmaps, icons, cursors and strings keep the numbers the program was
// designed with; the artwork files are named by them (":/bitmaps/<id>.png").

// Image-button bars, four looks each.
constexpr unsigned IDB_WINDOW_PRESSED = 136, IDB_WINDOW_DISABLED = 137, IDB_WINDOW_HOT = 138, IDB_WINDOW_NORMAL = 139;
// A bar's four constants must match the ids artgen passes to renderBar for that bar. For the idle
// bar those are normal 143, hot 142, pressed 140 and disabled 141.
constexpr unsigned IDB_IDLE_PRESSED = 140, IDB_IDLE_DISABLED = 141, IDB_IDLE_HOT = 142, IDB_IDLE_NORMAL = 143;
// The disabled number is not next to the other three. artgen writes 175 for the playing bar's
// disabled look and 176 for the recording bar's.
constexpr unsigned IDB_PLAYING_PRESSED = 166, IDB_PLAYING_HOT = 167, IDB_PLAYING_NORMAL = 168, IDB_PLAYING_DISABLED = 175;
constexpr unsigned IDB_RECORDING_PRESSED = 169, IDB_RECORDING_HOT = 170, IDB_RECORDING_NORMAL = 171,
                   IDB_RECORDING_DISABLED = 176;
// Only three looks exist here. artgen saves the normal picture under 174 a second time in place of
// a disabled one.
constexpr unsigned IDB_RESTORE_PRESSED = 172, IDB_RESTORE_HOT = 173, IDB_RESTORE_NORMAL = 174;
constexpr unsigned IDB_MENU_PRESSED = 200, IDB_MENU_DISABLED = 201, IDB_MENU_HOT = 202, IDB_MENU_NORMAL = 203;
constexpr unsigned IDB_INFO_PRESSED = 204, IDB_INFO_DISABLED = 205, IDB_INFO_HOT = 206, IDB_INFO_NORMAL = 207;
constexpr unsigned IDB_CANCEL_NORMAL = 208, IDB_CANCEL_PRESSED = 209, IDB_CANCEL_DISABLED = 210, IDB_CANCEL_HOT = 211;

// Main window frame and its indicators.
constexpr unsigned IDB_PLAYING_FIRST = 144;  // 144 to 150, the playing animation
// The lit and unlit recording indicator, drawn by recordingFrame in artgen on the same panel as
// the playing animation.
constexpr unsigned IDB_RECORD_ON = 177, IDB_RECORD_OFF = 178;
constexpr unsigned IDB_PAGE_BACKGROUND = 195;
// The top edge is 215, apart from the other three edges. artgen saves it under that number.
constexpr unsigned IDB_FRAME_BOTTOM = 196, IDB_FRAME_LEFT = 197, IDB_FRAME_RIGHT = 198, IDB_FRAME_TOP = 215;

// Conversion window and about box.
constexpr unsigned IDB_PROGRESS_BAR = 212, IDB_PROGRESS_BACKGROUND = 213;
constexpr unsigned IDB_ABOUT = 214;

// Icons.
constexpr unsigned IDI_MAINFRAME = 219;
constexpr unsigned IDI_OPEN_FOLDER = 225;

// Cursors.
constexpr unsigned IDC_HAND_LINK = 106;   // the link hand
// LoadCursor maps only these two numbers to desktop shapes. Any other number gives the arrow.
constexpr unsigned IDC_SPLIT_BAR = 30980;  // the horizontal split bar

// Strings.
constexpr unsigned IDS_ABOUTBOX = 101;
// Each IDS number has a matching entry in the kStrings table in Strings.cpp. That table must stay
// in ascending order for the binary search. Several of these texts hold printf-style placeholders
// such as %s and %d.%d.%d, which callers must fill in.
constexpr unsigned IDS_VERSION_CHECKING = 32777, IDS_VERSION_YOURS = 32778, IDS_VERSION_NEWER = 32779,
                   IDS_VERSION_CURRENT = 32780, IDS_VERSION_LATEST = 32781, IDS_VERSION_FAILED = 32782,
                   IDS_VERSION_CAPTION = 32783;
constexpr unsigned IDS_OPEN_LINK = 32784;
constexpr unsigned IDS_INSTALL_CORRUPT = 32786;
constexpr unsigned IDS_TIP_CANCEL_CONVERSION = 32787;
constexpr unsigned IDS_TIP_INFORMATION = 32788, IDS_TIP_MENU = 32789, IDS_TIP_MINIMIZE = 32790,
                   IDS_TIP_MAXIMIZE = 32791, IDS_TIP_CLOSE = 32792, IDS_TIP_RESTORE = 32793,
                   IDS_TIP_SELECT_FILE = 32794, IDS_TIP_PLAY = 32795, IDS_TIP_RECORD = 32796,
                   IDS_TIP_RECORD_FROM_START = 32797, IDS_TIP_OPTIONS = 32798, IDS_TIP_STOP_PLAYING = 32799,
                   IDS_TIP_STOP_RECORDING = 32800;
// The labels run from 32804 to 32813 without gaps, each with its own text in kStrings.
constexpr unsigned IDS_LABEL_OUTPUT_FOLDER = 32804, IDS_LABEL_PROFILE = 32805, IDS_LABEL_VIDEO_PARAMS = 32806,
                   IDS_LABEL_AUDIO_PARAMS = 32807, IDS_LABEL_CODEC = 32808, IDS_LABEL_SIZE = 32809,
                   IDS_LABEL_CHANNEL = 32810, IDS_LABEL_BITRATE = 32811, IDS_LABEL_FPS = 32812,
                   IDS_LABEL_SAMPLE_RATE = 32813;
constexpr unsigned IDS_MOVIE_FRAMES = 32814, IDS_MOVIE_RATE = 32815, IDS_MOVIE_SIZE = 32816;
constexpr unsigned IDS_RECORDING_SOURCE = 32819;
constexpr unsigned IDS_TIP_OPEN_OUTPUT = 32821, IDS_TIP_BROWSE_OUTPUT = 32822, IDS_CHOOSE_OUTPUT_FOLDER = 32823;
