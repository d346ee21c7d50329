"""What the end-to-end suites of both platforms hold the program to, written
out as a user reads it in the manual: the texts, the settings with their
defaults and limits, the dialog's and the about panel's sizes, where the
settings are kept, the error texts, and the names the tests find windows by.

The program's sources are never read here: a wrong default or text in them
must fail a test. `python3 program_tables.py --check-headers` compares these
tables with the program's headers (the one place where the two meet).
"""
import os
import re
import sys

TITLE = "Vistrel"
# The icon's name, as the desktop entry and the installed icons name it.
ICON_NAME = "vistrel"

TEXT = {
    "kApplicationTitle": TITLE,
    # The tray menu, top to bottom; "&" marks the access key.
    "kMenuSettings": "保存環境設定(&E)",
    "kMenuPrintMode": "印刷モード (&P)",
    "kMenuSuspend": "中断(&S)",
    "kMenuExit": "終了(&X)",
    # The settings dialog.
    "kOk": "OK",
    "kCancel": "キャンセル",
    "kModeGroup": "保存モード",
    "kModeDesktop": "Desktop全体",
    "kModeWindow": "Active Window",
    "kClientOnly": "クライアント領域のみ保存",
    "kSaveAsJpeg": "Jpeg で保存",
    "kLabelName": "保存名",
    "kLabelCount": "保存カウント",
    "kLabelFolder": "保存フォルダ",
    "kLabelQuality": "圧縮率",
    "kLabelHotKey": "ホットキー",
    "kChooseFolder": "保存先の選択",
    "kHotKeyNames": ["Print Screen", "F12", "HOME"],
    # A start with neither an X display nor a Wayland one.
    "kNeedsDesktop": "デスクトップのセッション (X11 または Wayland) の中で起動してください。Wayland では Qt の Wayland プラグイン (qt6-wayland) か XWayland が必要です",
    # A command for a running instance, answered on the command line.
    "kNoInstance": "Vistrel は起動していません。先に vtrl を起動してください",
    "kCaptureSuspended": "取り込みは中断中です。vtrl --suspend で再開します",
    "kInstanceBusy": "Vistrel はいまメニュー、メッセージ、または保存環境設定を表示しているため、命令を実行しませんでした",
    # A capture that waited for the screenshot portal when the program was told to end.
    "kCaptureEndedWithProgram": "Vistrel が終了するため、取り込みを取りやめました",
    "kNoAnswer": "起動中の Vistrel から応答がありません",
    "kInstanceWaiting": "Vistrel はいまデスクトップの画面取り込みサービスの応答を待っているため、命令を実行しませんでした",
    "kCommandFailed": "命令を実行しましたが、エラーになりました。Vistrel のエラー表示を見てください",
    "kVersionMismatch": "起動中の Vistrel はこの vtrl と版が違うため、命令が通じませんでした。Vistrel を終了してから起動し直してください",
    "kInstanceNotListening": "Vistrel は起動していますが、命令を受け付けられません。Vistrel を終了してから起動し直してください",
    # The socket's folder or the one listening on it is another user's: the command is not sent.
    "kUntrustedChannel": "命令の受け口がほかのユーザーのものか、ほかのユーザーも書き込めるフォルダにあるため、命令を送りませんでした",
    # KWin refused its screenshots (no installed entry it knows): the portal took the capture; once a run.
    "kCompositorRefused": "KWin が画面の取り込みを許可しないため、スクリーンショットのポータルで取り込みます。"
                          "インストールした直後なら kbuildsycoca5 を実行するか、ログインし直してください",
    # Where the desktop shows no tray: said once at start.
    "kNoTray": "通知領域がないため、アイコンは表示されません。vtrl --settings などの命令で操作できます (vtrl --help)",
    "kCommandsUnavailable": "命令の受け口を開けないため、vtrl --capture などの命令は使えません。Vistrel を終了してから起動し直してください",
    # `vtrl --capture` in active-window mode when no window (but the program's own) has the focus.
    "kNoWindowToCapture": "アクティブなウィンドウがないため (Vistrel 自身のウィンドウは取り込みません)、何も保存しませんでした。取り込むウィンドウを選んでから実行してください",
    # Said after why the settings file could not be read: the run keeps nothing and replaces no file.
    "kSettingsNotKept": "この実行中は設定を保存しません。取り込みは既にあるファイルに上書きせず、空いている番号で保存します。"
                        "ファイルを直すか取り除いてから、Vistrel を起動し直してください",
    # Said after why the settings file could not be parsed, around the place of the copy kept.
    "kSettingsKeptAs": "読めなかったファイルは \"",
    "kSettingsStartAnew": "\" として残しました。設定は既定値に戻り、次に保存するときに新しいファイルになります。"
                          "それまで取り込みは既にあるファイルに上書きせず、空いている番号で保存します",
}

