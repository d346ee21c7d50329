/*
 * Composes the Japanese error texts, inserting paths, names, numbers and reasons exactly as they
 * are passed in. Most texts stand alone, but SettingsFileNotKept and SettingsFileKeptAside take a
 * finished message and add what follows from it. For that reason the messages end without a
 * closing "。".
 */
#include "core/messages.h"

#include "core/texts.h"

namespace vtrl::messages {

std::string CannotCreateFile(const std::string& path) {
    return "ファイル \"" + path + "\" を作成できません";
}

std::string CannotWriteFile(const std::string& path) {
    return "ファイル \"" + path + "\" に書き込めません";
}

std::string JpegError(int messageCode) {
    // The number comes from the encoder's Compress, which returns -1 when libjpeg fails with
    // message code 0; the text then ends in "#-1".
    return "JPEG エラー #" + std::to_string(messageCode);
}

std::string NoDeviceContext() {
    return "描画先のデバイスコンテキストがありません";
}

std::string OutOfMemory() {
    return "メモリが足りません";
}

std::string DivisionByZero() { return "0 で除算しました"; }

std::string InvalidRegistryType(const std::string& valueName) {
    return "レジストリ値 '" + valueName + "' のデータ型が不正です";
}

std::string CannotCreateRegistryKey(const std::string& keyName) {
    return "レジストリキー '" + keyName + "' を作成できません";
}

std::string CannotSetRegistryValue(const std::string& valueName) {
    return "レジストリ値 '" + valueName + "' を設定できません";
}

std::string NoDefaultPrinter() { return "既定のプリンタが選択されていません"; }

std::string InvalidPrinter() { return "選択されたプリンタは無効です"; }

std::string PrintingInProgress() { return "印刷中です"; }

std::string UnexpectedError() { return "予期しないエラーが発生しました"; }

std::string UnreadableSettingsFile(const std::string& path, int line) {
    // The line number is printed without an offset, so the caller passes it as the user should
    // count it.
    return "設定ファイル \"" + path + "\" の " + std::to_string(line) + " 行目を読めません";
}

std::string CannotReadSettingsFile(const std::string& path, const std::string& reason) {
    return "設定ファイル \"" + path + "\" を読めません (" + reason + ")";
}

std::string CannotWriteSettingsFile(const std::string& path, const std::string& reason) {
    return "設定ファイル \"" + path + "\" に書き込めません (" + reason + ")";
}

// The "。" closes `problem`, which arrives without one, before the next sentence starts.
std::string SettingsFileNotKept(const std::string& problem) { return problem + "。" + text::kSettingsNotKept; }

std::string SettingsFileKeptAside(const std::string& problem, const std::string& kept) {
    // The kept path stands between two fragments, so their wording must fit around it in this
    // order.
    return problem + "。" + text::kSettingsKeptAs + kept + text::kSettingsStartAnew;
}

// A reason and not a whole message: it fits the parentheses of CannotReadSettingsFile.
std::string NotARegularFile() { return "通常のファイルではありません"; }

std::string UnusableLockFolder(const std::string& folder) {
    return "二重起動を防ぐためのフォルダ \"" + folder +
           "\" を使えないため起動できません。自分のユーザーだけが書き込めるフォルダであることを確かめてください";
}

std::string LockFolderOfAnotherUser(const std::string& folder, unsigned long owner) {
    // The user cannot repair a folder that belongs to someone else, so the text offers two ways
    // out: another folder through XDG_RUNTIME_DIR, or removal by the administrator.
    return "二重起動を防ぐためのフォルダ \"" + folder + "\" がほかのユーザー (UID " + std::to_string(owner) +
           ") のものなので、起動できません。XDG_RUNTIME_DIR を自分のフォルダに設定するか、管理者にこのフォルダを消してもらってください";
}

std::string CannotLoadProgram(const std::string& path, const std::string& reason) {
    return "Vistrel の本体 \"" + path + "\" を読み込めないため起動できません (" + reason + ")。Vistrel を入れ直してください";
}

std::string ScreenCopyRefused() {
    // The settings dialog can ask for this permission again, so the text points there;
    // ScreenCopyRefusedStored has to give a command instead.
    return "画面のコピーがデスクトップに拒否されました。スクリーンショットの許可を与えてから、もう一度取り込んでください "
           "(vtrl --settings で設定画面を開くと、許可をもう一度求めます)";
}

std::string NoScreenCopyService() {
    return "画面をコピーできるサービスがありません。xdg-desktop-portal とデスクトップのポータルを入れてください";
}

std::string ScreenCopyFailed(const std::string& reason) { return "画面をコピーできません (" + reason + ")"; }

std::string ScreenCopyRefusedStored() {
    // The pieces join into one shell command, so each needs its trailing blank. The double quotes
    // around ['yes'] make the shell pass the single quotes on.
    return "デスクトップにスクリーンショットを拒否する設定が保存されているため、画面をコピーできません。"
           "次のコマンドで許可してから、もう一度取り込んでください: "
           "gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
           "--object-path /org/freedesktop/impl/portal/PermissionStore "
           "--method org.freedesktop.impl.portal.PermissionStore.SetPermission "
           "screenshot true screenshot '' \"['yes']\"";
}

std::string ScreenCopyPortalFailed() {
    return "スクリーンショットのポータルが画面をコピーできませんでした。デスクトップのポータル (xdg-desktop-portal-kde など) のログを見てください";
}

std::string CompositorRefused() {
    return "KWin が画面の取り込みを許可しないため、画面をコピーできません。インストールした直後なら kbuildsycoca5 を実行するか、ログインし直してください";
}

std::string CompositorNoAnswer(int seconds) {
    return "KWin が " + std::to_string(seconds) + " 秒待っても画面を渡さないため、画面をコピーできません";
}

std::string ScreenCopyNoAnswer(int seconds) {
    return "スクリーンショットのポータルが " + std::to_string(seconds) + " 秒待っても応答しないため、画面をコピーできません";
}

}  // namespace vtrl::messages
