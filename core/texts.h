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

// Said at start where there is no X11 session: without it the program can
// neither hold its key nor copy the screen.
inline constexpr char kNeedsX11[] =
    "グローバルキーと画面のコピーには X11 セッションが必要です。X11 のセッションで起動してください";

// Said once per run where the desktop does not tell which window has the
// focus (Wayland compositors without an interface for it).
inline constexpr char kActiveWindowUnknown[] =
    "このデスクトップはアクティブなウィンドウを教えないため、画面全体を保存しました";

// The dialog's list of keys, in the order of HotKeyTable.
inline constexpr const char* kHotKeyNames[3] = {"Print Screen", "F12", "HOME"};

}  // namespace vtrl::text