# The error texts, with {} where the name or path goes.
MESSAGE = {
    "NoDefaultPrinter": "既定のプリンタが選択されていません",
    # A capture's file that cannot be made (a FIFO or a link at its path among the reasons).
    "CannotCreateFile": "ファイル \"{}\" を作成できません",
    "InvalidRegistryType": "レジストリ値 '{}' のデータ型が不正です",
    "UnreadableSettingsFile": "設定ファイル \"{}\" の {} 行目を読めません",
    # The second {} is the system's reason.
    "CannotReadSettingsFile": "設定ファイル \"{}\" を読めません ({})",
    # The instance lock's folder (/tmp/vistrel-<uid>) is another user's: the folder, then that user's number.
    "LockFolderOfAnotherUser": "二重起動を防ぐためのフォルダ \"{}\" がほかのユーザー (UID {}) のものなので、起動できません。"
                               "XDG_RUNTIME_DIR を自分のフォルダに設定するか、管理者にこのフォルダを消してもらってください",
    # The program file cannot load its resident library: its path, then the loader's reason.
    "CannotLoadProgram": "Vistrel の本体 \"{}\" を読み込めないため起動できません ({})。Vistrel を入れ直してください",
    # A capture whose screenshot portal did not answer in time; {} is the wait in seconds.
    "ScreenCopyNoAnswer": "スクリーンショットのポータルが {} 秒待っても応答しないため、画面をコピーできません",
    # The screenshot portal answered that it failed (its backend, not the user).
    "ScreenCopyPortalFailed": "スクリーンショットのポータルが画面をコピーできませんでした。デスクトップのポータル (xdg-desktop-portal-kde など) のログを見てください",
    # KWin refused its screenshots and no portal copies the screen.
    "CompositorRefused": "KWin が画面の取り込みを許可しないため、画面をコピーできません。インストールした直後なら kbuildsycoca5 を実行するか、ログインし直してください",
    # KWin took the call for a screen copy but handed no picture in time; {} is the wait in seconds.
    "CompositorNoAnswer": "KWin が {} 秒待っても画面を渡さないため、画面をコピーできません",
}

# How long a capture waits for the screenshot portal (a person's answer to
# its permission question among it), in seconds.
PORTAL_ANSWER_SECONDS = 8
# The command that grants a refused screenshot permission, which the refusal's text gives.
GRANT_COMMAND = ("gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
                 "--object-path /org/freedesktop/impl/portal/PermissionStore "
                 "--method org.freedesktop.impl.portal.PermissionStore.SetPermission "
                 "screenshot true screenshot '' \"['yes']\"")

# The notice when the program's key cannot be had, by who likely holds it:
# {key} is the key's name as the dialog lists it, {others} the other keys.
KEY_NOTICE = {
    # Another program registered the key (Windows).
    "program": "ホットキー {key} を登録できませんでした。ほかのプログラム (OneDrive、Dropbox、キーボードのユーティリティなど) "
               "がこのキーを使っています。保存環境設定でホットキーを {others} に変えるか、そのプログラムの設定でキーを外してください",
    # Windows 11's own setting gives Print Screen to its screen capture.
    "snipping": "ホットキー {key} を登録できませんでした。Windows の設定で、Print Screen キーが画面の切り取りを開くようになっています。"
                "保存環境設定でホットキーを {others} に変えるか、設定 › アクセシビリティ › キーボード で、"
                "Print Screen キーで画面の切り取りを開く設定をオフにしてください",
    # Another X client grabbed the key.
    "desktop": "ホットキー {key} を登録できませんでした。デスクトップのキー割り当て (スクリーンショットのキーなど) "
               "か、ほかのプログラムがこのキーを使っています。保存環境設定でホットキーを {others} に変えるか、"
               "デスクトップのキーボード設定でそのキーの割り当てを外してください",
    # The desktop's shortcut portal refused the key or bound none.
    "portal": "ホットキー {key} をデスクトップに登録できませんでした。デスクトップのキーボード設定で、vtrl --capture をキーに割り当ててください",
}

# The nine settings in the order they are stored: kind, default and the range the dialog keeps.
SETTINGS = [
    {"name": "Folder", "kind": "Text", "default": "", "min": None, "max": None},
    {"name": "Name", "kind": "Text", "default": "", "min": None, "max": None},
    {"name": "Num", "kind": "Number16", "default": 0, "min": 0, "max": 32767},
    {"name": "Mode", "kind": "Number32", "default": 1, "min": None, "max": None},
    {"name": "Client", "kind": "Switch", "default": 0, "min": 0, "max": 1},
    {"name": "Print", "kind": "Switch", "default": 0, "min": 0, "max": 1},
    {"name": "Jpeg", "kind": "Switch", "default": 0, "min": 0, "max": 1},
    {"name": "Rate", "kind": "Number16", "default": 75, "min": 1, "max": 100},
    {"name": "HotKey", "kind": "Number32", "default": 0, "min": 0, "max": 2},
]
SETTING = {s["name"]: s for s in SETTINGS}
VALUE_NAMES = [s["name"] for s in SETTINGS]
DEFAULTS = {s["name"]: str(s["default"]) for s in SETTINGS}

KEY_PATH = "software\\morvane\\vtrl"
SECTION = "Env"

DIALOG_SIZE = (370, 171)  # client area
ABOUT_SIZE = (168, 70)  # client area
NUMBER_LIMIT = 5  # digits the number fields take

