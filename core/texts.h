#pragma once
// Every text the program shows, in UTF-8, except the error texts
// (core/messages.h), which take the names and paths they report.
#include "core/version.h"

namespace vtrl::text {

inline constexpr char kApplicationTitle[] = VTRL_PRODUCT_NAME;  // also the tray tip and every caption
inline constexpr char kTrayTip[] = VTRL_PRODUCT_NAME;

// The about panel.
inline constexpr char kAboutName[] = VTRL_PRODUCT_NAME;
inline constexpr char kAboutVersion[] = "Version " VTRL_PRODUCT_VERSION_TEXT;
inline constexpr char kAboutNotice[] = VTRL_NOTICE;

// The tray menu, top to bottom.
inline constexpr char kMenuSettings[] = "保存環境設定(&E)";
inline constexpr char kMenuPrintMode[] = "印刷モード (&P)";
inline constexpr char kMenuSuspend[] = "中断(&S)";
inline constexpr char kMenuSeparator[] = "-";
inline constexpr char kMenuExit[] = "終了(&X)";

// The settings dialog.
inline constexpr char kOk[] = "OK";
inline constexpr char kCancel[] = "キャンセル";
inline constexpr char kModeGroup[] = "保存モード";
inline constexpr char kModeDesktop[] = "Desktop全体";
inline constexpr char kModeWindow[] = "Active Window";
inline constexpr char kClientOnly[] = "クライアント領域のみ保存";
inline constexpr char kSaveAsJpeg[] = "Jpeg で保存";
inline constexpr char kLabelName[] = "保存名";
inline constexpr char kLabelCount[] = "保存カウント";
inline constexpr char kLabelFolder[] = "保存フォルダ";
inline constexpr char kLabelQuality[] = "圧縮率";
inline constexpr char kLabelHotKey[] = "ホットキー";
// The folder browser's instruction above the tree.
inline constexpr char kChooseFolder[] = "保存先の選択";

// Said at start where no window can show: neither an X display nor a
// Wayland one that Qt can open.
inline constexpr char kNeedsDesktop[] =
    "デスクトップのセッション (X11 または Wayland) の中で起動してください。Wayland では Qt の Wayland プラグイン (qt6-wayland) か XWayland が必要です";

// The command line. The options themselves are in core/command.h.
inline constexpr char kUsage[] =
    "使い方: vtrl [命令]\n"
    "\n"
    "命令なしで起動すると、常駐して画面を取り込みます。\n"
    "命令は起動中の Vistrel に送られます:\n"
    "  --capture     ホットキーを押したときと同じように、いま取り込みます\n"
    "  --settings    保存環境設定を開きます\n"
    "  --print-mode  印刷モードを切り替えます\n"
    "  --suspend     中断を切り替えます\n"
    "  --quit        設定を保存して終了します\n"
    "  --help        この説明を表示します\n"
    "  --version     版を表示します\n"
    "\n"
    "Wayland のデスクトップでは、vtrl --capture をデスクトップのキーボード設定でキーに割り当ててください。\n";
inline constexpr char kVersionLine[] = VTRL_PRODUCT_NAME " " VTRL_PRODUCT_VERSION_TEXT " (" VTRL_FILE_VERSION_TEXT ")";
inline constexpr char kBadArgument[] = "不明な引数です: ";
inline constexpr char kNoInstance[] = "Vistrel は起動していません。先に vtrl を起動してください";
inline constexpr char kNoAnswer[] = "起動中の Vistrel から応答がありません";
inline constexpr char kInstanceBusy[] =
    "Vistrel はいまメニュー、メッセージ、または保存環境設定を表示しているため、命令を実行しませんでした";
inline constexpr char kCaptureSuspended[] = "取り込みは中断中です。vtrl --suspend で再開します";
inline constexpr char kInstanceWaiting[] =
    "Vistrel はいまデスクトップの画面取り込みサービスの応答を待っているため、命令を実行しませんでした";
inline constexpr char kNoWindowToCapture[] =
    "アクティブなウィンドウがないため (Vistrel 自身のウィンドウは取り込みません)、何も保存しませんでした。取り込むウィンドウを選んでから実行してください";
inline constexpr char kCommandFailed[] = "命令を実行しましたが、エラーになりました。Vistrel のエラー表示を見てください";
inline constexpr char kVersionMismatch[] =
    "起動中の Vistrel はこの vtrl と版が違うため、命令が通じませんでした。Vistrel を終了してから起動し直してください";
inline constexpr char kInstanceNotListening[] =
    "Vistrel は起動していますが、命令を受け付けられません。Vistrel を終了してから起動し直してください";
// The socket's folder is not the user's own alone, or another user listens there.
inline constexpr char kUntrustedChannel[] =
    "命令の受け口がほかのユーザーのものか、ほかのユーザーも書き込めるフォルダにあるため、命令を送りませんでした";
// Said by the instance whose command channel cannot be opened.
inline constexpr char kCommandsUnavailable[] =
    "命令の受け口を開けないため、vtrl --capture などの命令は使えません。Vistrel を終了してから起動し直してください";
// Said once where the desktop shows no notification area.
inline constexpr char kNoTray[] =
    "通知領域がないため、アイコンは表示されません。vtrl --settings などの命令で操作できます (vtrl --help)";

// Said after why the settings file could not be read at the start: the
// program runs on its defaults, keeps nothing, and replaces no file.
inline constexpr char kSettingsNotKept[] =
    "この実行中は設定を保存しません。取り込みは既にあるファイルに上書きせず、空いている番号で保存します。ファイルを直すか取り除いてから、Vistrel を起動し直してください";
// Said after why the settings file could not be parsed, once a copy is kept:
// the place of that copy goes between the two.
inline constexpr char kSettingsKeptAs[] = "読めなかったファイルは \"";
inline constexpr char kSettingsStartAnew[] =
    "\" として残しました。設定は既定値に戻り、次に保存するときに新しいファイルになります。それまで取り込みは既にあるファイルに上書きせず、空いている番号で保存します";

// Said once per run where the desktop does not tell which window has the
// focus (Wayland compositors without an interface for it).
inline constexpr char kActiveWindowUnknown[] =
    "このデスクトップはアクティブなウィンドウを教えないため、画面全体を保存しました";

// Said once per run when KWin refuses the program its screenshots (an entry
// not installed, or not yet in KWin's cache): the capture goes through the
// screenshot portal, and the next one tries KWin again.
inline constexpr char kCompositorRefused[] =
    "KWin が画面の取り込みを許可しないため、スクリーンショットのポータルで取り込みます。インストールした直後なら kbuildsycoca5 を実行するか、ログインし直してください";

// Said on stderr when the program is told to end while a capture waits for
// the desktop's screenshot portal.
inline constexpr char kCaptureEndedWithProgram[] = "Vistrel が終了するため、取り込みを取りやめました";

// Said once per failure when the program's key cannot be had
// (KeyRefusedNotice puts them together): the key, who likely holds it, and
// what to do. {} stands for a key's name, {} in kKeyChooseOther for the
// other keys ("F12 か HOME").
inline constexpr char kKeyRefused[] = "ホットキー {} を登録できませんでした。";
inline constexpr char kKeyHeldByProgram[] =
    "ほかのプログラム (OneDrive、Dropbox、キーボードのユーティリティなど) がこのキーを使っています。";
inline constexpr char kKeyHeldByDesktop[] =
    "デスクトップのキー割り当て (スクリーンショットのキーなど) か、ほかのプログラムがこのキーを使っています。";
inline constexpr char kKeyHeldBySnipping[] = "Windows の設定で、Print Screen キーが画面の切り取りを開くようになっています。";
inline constexpr char kKeyChooseOther[] = "保存環境設定でホットキーを {} に変えるか、";
inline constexpr char kKeyReleaseProgram[] = "そのプログラムの設定でキーを外してください";
inline constexpr char kKeyReleaseDesktop[] = "デスクトップのキーボード設定でそのキーの割り当てを外してください";
inline constexpr char kKeyReleaseSnipping[] =
    "設定 › アクセシビリティ › キーボード で、Print Screen キーで画面の切り取りを開く設定をオフにしてください";
inline constexpr char kKeyOr[] = " か ";
// The shortcut portal decides for the desktop: there the user binds the
// command instead.
inline constexpr char kKeyNotBoundByPortal[] =
    "ホットキー {} をデスクトップに登録できませんでした。デスクトップのキーボード設定で、vtrl --capture をキーに割り当ててください";

// What the desktop's shortcut settings list for the program's key (the
// shortcut portal's description of it).
inline constexpr char kShortcutDescription[] = "画面を取り込んで保存する";

// The dialog's list of keys, in the order of HotKeyTable.
inline constexpr const char* kHotKeyNames[3] = {"Print Screen", "F12", "HOME"};

}  // namespace vtrl::text