# The settings dialog's controls on Windows, by their numbers.
ENV_IDS = {"OKBtn": 1, "CancelBtn": 2, "FolderEd": 101, "NameEd": 102, "NumUd": 103, "ModeBox": 104, "ModeDesktop": 105,
           "ModeWindow": 106, "NumEd": 107, "ClientBox": 108, "JpegFlg": 109, "RateEd": 110, "Rateud": 111,
           "UpDnButton1": 112, "HotKeyBox": 113, "Label1": 114, "Label2": 115, "Label3": 116, "Label4": 117, "Label5": 118}

# The X11 program's window class and the roles of its windows.
X11 = {"kWindowClass": "vtrl", "kAboutPanelRole": "vistrel-about", "kSettingsDialogRole": "vistrel-settings",
       "kErrorBoxRole": "vistrel-error", "kFolderBrowserRole": "vistrel-folder"}


def message(name, *args):
    return MESSAGE[name].format(*args)


def settings_not_kept(problem):
    """The start's box for a settings file that could not be read: why, then what the run does."""
    return problem + "。" + TEXT["kSettingsNotKept"]


def settings_kept_aside(problem, kept):
    """The start's box for a settings file that could not be parsed, once a copy is kept at `kept`."""
    return problem + "。" + TEXT["kSettingsKeptAs"] + kept + TEXT["kSettingsStartAnew"]


def key_notice(holder, key):
    """The notice for a refused key (a name of TEXT["kHotKeyNames"])."""
    others = " か ".join(k for k in TEXT["kHotKeyNames"] if k != key)
    return KEY_NOTICE[holder].format(key=key, others=others)


# --- the one comparison with the program's sources -------------------------------

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def _c_literals(text):
    return set(bytes(s, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
               for s in re.findall(r'"((?:[^"\\]|\\.)*)"', text))


def header_differences():
    """Where the program's headers disagree with the tables above."""
    found = []
    texts = _read("core/texts.h")
    literals = _c_literals(texts) | _c_literals(_read("core/version.h"))
    for key, value in TEXT.items():
        for v in value if isinstance(value, list) else [value]:
            if key not in texts or v not in literals:
                found.append("text %s %r not in core/texts.h" % (key, v))
    messages = _read("core/messages.cpp")
    for name, template in MESSAGE.items():
        for piece in template.split("{}"):
            if name not in messages or piece.replace('"', '\\"') not in messages:
                found.append("message %s: %r not in core/messages.cpp" % (name, piece))
    table = _read("core/settings_table.h")
    for s in SETTINGS:
        m = re.search(r'"%s",\s*SettingKind::(\w+),\s*(-?\d+)' % s["name"], table)
        default = s["default"] if s["kind"] != "Text" else 0
        if not m or m.group(1) != s["kind"] or int(m.group(2)) != default:
            found.append("setting %s is not %s with default %r in core/settings_table.h" % (s["name"], s["kind"], s["default"]))
    store = _read("store/settings_store.h")
    for literal in (KEY_PATH.replace("\\", "\\\\"), SECTION):
        if '"%s"' % literal not in store:
            found.append("%r not in store/settings_store.h" % literal)
    form = _read("dialog/env_form.h")
    for name, number in ENV_IDS.items():
        if not re.search(r"\b%s = %d\b" % (name, number), form):
            found.append("control %s is not %d in dialog/env_form.h" % (name, number))
    if not re.search(r"kEnvFormWidth = %d, kEnvFormHeight = %d" % DIALOG_SIZE, form):
        found.append("dialog size is not %s in dialog/env_form.h" % (DIALOG_SIZE,))
    if not re.search(r"kNumberFieldLimit = %d\b" % NUMBER_LIMIT, form):
        found.append("number field limit is not %d in dialog/env_form.h" % NUMBER_LIMIT)
    if not re.search(r"kScreenCopyAnswerSeconds = %d;" % PORTAL_ANSWER_SECONDS, _read("core/command.h")):
        found.append("screen copy wait is not %d s in core/command.h" % PORTAL_ANSWER_SECONDS)
    if GRANT_COMMAND.replace('"', '\\"') not in messages.replace('"\n           "', ""):
        found.append("the grant command is not in core/messages.cpp")
    shell = _read("linux/qt/qt_shell.h")
    for name, value in X11.items():
        if '%s[] = "%s"' % (name, value) not in shell:
            found.append("%s is not %r in linux/qt/qt_shell.h" % (name, value))
    if not re.search(r"kClientWidth = %d, kClientHeight = %d" % ABOUT_SIZE, _read("linux/qt/qt_main_window.cpp")):
        found.append("about panel size is not %s in linux/qt/qt_main_window.cpp" % (ABOUT_SIZE,))
    return found


if __name__ == "__main__":
    if sys.argv[1:] != ["--check-headers"]:
        sys.exit("usage: program_tables.py --check-headers")
    differences = header_differences()
    for d in differences:
        print(d)
    print("the program's headers agree with the tables" if not differences else "%d differences" % len(differences))
    sys.exit(1 if differences else 0)
